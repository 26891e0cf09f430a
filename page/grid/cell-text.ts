// What the grid reads of a cell to draw it, measure it or test it for
// emptiness: only its beginning. A cell may hold hundreds of megabytes (a
// file that is one field); what is drawn never needs more than a few
// thousand characters, and a source with getPrefix decodes no more than
// that. The editor and the clipboard read the whole text.
import type { GridSource } from "./source";

export const shownUnits = 4096;

export function shownText(src: GridSource, r: number, c: number): string {
  if (src.getPrefix) return src.getPrefix(r, c, shownUnits);
  const text = src.get(r, c);
  return text.length > shownUnits ? text.slice(0, shownUnits) : text;
}

export function isEmptyCell(src: GridSource, r: number, c: number): boolean {
  return (src.getPrefix ? src.getPrefix(r, c, 1) : src.get(r, c)) === "";
}
