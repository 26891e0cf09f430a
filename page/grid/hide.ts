// Hiding rows and columns of the selection, and showing them again. The
// active cell never rests on a row or column that takes no room: typing and
// Delete would then change cells the user cannot see.
import type { Axis } from "./axis";

export interface HideHost {
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
  active: { r: number; c: number };
  sel: { r0: number; c0: number; r1: number; c1: number };
  selBounds(): { r0: number; c0: number; r1: number; c1: number };
}

// The item nearest to i that takes room (forward on a tie), i itself when it
// does, or i when none does.
export function nearestShown(axis: Axis, i: number): number {
  const ahead = axis.nextShown(i, 1);
  const back = axis.nextShown(i, -1);
  const hasAhead = ahead < axis.count;
  if (back < 0) return hasAhead ? ahead : i;
  if (!hasAhead) return back;
  return ahead - i <= i - back ? ahead : back;
}

// The selection's rows (or columns) hidden, or the hidden ones among them
// shown at the default size (other sizes stay).
export function sizeSelection(g: HideHost, along: "r" | "c", hide: boolean): void {
  const axis = along === "r" ? g.rowGeom : g.colGeom;
  const b = g.selBounds();
  const [from, to] = along === "r" ? [b.r0, b.r1] : [b.c0, b.c1];
  if (hide) axis.fill(from, to, 0);
  else axis.unhide(from, to);
  keepActiveShown(g);
}

// An active cell on a row or column that takes no room moves to the nearest
// one that does, and the selection becomes that cell.
export function keepActiveShown(g: HideHost): void {
  const { r, c } = g.active;
  const rows = g.rowGeom;
  const cols = g.colGeom;
  if (r >= rows.count || c >= cols.count || (rows.room(r) > 0 && cols.size(c) > 0)) return;
  g.active = { r: nearestShown(rows, r), c: nearestShown(cols, c) };
  g.sel = { r0: g.active.r, c0: g.active.c, r1: g.active.r, c1: g.active.c };
}
