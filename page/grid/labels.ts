// Column letters, cell addresses and the one-line text a cell shows.

// Bijective base 26: 0 → "A", 25 → "Z", 26 → "AA", 701 → "ZZ", 702 → "AAA".
export function columnLabel(c: number): string {
  let label = "";
  for (let n = c + 1; n > 0; ) {
    const d = (n - 1) % 26;
    label = String.fromCharCode(65 + d) + label;
    n = (n - d - 1) / 26;
  }
  return label;
}

// "A1" for row 0, column 0.
export function cellAddress(r: number, c: number): string {
  return columnLabel(c) + String(r + 1);
}

// Every CRLF, lone CR and lone LF becomes the two characters "\n".
export function flattenBreaks(text: string): string {
  return text.replace(/\r\n|\r|\n/g, "\\n");
}

// A cell shows one line, and no column is wide enough to show more than this
// many characters of it; the rest is left out of what is drawn (the value
// stays whole). A cell holding megabytes (an unclosed quote takes the rest of
// the file into one cell) would otherwise be laid out in full on every render.
export const drawnChars = 10_000;

// The display text of a cell: its line breaks flattened, cut to drawnChars
// without splitting a surrogate pair.
export function drawnText(text: string): string {
  if (text.length <= drawnChars) return flattenBreaks(text);
  const lead = text.charCodeAt(drawnChars - 1);
  return flattenBreaks(text.slice(0, lead >= 0xd800 && lead <= 0xdbff ? drawnChars - 1 : drawnChars));
}
