// Structural edits of the source with the view state kept in step: row
// colours and heights travel with their rows, widths with their columns. The
// source does the edit (the document's core splices the bytes); here only the
// runs of view state move, so the cost follows the number of runs, not the
// number of rows. Each returns whether the source changed.
import type { Axis } from "./axis";
import type { RunMap } from "./runs";
import type { GridSource } from "./source";

export interface ViewState {
  readonly source: GridSource;
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
  readonly rowColor: RunMap;
  // Column filter conditions follow their columns, where the grid has them.
  filtersForInsertedCols?(at: number, n: number): void;
  filtersForDeletedCols?(c0: number, c1: number): void;
  filtersForMovedCols?(from: number, n: number, to: number): void;
}

// The axes follow the source's counts before an edit, so that they shift
// from the same place as the source does.
function sync(v: ViewState): void {
  v.rowGeom.setCount(v.source.rows);
  v.colGeom.setCount(v.source.cols);
  v.rowColor.cut(v.source.rows);
}

// Runs a source edit that changes how many rows (or columns) there are, the
// axes in step with the source beforehand; how many it added (negative:
// took away). Nothing runs, and 0 comes back, when the source lacks the edit.
function resize(v: ViewState, edit: (() => void) | false, count: () => number, n: number): number {
  if (!edit || n <= 0) return 0;
  sync(v);
  const before = count();
  edit();
  return count() - before;
}

const rowCount = (v: ViewState) => () => v.source.rows;
const colCount = (v: ViewState) => () => v.source.cols;

export function insertRows(v: ViewState, at: number, n: number): boolean {
  const src = v.source;
  const place = Math.min(Math.max(0, at), src.rows);
  const added = resize(v, !!src.insertRows && (() => src.insertRows?.(at, n)), rowCount(v), n);
  if (added <= 0) return false;
  v.rowGeom.insert(place, added);
  v.rowColor.insert(place, added);
  return true;
}

export function deleteRows(v: ViewState, at: number, n: number): boolean {
  const src = v.source;
  const gone = -resize(v, !!src.deleteRows && (() => src.deleteRows?.(at, n)), rowCount(v), n);
  if (gone <= 0) return false;
  v.rowGeom.remove(at, gone);
  v.rowColor.remove(at, gone);
  return true;
}

// Rows here and there (ascending) removed by the source's one call, their
// view state going with them, run by run from the last.
export function deleteRowList(v: ViewState, rows: Uint32Array): boolean {
  const src = v.source;
  if (!src.dedupe || rows.length === 0) return false;
  sync(v);
  if (!src.dedupe.remove(rows)) return false;
  for (let j = rows.length; j > 0; ) {
    let i = j - 1;
    while (i > 0 && rows[i - 1] === rows[i]! - 1) i--;
    v.rowGeom.remove(rows[i]!, j - i);
    v.rowColor.remove(rows[i]!, j - i);
    j = i;
  }
  return true;
}

export function insertCols(v: ViewState, at: number, n: number): boolean {
  const src = v.source;
  const place = Math.min(Math.max(0, at), src.cols);
  const added = resize(v, !!src.insertCols && (() => src.insertCols?.(at, n)), colCount(v), n);
  if (added <= 0) return false;
  v.colGeom.insert(place, added);
  v.filtersForInsertedCols?.(place, added);
  return true;
}

export function deleteCols(v: ViewState, at: number, n: number): boolean {
  const src = v.source;
  const gone = -resize(v, !!src.deleteCols && (() => src.deleteCols?.(at, n)), colCount(v), n);
  if (gone <= 0) return false;
  v.colGeom.remove(at, gone);
  v.filtersForDeletedCols?.(at, at + gone - 1);
  return true;
}

// The rows below the first skipRows ordered by column c. Colours, heights and
// hidden rows stay at their row positions.
export function sortRows(v: ViewState, c: number, desc: boolean, numeric: boolean, skipRows: number): boolean {
  const src = v.source;
  if (!src.sortRows) return false;
  src.sortRows(c, { desc, numeric, skipRows });
  return true;
}

// The n columns at `from` taken out and put back in front of column `to` of
// the rest, their widths with them.
export function moveCols(v: ViewState, from: number, n: number, to: number): boolean {
  const src = v.source;
  if (!src.moveCols) return false;
  sync(v);
  if (!src.moveCols(from, n, to)) return false;
  v.colGeom.move(from, n, to);
  v.filtersForMovedCols?.(from, n, to);
  return true;
}

// What the wrappers need of the grid besides the view state.
export interface StructuralHost extends ViewState {
  readonly opts: { onBusy?(what: string | null): Promise<void> };
  readOnly: boolean;
  structuralBusy: boolean;
  sel: { r0: number; c0: number; r1: number; c1: number };
  active: { r: number; c: number };
  selBounds(): { r0: number; c0: number; r1: number; c1: number };
  commit(): void;
  afterStructural(): void;
}

// The active cell and both selection corners brought inside the source.
export function bringInside(g: StructuralHost): void {
  const lastR = Math.max(0, g.source.rows - 1);
  const lastC = Math.max(0, g.source.cols - 1);
  const r = (i: number) => Math.min(lastR, Math.max(0, i));
  const c = (i: number) => Math.min(lastC, Math.max(0, i));
  g.active = { r: r(g.active.r), c: c(g.active.c) };
  const s = g.sel;
  g.sel = { r0: r(s.r0), c0: c(s.c0), r1: r(s.r1), c1: c(s.c1) };
}

