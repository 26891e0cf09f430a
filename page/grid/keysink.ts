// The key sink's place: over the active cell, in whichever pane shows it, so
// that an input method opens its composition and candidate window where the
// user is typing. The sink is invisible; the cell shows a copy of its text.
import type { Axis } from "./axis";

// The row numbers' width and the column letters' height (grid.css).
const ROW_HEADER_W = 64;
const COL_HEADER_H = 30;

// What placing the sink needs of the grid and of the render under way.
export interface SinkView {
  readonly keysink: HTMLTextAreaElement;
  readonly active: { r: number; c: number };
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
}

// The frozen band and the view: F header rows and P pinned columns shown,
// frozenH and pin px, the body's content offsets and its inner size.
export interface SinkFrame {
  F: number;
  P: number;
  frozenH: number;
  pin: number;
  left: number;
  top: number;
  W: number;
  H: number;
}

const placed = new WeakMap<HTMLElement, string>();

// The sink's box inside the panes' grid (its positioned ancestor), kept
// inside the panes when the active cell is out of view.
export function sinkBox(g: SinkView, f: SinkFrame): { x: number; y: number; w: number; h: number } {
  const { r, c } = g.active;
  const cols = g.colGeom;
  const rows = g.rowGeom;
  const cc = Math.min(c, Math.max(0, cols.count - 1));
  const rr = Math.min(r, Math.max(0, rows.count - 1));
  const x = cols.start(cc) - (cc < f.P ? 0 : f.left);
  const y = rows.start(rr) - (rr < f.F ? 0 : f.top);
  const w = Math.max(1, cols.size(cc));
  const h = Math.max(1, rows.size(rr));
  const maxX = Math.max(0, f.pin + f.W - w);
  const maxY = Math.max(0, f.frozenH + f.H - h);
  return {
    x: ROW_HEADER_W + Math.min(maxX, Math.max(cc < f.P ? 0 : f.pin, x)),
    y: COL_HEADER_H + Math.min(maxY, Math.max(rr < f.F ? 0 : f.frozenH, y)),
    w,
    h,
  };
}

// Moves the sink over the active cell; written only when its box changes.
export function placeKeySink(g: SinkView, f: SinkFrame): void {
  const b = sinkBox(g, f);
  const style = `transform:translate(${b.x}px,${b.y}px);width:${b.w}px;height:${b.h}px`;
  if (placed.get(g.keysink) === style) return;
  placed.set(g.keysink, style);
  g.keysink.style.cssText = style;
}

