// Before an edit is written over a cell: a cell the bytes cannot hold an
// edit in (past the end of a row that ends in an unclosed quote) is refused
// with a message, and replacing a cell of more than a megabyte, or the field
// of an unclosed quote (everything from it to the end of the file), asks
// first with its size. A paste, a cut or Delete over a block asks the same
// for the first such cell of the block.
import { cellAddress } from "./labels";
import type { GridSource } from "./source";

// A megabyte as the question counts it (the exact count follows it).
export const largeCellBytes = 1_000_000;

export interface GuardAsk {
  alert(message: string): void;
  confirm(message: string): boolean;
}

// "5.7 MB（5,734,123 バイト）", or "12 バイト" below a megabyte.
export function cellSizeText(bytes: number): string {
  const exact = `${bytes.toLocaleString("en-US")} バイト`;
  return bytes < largeCellBytes ? exact : `${(bytes / largeCellBytes).toFixed(1)} MB（${exact}）`;
}

export const guardTexts = {
  noSpan: (at: string) => `セル ${at} は閉じていない引用符の後にあるため書き込めません。`,
  unclosed: (at: string, bytes: number) =>
    `セル ${at} は閉じていない引用符で始まり、ファイルの末尾までの ${cellSizeText(bytes)}を含んでいます。\n` +
    "編集した内容でこのすべてを置き換えますか？",
  large: (at: string, bytes: number) =>
    `セル ${at} には ${cellSizeText(bytes)}のデータがあります。\n編集した内容でこのすべてを置き換えますか？`,
};

const pageAsk: GuardAsk = { alert: (m) => alert(m), confirm: (m) => confirm(m) };

// Whether a block's write may go over its cells (runs of rows and of
// columns); false after a "いいえ". Cells that cannot hold an edit are left
// alone by the block's write itself.
export function mayReplaceBlock(
  source: GridSource,
  rowRuns: Uint32Array,
  colRuns: Uint32Array,
  ask: GuardAsk = pageAsk,
): boolean {
  const cell = source.largeCellIn?.(rowRuns, colRuns, largeCellBytes);
  if (!cell) return true;
  const at = cellAddress(cell.row, cell.col);
  return ask.confirm(cell.unclosed ? guardTexts.unclosed(at, cell.bytes) : guardTexts.large(at, cell.bytes));
}

// Whether the edit may be written; false after the refusal or a "いいえ".
export function mayReplace(source: GridSource, r: number, c: number, ask: GuardAsk = pageAsk): boolean {
  // The first cell of an empty document: the edit makes its row, replacing nothing.
  if (r >= source.rows) return true;
  const cell = source.cellBytes?.(r, c);
  if (!cell) return true;
  const at = cellAddress(r, c);
  if (!cell.holds) {
    ask.alert(guardTexts.noSpan(at));
    return false;
  }
  if (cell.unclosed) return ask.confirm(guardTexts.unclosed(at, cell.bytes));
  if (cell.bytes > largeCellBytes) return ask.confirm(guardTexts.large(at, cell.bytes));
  return true;
}
