// Presses and drags on the cell panes: a primary press makes the cell active
// and the whole selection and starts a selection drag; a second press on the
// same cell soon after opens the editor; while a drag lasts, the pointer
// entering a cell moves the selection's far corner there.
import { cellAt, isPrimaryPress } from "./headers";

// Two primary presses on one cell closer together than this open the editor.
const DOUBLE_PRESS_MS = 450;

interface Cell {
  r: number;
  c: number;
}

// What the presses need of the grid.
export interface CellPressHost {
  readonly root: HTMLElement;
  readonly editing: unknown;
  readonly roFlag: boolean;
  active: Cell;
  sel: { r0: number; c0: number; r1: number; c1: number };
  dragging: Cell | null;
  lastDown: { r: number; c: number; t: number };
  commit(): void;
  openEdit(typing: boolean): void;
  deferRender(): void;
  render(): void;
  focus(): void;
}

export function cellPress(g: CellPressHost, e: MouseEvent): void {
  if (!isPrimaryPress(e)) {
    // The context menu decides what a secondary press selects.
    if (!g.editing) g.focus();
    e.preventDefault();
    return;
  }
  const cell = cellAt(g.root, e);
  if (!cell) return;
  e.preventDefault();
  const t = performance.now();
  const last = g.lastDown;
  const double = last.r === cell.r && last.c === cell.c && t - last.t < DOUBLE_PRESS_MS;
  g.lastDown = { r: cell.r, c: cell.c, t };
  if (g.editing && (g.active.r !== cell.r || g.active.c !== cell.c)) g.commit();
  g.active = { ...cell };
  g.sel = { r0: cell.r, c0: cell.c, r1: cell.r, c1: cell.c };
  g.dragging = { ...cell };
  if (double && !g.editing && !g.roFlag) {
    g.dragging = null;
    g.openEdit(false);
    return;
  }
  g.deferRender();
  if (!g.editing) g.focus();
}

export function cellHover(g: CellPressHost, e: MouseEvent): void {
  const d = g.dragging;
  if (!d || d.r < 0 || d.c < 0) return;
  const cell = cellAt(g.root, e);
  if (!cell || (cell.r === g.sel.r1 && cell.c === g.sel.c1)) return;
  g.sel = { ...g.sel, r1: cell.r, c1: cell.c };
  g.render();
}

// Presses of the middle and other non-primary buttons do nothing anywhere in
// the grid, headers included. WebKitGTK pastes the primary selection into the
// focused field when the middle button is released, and that paste would
// reach the cells; its default is taken away on press, release and click.
export function ignoreOtherButtons(root: HTMLElement, listen: (target: EventTarget, type: string, fn: (e: Event) => void) => void): void {
  for (const type of ["mousedown", "mouseup", "auxclick"])
    listen(root, type, (e) => {
      const m = e as MouseEvent;
      if (m.button === 2 || (m.button === 0 && (type !== "mousedown" || isPrimaryPress(m)))) return;
      e.preventDefault();
    });
}