// Structural edits of sources this long show the page's busy note while they run.
export const BUSY_ROWS = 100_000;

// One structural edit, then its aftermath when it changed the source: nothing
// while read-only or while another one runs. On a large source the page's
// busy note shows meanwhile.
export function run(g: StructuralHost, what: string, edit: () => boolean): void {
  if (g.readOnly || g.structuralBusy) return;
  g.commit();
  const work = () => {
    if (edit()) g.afterStructural();
  };
  const busy = g.opts.onBusy;
  if (!busy || g.source.rows < BUSY_ROWS) return work();
  g.structuralBusy = true;
  void (async () => {
    try {
      await busy(what);
      work();
    } finally {
      g.structuralBusy = false;
      await busy(null);
    }
  })();
}

// The shown rows among r0 .. r1 as runs, pairs (from, to) of ascending
// half-open ranges: hidden and filtered-out rows are passed over.
export function shownRowRuns(rows: Axis, r0: number, r1: number): Uint32Array {
  const runs: number[] = [];
  for (let r = rows.nextShown(r0, 1); r <= r1 && r < rows.count; r = rows.nextShown(r + 1, 1)) {
    if (runs.length && runs[runs.length - 1] === r) runs[runs.length - 1] = r + 1;
    else runs.push(r, r + 1);
  }
  return Uint32Array.from(runs);
}

// How many rows the runs hold.
export function runsLength(runs: Uint32Array): number {
  let n = 0;
  for (let i = 0; i + 1 < runs.length; i += 2) n += runs[i + 1]! - runs[i]!;
  return n;
}

// The shown rows of the selection deleted, in one step: a row the user does
// not see (hidden, or left out by a filter) stays.
export function deleteRowsSel(g: StructuralHost): void {
  const b = g.selBounds();
  g.rowGeom.setCount(g.source.rows);
  const runs = shownRowRuns(g.rowGeom, b.r0, Math.min(b.r1, g.source.rows - 1));
  if (runs.length === 0) return;
  if (runs.length === 2) return run(g, "行を削除しています…", () => deleteRows(g, runs[0]!, runs[1]! - runs[0]!));
  run(g, "行を削除しています…", () => deleteRowRuns(g, runs));
}

// Rows of several runs at once; the view state of each run goes with it.
export function deleteRowRuns(v: ViewState, runs: Uint32Array): boolean {
  const src = v.source;
  const many = src.deleteRowRuns;
  const edit = () => {
    if (many) return many.call(src, runs);
    // One deletion per run, the last first so that the others keep their place.
    const each = () => {
      for (let i = runs.length - 2; i >= 0; i -= 2) src.deleteRows?.(runs[i]!, runs[i + 1]! - runs[i]!);
    };
    if (src.transact) src.transact(each);
    else each();
  };
  const gone = -resize(v, (!!many || !!src.deleteRows) && edit, rowCount(v), runsLength(runs));
  if (gone <= 0) return false;
  for (let i = runs.length - 2; i >= 0; i -= 2) {
    v.rowGeom.remove(runs[i]!, runs[i + 1]! - runs[i]!);
    v.rowColor.remove(runs[i]!, runs[i + 1]! - runs[i]!);
  }
  return true;
}

export function deleteColsSel(g: StructuralHost): void {
  const b = g.selBounds();
  run(g, "列を削除しています…", () => deleteCols(g, b.c0, b.c1 - b.c0 + 1));
}

// The selection's columns one place left (dir < 0) or right; the selection
// keeps its rows and covers the moved columns, the active cell goes along.
export function moveColsSel(g: StructuralHost, dir: number): void {
  const b = g.selBounds();
  const k = b.c1 - b.c0 + 1;
  const to = dir < 0 ? b.c0 - 1 : b.c0 + 1;
  if (to < 0 || to + k > g.source.cols) return;
  run(g, "列を移動しています…", () => {
    if (!moveCols(g, b.c0, k, to)) return false;
    g.sel = { ...g.sel, c0: to, c1: to + k - 1 };
    g.active = { r: g.active.r, c: to };
    return true;
  });
}

// An edit's text written into its cell. A source without rows offers its
// first cell: a row is made for it, and both are one undo step.
export function writeEdit(g: StructuralHost, r: number, c: number, text: string): void {
  const src = g.source;
  if (src.rows > 0) return src.set(r, c, text);
  const write = () => {
    if (insertRows(g, 0, 1)) src.set(0, c, text);
  };
  if (src.transact) src.transact(write);
  else write();
}

// Growth at the end from the keyboard: one empty row (column) appended as an
// undoable edit of the source, when the source can insert and the grid is
// writable; whether it was.
export function appendRow(g: StructuralHost): boolean {
  if (g.readOnly || !insertRows(g, g.source.rows, 1)) return false;
  g.afterStructural();
  return true;
}

export function appendCol(g: StructuralHost): boolean {
  if (g.readOnly || !insertCols(g, g.source.cols, 1)) return false;
  g.afterStructural();
  return true;
}
