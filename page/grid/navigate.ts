// Where the active cell goes: a step over hidden items, the Tab order, a jump
// to the edge of a block of filled cells, the page step, and the scroll offset
// that keeps a cell in view. Plain arithmetic over counts and sizes; the view
// applies the results.

export interface Cell {
  r: number;
  c: number;
}

// From target, keeps going in the direction (1 or -1) over items that take no
// room; shown(i, dir) gives the first item from i in that direction that
// takes room (count or -1 when none does). Moving forward it may end at
// count, one past the last item; moving back at -1. A direction of 0, or a
// target outside 0 .. count - 1, leaves the target as it is.
export function passHidden(target: number, dir: number, count: number, shown: (i: number, dir: number) => number): number {
  if (dir === 0 || target < 0 || target >= count) return target;
  return shown(target, dir);
}

// The next cell of the Tab order, row by row, or null when there is none.
// Forward from the last cell of the last row the answer is the first cell of
// the row after it, which exists only once a row has been appended.
export function tabTarget(at: Cell, rows: number, cols: number, back: boolean): Cell | null {
  if (back) {
    if (at.c > 0) return { r: at.r, c: at.c - 1 };
    if (at.r > 0) return { r: at.r - 1, c: cols - 1 };
    return null;
  }
  if (at.c + 1 < cols) return { r: at.r, c: at.c + 1 };
  return { r: at.r + 1, c: 0 };
}

// Ctrl with an arrow: from inside a block of filled cells to its end; from
// an empty cell or the end of a block to the next filled cell, or to the last
// cell before the edge when none follows. Hidden items count like any others.
export function jumpTarget(at: Cell, dr: number, dc: number, rows: number, cols: number, filled: (r: number, c: number) => boolean): Cell {
  const inside = (r: number, c: number) => r >= 0 && r < rows && c >= 0 && c < cols;
  let { r, c } = at;
  const next = () => inside(r + dr, c + dc);
  if (next() && inside(r, c) && filled(r, c) && filled(r + dr, c + dc)) {
    while (next() && filled(r + dr, c + dc)) {
      r += dr;
      c += dc;
    }
    return { r, c };
  }
  while (next() && !filled(r + dr, c + dc)) {
    r += dr;
    c += dc;
  }
  if (next()) {
    r += dr;
    c += dc;
  }
  return { r, c };
}

// Rows a PageUp or PageDown moves: one less than fit in the view, at least one.
export function pageRows(viewHeight: number, rowHeight: number): number {
  return Math.max(1, Math.floor(viewHeight / rowHeight) - 1);
}

// The scroll offset that shows an item at pos of size size in a view of
// length view scrolled to offset: one more item's size stays visible beyond
// it and one before it; when the view is too short for both, the one before
// wins, as long as the item itself stays wholly in view (a view lower than
// three items, as beside a tall frozen band). The caller limits the result
// to the scroll range.
export function offsetToShow(offset: number, pos: number, size: number, view: number): number {
  const spaced = Math.min(Math.max(offset, pos - view + 2 * size), pos - size);
  return Math.min(Math.max(spaced, pos + size - view), pos);
}

// Home and End (the row's first or last cell), Ctrl+Home and Ctrl+End (the
// first or last cell of the source).
export function gotoTarget(to: "rowStart" | "rowEnd" | "first" | "last", at: Cell, rows: number, cols: number): Cell {
  if (to === "rowStart") return { r: at.r, c: 0 };
  if (to === "rowEnd") return { r: at.r, c: cols - 1 };
  if (to === "first") return { r: 0, c: 0 };
  return { r: rows - 1, c: cols - 1 };
}
