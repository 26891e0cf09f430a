// Column letters, cell addresses and the one-line text a cell shows
// (cell-text.ts decides how much of the cell that is).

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
