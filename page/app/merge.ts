// The menu's merge: another file's rows appended to the end of the open
// document, their value bytes unchanged. The other file comes through the
// same chooser as an open (the window's own, or the page's without the host);
// it never becomes the document's path and never enters the recent list.
import { CsvDocument, CsvOpenError } from "../document/document";

export interface MergePage {
  alert(message: string): void;
  confirm(message: string): boolean;
  // The open document at this moment.
  doc(): CsvDocument;
  // The grid re-reads the document, then the status follows it.
  refresh(): void;
  // Resolves once the page has drawn what refresh showed: the result's alert
  // holds the page until it is answered, over the rows it tells of.
  painted?(): Promise<void>;
}

// The file to merge: its name and a way to read its bytes.
export interface MergeSource {
  readonly name: string;
  read(): Promise<Uint8Array>;
}

// A file of the page's own chooser.
export const pickedSource = (file: Blob & { readonly name: string }): MergeSource => ({
  name: file.name,
  read: async () => new Uint8Array(await file.arrayBuffer()),
});

export const mergeMessages = {
  noRows: "先にCSVを開いてください（新規でも可）",
  problem: (problem: string) => `マージできません:\n${problem}`,
  ask: (name: string, count: number, skip: number) =>
    `${name} の ${count} 行を末尾に追加しますか？\n（先頭 ${skip} 行はヘッダとして除外・値のバイトは変わりません）`,
  done: (added: number) => `${added} 行を末尾に追加しました`,
  failed: (message: string) => `マージに失敗しました:\n${message}`,
};

// The skip field's value: empty or not a number counts as 0; the field's
// bounds hold only for its spin buttons.
export function skipCount(value: string): number {
  return Number(value) || 0;
}

// Whether the chooser should be opened: false (after saying why) when the
// document has no rows to append to.
export function mayMerge(page: MergePage): boolean {
  if (page.doc().rows > 0) return true;
  page.alert(mergeMessages.noRows);
  return false;
}

// Appends the chosen file's rows after leaving out `skip` leading rows.
export async function mergeFile(page: MergePage, file: MergeSource, skip: number): Promise<void> {
  let other: CsvDocument;
  try {
    // Read as sharing the document's delimiter, unless it clearly has another.
    other = CsvDocument.open(await file.read(), file.name, null, null, page.doc().delimiter.byte);
  } catch (error) {
    page.alert(mergeMessages.problem(error instanceof CsvOpenError ? error.message : String(error)));
    return;
  }
  try {
    const doc = page.doc();
    const problem = doc.mergeProblem(other);
    if (problem !== null) {
      page.alert(mergeMessages.problem(problem));
      return;
    }
    const count = Math.max(0, other.rows - skip);
    if (!page.confirm(mergeMessages.ask(file.name, count, skip))) return;
    let added: number;
    try {
      added = doc.mergeCsv(other, skip);
    } catch (error) {
      // Pending edits may have been folded into the bytes before it failed.
      page.refresh();
      await page.painted?.();
      page.alert(mergeMessages.failed(error instanceof Error ? error.message : String(error)));
      return;
    }
    page.refresh();
    // Declined before anything was written ("?" into the pending edits): nothing to report.
    if (doc.foldDeclined) return;
    await page.painted?.();
    page.alert(mergeMessages.done(added));
  } finally {
    other.dispose();
  }
}
