// Presses on the row numbers and column letters: a primary press selects the
// whole row or column and starts a header drag that extends the selection
// over further items of the same header until the mouse is released; a press
// on a column letter's right edge grabs its grip to resize the column (a
// double press fits it to its content); a press on the marked edge beside
// hidden rows or columns shows them again (hidden.ts).
import type { Axis } from "./axis";
import { columnLabel } from "./labels";
import type { Layer } from "./layer";
import type { RunMap } from "./runs";
import type { GridSource } from "./source";
import { shownText } from "./cell-text";
import { hiddenMarks, runAtPress } from "./hidden";

// A pointer this close to a column header's right edge grabs the column's grip.
const GRIP = 6;

export type HeaderKind = "row" | "col";

export interface HeaderItem {
  kind: HeaderKind;
  i: number;
}

// What the header presses need of the grid.
export interface HeaderHost {
  readonly source: GridSource;
  readonly root: HTMLElement;
  readonly colGeom: Axis;
  readonly rowGeom: Axis;
  sel: { r0: number; c0: number; r1: number; c1: number };
  active: { r: number; c: number };
  applyFreeze(): void;
  commit(): void;
  focus(): void;
  render(): void;
  setColWidth(c: number, w: number): void;
  autofitCol(c: number): void;
}

// The row-header or column-header item under an event's target, or null.
export function headerItemAt(root: HTMLElement, e: Event): HeaderItem | null {
  const item = (e.target as Element | null)?.closest?.<HTMLElement>(".lattis-rh[data-r], .lattis-ch[data-c]");
  if (!item || !root.contains(item)) return null;
  return item.classList.contains("lattis-rh")
    ? { kind: "row", i: Number(item.dataset.r) }
    : { kind: "col", i: Number(item.dataset.c) };
}

// Whether a press is of the primary button. WebKitGTK reports the back and
// forward buttons as button 0 too, but with no button held.
export function isPrimaryPress(e: MouseEvent): boolean {
  return e.button === 0 && !(e.isTrusted && e.type === "mousedown" && e.buttons === 0);
}

// The cell under an event's target, or null.
export function cellAt(root: HTMLElement, e: Event): { r: number; c: number } | null {
  const item = (e.target as Element | null)?.closest?.<HTMLElement>("[data-r][data-c]");
  if (!item || !root.contains(item)) return null;
  return { r: Number(item.dataset.r), c: Number(item.dataset.c) };
}

// Whole rows r0 .. r1 (or whole columns), with the first cell of the first one active.
export function selectWhole(g: HeaderHost, kind: HeaderKind, from: number, to = from): void {
  const lastR = Math.max(0, g.source.rows - 1);
  const lastC = Math.max(0, g.source.cols - 1);
  if (kind === "row") {
    g.sel = { r0: from, c0: 0, r1: to, c1: lastC };
    g.active = { r: from, c: 0 };
  } else {
    g.sel = { r0: 0, c0: from, r1: lastR, c1: to };
    g.active = { r: 0, c: from };
  }
}

export class HeaderInput {
  private drag: HeaderKind | null = null;
  private resizing: { c: number; startW: number; startX: number } | null = null;

  constructor(private readonly g: HeaderHost) {}

  // Forgets a drag or resize under way (the grid was given another source).
  reset(): void {
    this.drag = null;
    this.resizing = null;
  }

  // Binds the presses of one header pane.
  bind(header: HTMLElement, listen: (target: EventTarget, type: string, fn: (e: Event) => void) => void): void {
    listen(header, "mousedown", (e) => this.onPress(e as MouseEvent));
    listen(header, "mouseover", (e) => this.onOver(e as MouseEvent));
    if (header.classList.contains("lattis-colhdr")) {
      listen(header, "mousemove", (e) => {
        header.style.cursor = this.gripAt(e as MouseEvent) >= 0 ? "col-resize" : "";
      });
    }
  }

  // A move of the pointer anywhere: a grip under way follows it.
  onWindowMove(e: MouseEvent): void {
    const rs = this.resizing;
    if (rs) this.g.setColWidth(rs.c, Math.max(4, rs.startW + e.clientX - rs.startX));
  }

  onWindowRelease(): void {
    this.drag = null;
    this.resizing = null;
  }

  // The column whose grip is under the pointer, or -1.
  private gripAt(e: MouseEvent): number {
    const item = (e.target as Element | null)?.closest?.<HTMLElement>(".lattis-ch");
    if (!item) return -1;
    return e.clientX > item.getBoundingClientRect().right - GRIP ? Number(item.dataset.c) : -1;
  }

