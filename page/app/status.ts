// The status bar, the top bar's file name, the window title, the empty hint
// and the quick buttons, brought in line with the current document.
import { cellAddress } from "../grid";
import { sizeText } from "./format";

// What the page reads of the open document.
export interface StatusDocument {
  readonly fileName: string;
  readonly dirty: boolean;
  readonly enc: { readonly label: string; readonly bom: number };
  readonly idx: { readonly eol: string };
  readonly editCount: number;
  readonly rows: number;
  readonly cols: number;
  // Length in bytes of the document's current buffer.
  readonly byteLength: number;
  canUndo(): boolean;
  canRedo(): boolean;
}

export const eolLabels: Readonly<Record<string, string>> = { crlf: "CRLF", lf: "LF", cr: "CR", none: "—" };

export function displayName(doc: StatusDocument): string {
  return doc.fileName || "(未オープン)";
}

export function titleText(doc: StatusDocument): string {
  return `${doc.dirty ? "● " : ""}${displayName(doc)} — Quorvantile`;
}

// The texts of the status bar items that follow the document, by element id.
export function statusTexts(doc: StatusDocument): Record<"enc" | "eol" | "bom" | "edits" | "dims" | "size", string> {
  return {
    enc: doc.enc.label,
    eol: eolLabels[doc.idx.eol] ?? "—",
    bom: doc.enc.bom !== 0 ? "BOM: あり" : "BOM: なし",
    edits: doc.editCount > 0 ? `編集: ${doc.editCount}セル` : "",
    dims: `${doc.rows} × ${doc.cols}`,
    size: sizeText(doc.byteLength),
  };
}

export function filterText(count: number): string {
  return count > 0 ? `フィルタ: ${count}列` : "";
}

const $ = (id: string) => document.getElementById(id) as HTMLElement;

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
  $("emptyhint").classList.toggle("show", started && doc.rows === 0);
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
