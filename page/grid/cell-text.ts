// What the grid reads of a cell to draw it, measure it or test it for
// emptiness: only its beginning. A cell may hold hundreds of megabytes (a
// file that is one field, or an unclosed quote that takes the rest of the
// file into one cell); no column is wide enough to show more than a few
// thousand characters, and a source with getPrefix decodes no more than
// that. The editor and the clipboard read the whole text.
import type { GridSource } from "./source";

export const shownUnits = 4096;

// The cell's first shownUnits code units, one fewer where the cut would
// leave half of a surrogate pair.
export function shownText(src: GridSource, r: number, c: number): string {
  const text = src.getPrefix ? src.getPrefix(r, c, shownUnits) : src.get(r, c);
  if (text.length < shownUnits) return text;
  const lead = text.charCodeAt(shownUnits - 1);
  return text.slice(0, lead >= 0xd800 && lead <= 0xdbff ? shownUnits - 1 : shownUnits);
}

export function isEmptyCell(src: GridSource, r: number, c: number): boolean {
  return (src.getPrefix ? src.getPrefix(r, c, 1) : src.get(r, c)) === "";
}

const MEASURE_FONT = "13px 'Noto Sans Mono','BIZ UDGothic',monospace";

// A canvas context measuring in the grid's font, or false where there is none.
export function textMeasurer(): CanvasRenderingContext2D | false {
  const ctx = document.createElement("canvas").getContext("2d");
  if (ctx) ctx.font = MEASURE_FONT;
  return ctx ?? false;
}
