// Texts of the status bar.

// "{n} B" below 1024 bytes, else kilobytes with one decimal; no larger unit.
export function sizeText(n: number): string {
  return n < 1024 ? `${n} B` : `${(n / 1024).toFixed(1)} KB`;
}
