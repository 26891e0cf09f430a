// The cells of a pane's rows, drawn from the source into a row layer: each
// cell's class (selection, active, edited, empty, row colour), its place,
// and the one line of text it shows; a text too long for its cell overflows
// into the empty cells after it, up to one that shows a state of its own.
import type { Axis } from "./axis";
import { shownText } from "./cell-text";
import { flattenBreaks } from "./labels";
import type { RowLayer } from "./layer";
import type { RunMap } from "./runs";
import type { GridSource } from "./source";

// What drawing needs of the grid.
export interface CellHost {
  readonly source: GridSource;
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
  readonly rowColor: RunMap;
  readonly active: { r: number; c: number };
  readonly editing: unknown;
  readonly editor: HTMLTextAreaElement | null;
  selBounds(): { r0: number; c0: number; r1: number; c1: number };
  textWidth(text: string): number;
}

// A cell's text starts and ends this far inside its edges (padding, border).
const CELL_INSET = 17;
// Measured widths kept by text, up to this many before they are dropped.
const WIDTHS_KEPT = 4096;

export class CellPainter {
  // Scratch space: one row's texts, and its overflow cells as (column,
  // width) pairs.
  private readonly texts: string[] = [];
  private readonly ghosts: number[] = [];
  // And each column's cell style for rows of placeHeight px.
  private readonly places: string[] = [];
  private placeHeight = -1;
  private readonly widths = new Map<string, number>();

  // Whether a text is wider than a cell of width w leaves for it.
  private overflows(g: CellHost, text: string, w: number): boolean {
    let width = this.widths.get(text);
    if (width === undefined) {
      if (this.widths.size >= WIDTHS_KEPT) this.widths.clear();
      width = g.textWidth(text);
      this.widths.set(text, width);
    }
    return width > w - CELL_INSET;
  }

  // Cells of rows r0..r1 by columns c0..c1, at their edges less xOff and yOff,
  // each row followed by its overflow cells. A row is placed by one
  // translation and its cells along it; the row holding the editor is raised
  // above the rows after it, so an editor grown past its row stays in view.
  draw(g: CellHost, layer: RowLayer, r0: number, r1: number, c0: number, c1: number, xOff: number, yOff: number): void {
    layer.begin(r0, c0 <= c1 ? r1 : r0 - 1, c0, c1);
    this.placeHeight = -1;
    const src = g.source;
    const rows = g.rowGeom;
    const cols = g.colGeom;
    const b = g.selBounds();
    const act = g.active;
    const editor = g.editing ? g.editor : null;
    const texts = this.texts;
    for (let r = rows.nextShown(r0, 1); r <= r1 && c0 <= c1; r = rows.nextShown(r + 1, 1)) {
      const h = rows.size(r);
      const color = g.rowColor.get(r);
      const rc = color ? ` rc${color}` : "";
      const rowInRange = r >= b.r0 && r <= b.r1;
      const editsHere = editor !== null && r === act.r && c0 <= act.c && act.c <= c1;
      const row = layer.row(
        r,
        editsHere ? "lattis-row editing" : "lattis-row",
        `transform:translateY(${rows.start(r) - yOff}px);height:${h}px`,
      );
      for (let c = c0; c <= c1; c++) texts[c - c0] = shownText(src, r, c);
      // The columns' places are the same in every row of one height.
      const places = this.places;
      if (h !== this.placeHeight) {
        this.placeHeight = h;
        for (let c = c0; c <= c1; c++) places[c - c0] = `transform:translateX(${cols.start(c) - xOff}px);width:${cols.size(c)}px;height:${h}px`;
      }
      let ghosts = 0;
      for (let c = c0; c <= c1; c++) {
        const w = cols.size(c);
        if (w === 0) continue;
        const text = texts[c - c0] as string;
        const dirty = src.isDirty?.(r, c) ?? false;
        const inRange = rowInRange && c >= b.c0 && c <= b.c1;
        const isActive = r === act.r && c === act.c;
        let cls = "lattis-cell" + rc;
        if (text === "") cls += " empty";
        if (dirty) cls += " dirty";
        else if (inRange) cls += " inrange";
        const place = places[c - c0] as string;
        if (isActive && editor) {
          layer.putEditor(row, c, `${cls} editing`, place, editor);
          continue;
        }
        if (isActive) cls += " active";
        layer.put(row, c, cls, place, flattenBreaks(text));
        if (text === "" || dirty || inRange || isActive) continue;
        // The run of empty cells to the right, up to the pane's last column
        // or a cell that shows its own state (selected, active or edited).
        let n = 0;
        for (let k = c + 1; k <= c1 && texts[k - c0] === ""; k++, n++) {
          const marked = (rowInRange && k >= b.c0 && k <= b.c1) || (r === act.r && k === act.c) || (src.isDirty?.(r, k) ?? false);
          if (marked) break;
        }
        if (n === 0 || !this.overflows(g, flattenBreaks(text), w)) continue;
        const span = cols.start(Math.min(cols.count, c + n + 1)) - cols.start(c);
        this.ghosts[ghosts++] = c;
        this.ghosts[ghosts++] = span;
      }
      // Overflow cells come after the row's cells, so that they are drawn over them.
      for (let i = 0; i < ghosts; i += 2) {
        const c = this.ghosts[i] as number;
        const style = `transform:translateX(${cols.start(c) - xOff}px);width:${this.ghosts[i + 1]}px;height:${h}px`;
        layer.putGhost(row, c, `lattis-cell ghost${rc}`, style, flattenBreaks(texts[c - c0] as string));
      }
      layer.endRow(row);
    }
    layer.end();
  }
}