  // A press on the edge of a header item marked for the hidden run beside it.
  private showRunAt(e: MouseEvent): boolean {
    const item = (e.target as Element | null)?.closest?.<HTMLElement>(".lattis-rh[data-r], .lattis-ch[data-c]");
    if (!item || !item.className.includes("hid-")) return false;
    const row = item.classList.contains("lattis-rh");
    const axis = row ? this.g.rowGeom : this.g.colGeom;
    const run = runAtPress(axis, item, Number(row ? item.dataset.r : item.dataset.c), e, row ? "y" : "x");
    if (!run) return false;
    e.preventDefault();
    this.g.commit();
    axis.unhide(run[0], run[1]);
    this.g.applyFreeze();
    return true;
  }

  private onPress(e: MouseEvent): void {
    if (!isPrimaryPress(e) || this.showRunAt(e)) return;
    const g = this.g;
    const grip = this.gripAt(e);
    if (grip >= 0) {
      g.commit();
      e.preventDefault();
      if (e.detail === 2) {
        this.resizing = null;
        g.autofitCol(grip);
      } else {
        this.resizing = { c: grip, startW: g.colGeom.size(grip), startX: e.clientX };
      }
      return;
    }
    const item = headerItemAt(g.root, e);
    if (!item) return;
    e.preventDefault();
    g.commit();
    g.focus();
    selectWhole(g, item.kind, item.i);
    this.drag = item.kind;
    g.render();
  }

  private onOver(e: MouseEvent): void {
    if (!this.drag) return;
    const item = headerItemAt(this.g.root, e);
    if (!item || item.kind !== this.drag) return;
    const s = this.g.sel;
    if (item.kind === "row" && s.r1 !== item.i) this.g.sel = { ...s, r1: item.i };
    else if (item.kind === "col" && s.c1 !== item.i) this.g.sel = { ...s, c1: item.i };
    else return;
    this.g.render();
  }
}

// What drawing the headers needs of the grid.
interface HeaderView {
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
  readonly rowColor: RunMap;
  // The columns with a filter condition.
  readonly filters: ReadonlyMap<number, unknown>;
  selBounds(): { r0: number; c0: number; r1: number; c1: number };
}

// Row numbers r0 .. r1 at their edges less yOff, with the selection and row colours.
export function drawRowHeaders(g: HeaderView, layer: Layer, r0: number, r1: number, yOff: number): void {
  layer.begin(r0, r1);
  const rows = g.rowGeom;
  const b = g.selBounds();
  for (let r = rows.nextShown(r0, 1); r <= r1; r = rows.nextShown(r + 1, 1)) {
    let cls = "lattis-rh";
    if (r >= b.r0 && r <= b.r1) cls += " sel";
    const color = g.rowColor.get(r);
    if (color) cls += ` rc${color}`;
    cls += hiddenMarks(rows, r);
    const style = `transform:translateY(${rows.start(r) - yOff}px);height:${rows.size(r)}px`;
    layer.put(r, cls, style, String(r + 1), r, -1);
  }
  layer.end();
}

// Column letters c0 .. c1 at their edges less xOff, with the selection.
export function drawColHeaders(g: HeaderView, layer: Layer, c0: number, c1: number, xOff: number): void {
  layer.begin(c0, c1);
  const cols = g.colGeom;
  const b = g.selBounds();
  for (let c = c0; c <= c1; c++) {
    const w = cols.size(c);
    if (w === 0) continue;
    let cls = c >= b.c0 && c <= b.c1 ? "lattis-ch sel" : "lattis-ch";
    if (g.filters.has(c)) cls += " filtered";
    cls += hiddenMarks(cols, c);
    const style = `transform:translateX(${cols.start(c) - xOff}px);width:${w}px`;
    layer.put(c, cls, style, columnLabel(c), -1, c);
  }
  layer.end();
}

// The width that fits a column's letters and a sample of its values.
export function fitWidth(source: GridSource, c: number, textWidth: (text: string) => number): number {
  const rows = source.rows;
  const step = Math.max(1, Math.floor(rows / 3000));
  let w = textWidth(columnLabel(c));
  for (let r = 0; r < rows; r += step) w = Math.max(w, textWidth(shownText(source, r, c)));
  return Math.min(600, Math.max(24, w + 20));
}
