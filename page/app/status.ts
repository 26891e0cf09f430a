// The status bar, the top bar's file name, the window title, the empty hint
// and the quick buttons, brought in line with the current document.
import { cellAddress } from "../grid";
import { sizeText } from "./format";

// What the page reads of the open document.
export interface StatusDocument {
  readonly fileName: string;
  readonly dirty: boolean;
  readonly enc: { readonly label: string; readonly bom: number };
  // The fields' delimiter by name ("タブ"), and whether it was read from the content.
  readonly delimiter?: { readonly label: string; readonly guessed: boolean };
  // What opening noticed: an encoding the file more likely is, bytes that are not text.
  readonly hints?: { readonly reopenAs: string; readonly binary: boolean };
  readonly idx: { readonly eol: string };
  readonly editCount: number;
  readonly rows: number;
  readonly cols: number;
  // Length in bytes of the document's current buffer.
  readonly byteLength: number;
  canUndo(): boolean;
  canRedo(): boolean;
  // Broken quoting in the bytes as indexed; cells as [row, col].
  readonly quoteFaults?: {
    readonly unclosed: readonly [number, number] | null;
    readonly firstStray: readonly [number, number] | null;
    readonly strayCount: number;
  };
}

export const eolLabels: Readonly<Record<string, string>> = { crlf: "CRLF", lf: "LF", cr: "CR", none: "—" };

export function displayName(doc: StatusDocument): string {
  return doc.fileName || "(未オープン)";
}

export function titleText(doc: StatusDocument): string {
  return `${doc.dirty ? "● " : ""}${displayName(doc)} — Quorvantile`;
}

// The texts of the status bar items that follow the document, by element id.
export function statusTexts(
  doc: StatusDocument,
): Record<"enc" | "delim" | "eol" | "bom" | "edits" | "dims" | "size", string> {
  return {
    enc: doc.enc.label,
    delim: doc.delimiter ? `区切り: ${doc.delimiter.label}${doc.delimiter.guessed ? "(推定)" : ""}` : "—",
    eol: eolLabels[doc.idx.eol] ?? "—",
    bom: doc.enc.bom !== 0 ? "BOM: あり" : "BOM: なし",
    edits: doc.editCount > 0 ? `編集: ${doc.editCount}セル` : "",
    dims: `${doc.rows} × ${doc.cols}`,
    size: sizeText(doc.byteLength),
  };
}

// What the status bar says about quoting that does not close where a field
// ends, for as long as the document's bytes hold it: such a file opens, but
// one cell may hold far more than the user expects (an unclosed quote takes
// everything up to the end of the file), and typing over it replaces all of it.
export function quoteWarning(doc: StatusDocument): string {
  const f = doc.quoteFaults;
  if (!f) return "";
  const parts: string[] = [];
  if (f.unclosed) parts.push(`引用符が閉じていません: ${f.unclosed[0] + 1}行目から最後までが1つのセルです`);
  if (f.firstStray)
    parts.push(`閉じた引用符の後に文字があるセル: ${f.strayCount}個（最初は${cellAddress(f.firstStray[0], f.firstStray[1])}）`);
  return parts.join("　");
}

// The names of the encodings a hint offers to re-open a file in.
const reopenNames: Readonly<Record<string, string>> = { "euc-jp": "EUC-JP", "iso-2022-jp": "ISO-2022-JP" };

// What the status bar says about the bytes as opened: the warning, and the
// label of the encoding it offers to re-open the file in (with the button's
// text), or none.
export function openHint(doc: StatusDocument): { text: string; reopen: { label: string; button: string } | null } {
  const h = doc.hints;
  if (!h) return { text: "", reopen: null };
  if (h.binary) return { text: "テキストファイルではない可能性があります", reopen: null };
  const name = reopenNames[h.reopenAs];
  if (!name) return { text: "", reopen: null };
  return { text: `${name} の可能性があります — `, reopen: { label: h.reopenAs, button: `${name} で開き直す` } };
}

export function filterText(count: number): string {
  return count > 0 ? `フィルタ: ${count}列` : "";
}

const $ = (id: string) => document.getElementById(id) as HTMLElement;

// The hint to open a file, once the start-up open is over and while no file
// is open: an open file without rows offers its first cell instead.
export function showsEmptyHint(doc: StatusDocument, started: boolean): boolean {
  return started && doc.rows === 0 && doc.fileName === "";
}

export function refreshStatus(doc: StatusDocument, started: boolean, readOnly: boolean): void {
  const fname = $("fname");
  fname.textContent = displayName(doc);
  if (doc.dirty) {
    const mark = document.createElement("span");
    mark.className = "mod";
    mark.textContent = "●";
    fname.append(mark);
  }
  document.title = titleText(doc);
  for (const [id, text] of Object.entries(statusTexts(doc))) $(id).textContent = text;
  const warning = quoteWarning(doc);
  $("quotewarn").textContent = warning;
  $("quotewarn").title = warning;
  const hint = openHint(doc);
  $("hinttext").textContent = hint.text;
  const reopen = $("hintreopen") as HTMLButtonElement;
  reopen.hidden = hint.reopen === null;
  reopen.textContent = hint.reopen?.button ?? "";
  reopen.dataset.label = hint.reopen?.label ?? "";
  $("openhint").hidden = hint.text === "";
  $("emptyhint").classList.toggle("show", showsEmptyHint(doc, started));
  refreshQuickButtons(doc, readOnly);
}

export function refreshQuickButtons(doc: StatusDocument, readOnly: boolean): void {
  ($("qsave") as HTMLButtonElement).disabled = !doc.dirty;
  ($("qundo") as HTMLButtonElement).disabled = readOnly || !doc.canUndo();
  ($("qredo") as HTMLButtonElement).disabled = readOnly || !doc.canRedo();
}

export function showPosition(r: number, c: number): void {
  $("pos").textContent = cellAddress(r, c);
}

export function showFilterCount(count: number): void {
  $("filt").textContent = filterText(count);
}
