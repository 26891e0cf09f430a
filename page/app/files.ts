// The file workflow: everything that replaces the open document or writes
// bytes out. It owns the page's document state; the grid, the user's answers,
// the host and the download are handed in, so that nothing here reaches the
// DOM on its own.
import { CsvDocument, CsvMemoryError, CsvOpenError } from "../document/document";
import { baseName, changedOnDisk, startupPath } from "./host";

// What the workflow asks of the grid.
export interface FlowGrid {
  setSource(doc: CsvDocument): void;
  setFreezeRows(n: number): void;
  setFreezeCols(n: number): void;
  clearFilters?(): void;
}

// The host's file commands; null when the page runs without the host.
export interface FileHost {
  argv(): Promise<string[]>;
  pickOpenPath(): Promise<string | null>;
  pickSavePath(defaultName: string): Promise<string | null>;
  readFile(path: string): Promise<Uint8Array>;
  writeFile(path: string, bytes: Uint8Array): Promise<unknown>;
  // The file's stamp (see host.ts), null when there is none.
  statFile?(path: string): Promise<string | null>;
  // Writes only while the file has the stamp `expect`, else rejects with
  // `changedOnDisk`; fulfilled with the new stamp.
  writeFileIfUnchanged?(path: string, bytes: Uint8Array, expect: string): Promise<string | null>;
}

// The page around the workflow.
export interface FlowPage {
  alert(message: string): void;
  confirm(message: string): boolean;
  // The page's whole status in line with the document.
  refresh(): void;
  // Header-row and pinned-column inputs back to 0 after an open.
  resetViewInputs(): void;
  // Offers bytes as a download (without the host).
  download(bytes: Uint8Array, name: string): void;
  // Says that long work is under way (a text), or that it is over (null);
  // resolves once the page had a chance to show it.
  busy(what: string | null): Promise<void>;
  addRecent?(path: string): void;
}

export const untitledName = "untitled.csv";
export const convertedName = "converted.csv";
export const downloadName = "quorvantile.csv";

export const messages = {
  utf16: "UTF-16 のCSVはまだ開けません（検出のみ対応）。",
  openFailed: (path: string, error: unknown) => `ファイルを開けませんでした:\n${path}\n${String(error)}`,
  saveFailed: (error: unknown) => `保存に失敗しました:\n${String(error)}`,
  verifyFailed: (ng: readonly string[]) => `ロスレス検証に失敗しました。保存を中止します。\n${ng.slice(0, 5).join("\n")}`,
  lossy: (label: string, n: number) => `${label} で表現できない文字が ${n} 文字あります。\n「?」に置き換えて保存しますか？`,
  askNew: "未保存の変更があります。新規作成しますか？",
  askReopen: "未保存の変更があります。開き直しますか？",
  askSwitch: "未保存の変更があります。エンコーディングを切り替えて再読み込みしますか？",
  askClose: "未保存の変更があります。閉じますか？",
  askOverwriteChanged: "このファイルは他のプログラムによって変更されています。上書きしますか？",
  opening: "開いています…",
  saving: "保存しています…",
};

// Ten rows of eight empty cells, LF, no byte-order mark.
export function newDocumentBytes(): Uint8Array {
  return new TextEncoder().encode(",,,,,,,\n".repeat(10));
}

const startsUtf16 = (b: Uint8Array) => b.length >= 2 && ((b[0] === 0xff && b[1] === 0xfe) || (b[0] === 0xfe && b[1] === 0xff));

// The first dropped file's full path, when the drop names it as a file: URI.
export function droppedPath(uriList: string, fileName: string): string | null {
  const uri = uriList.split(/\r?\n/).find((line) => line !== "" && !line.startsWith("#"));
  if (!uri?.startsWith("file://")) return null;
  try {
    const path = decodeURIComponent(new URL(uri).pathname);
    return baseName(path) === fileName ? path : null;
  } catch {
    return null;
  }
}

export class FileFlow {
  // The open document, the bytes it was opened from or last saved as (the
  // encoding switch decodes them again), the file a plain save overwrites,
  // and whether the start-up open is over.
  doc: CsvDocument;
  raw: Uint8Array = new Uint8Array(0);
  path: string | null = null;
  // The stamp of `path` when it was last read or written here: a plain save
  // over a file that no longer has it asks first.
  stamp: string | null = null;
  started = false;

  constructor(
    private readonly grid: FlowGrid,
    private readonly host: FileHost | null,
    private readonly page: FlowPage,
    doc: CsvDocument,
  ) {
    this.doc = doc;
  }

  // Makes a new open document from the bytes; false when nothing was opened
  // (the UTF-16 refusal, or bytes the core cannot hold), and then nothing changed.
  openBytes(bytes: Uint8Array, name: string, encoding: string | null = null, keepView = false): boolean {
    if (encoding === null && startsUtf16(bytes)) {
      this.page.alert(messages.utf16);
      return false;
    }
    let doc: CsvDocument;
    try {
      doc = CsvDocument.open(bytes, name, encoding);
    } catch (error) {
      this.page.alert(error instanceof CsvOpenError ? error.message : messages.openFailed(name, error));
      return false;
    }
    const old = this.doc;
    this.doc = doc;
    this.raw = bytes;
    this.grid.setSource(doc);
    if (!keepView) {
      this.grid.setFreezeRows(0);
      this.grid.setFreezeCols(0);
      this.grid.clearFilters?.();
      this.page.resetViewInputs();
    }
    old.dispose();
    this.page.refresh();
    return true;
  }

  // Reads the file through the host and opens it under its base name.
  async openPath(path: string): Promise<boolean> {
    if (!this.host) return false;
    await this.page.busy(messages.opening);
    try {
      let bytes: Uint8Array;
      // Taken before the read: a change after it shows, and one between the
      // two only makes the next save ask.
      const stamp = await this.stampOf(path);
      try {
        bytes = await this.host.readFile(path);
      } catch (error) {
        this.page.alert(messages.openFailed(path, error));
        return false;
      }
      if (!this.openBytes(bytes, baseName(path))) return false;
      this.path = path;
      this.stamp = stamp;
      this.page.addRecent?.(path);
      return true;
    } finally {
      await this.page.busy(null);
    }
  }

  // Opens bytes that come without a path (the page's chooser, a drop).
  async openFile(file: Blob & { readonly name: string }): Promise<boolean> {
    await this.page.busy(messages.opening);
    try {
      let bytes: Uint8Array;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        this.page.alert(messages.openFailed(file.name, error));
        return false;
      }
      if (!this.openBytes(bytes, file.name)) return false;
      this.path = null;
      this.stamp = null;
      return true;
    } finally {
      await this.page.busy(null);
    }
  }

  private mayDiscard(question: string): boolean {
    return !this.doc.dirty || this.page.confirm(question);
  }

  newDocument(): boolean {
    if (!this.mayDiscard(messages.askNew)) return false;
    if (!this.openBytes(newDocumentBytes(), untitledName)) return false;
    this.path = null;
    this.stamp = null;
    return true;
  }

  // Open through the host's dialog; the question comes after the choice.
  async openChosen(): Promise<void> {
    if (!this.host) return;
    const path = await this.host.pickOpenPath();
    if (path === null || !this.mayDiscard(messages.askReopen)) return;
    await this.openPath(path);
  }

  // A file chosen in the page's own chooser (without the host).
  async openPicked(file: (Blob & { readonly name: string }) | undefined): Promise<void> {
    if (!file || !this.mayDiscard(messages.askReopen)) return;
    await this.openFile(file);
  }

  // The first dropped file; with the host and its full path, opened by path.
  async drop(file: (Blob & { readonly name: string }) | undefined, uriList: string): Promise<void> {
    if (!file || !this.mayDiscard(messages.askReopen)) return;
    const path = this.host ? droppedPath(uriList, file.name) : null;
    if (path !== null) await this.openPath(path);
    else await this.openFile(file);
  }

  // Decodes the last opened or saved bytes again with another encoding
  // ("" for automatic): "kept" when nothing was opened yet, "refused" when
  // the user chose to keep the edited document.
  switchEncoding(value: string): "kept" | "switched" | "refused" {
    if (this.raw.length === 0) return "kept";
    if (!this.mayDiscard(messages.askSwitch)) return "refused";
    this.openBytes(this.raw, this.doc.fileName, value === "" ? null : value, true);
    return "switched";
  }

  // Splices the edited cells into the bytes, verifies the result and writes
  // it; then the written bytes are the document's clean state.
  async saveDocument(saveAs: boolean): Promise<boolean> {
    const doc = this.doc;
    if (doc.rows === 0) return false;
    const n = doc.unrepresentableCount;
    if (n > 0 && !this.page.confirm(messages.lossy(doc.enc.label, n))) return false;
    await this.page.busy(messages.saving);
    try {
      let out: Uint8Array;
      try {
        const saved = doc.spliceSave();
        const { ng } = doc.verify(saved.out, saved.marks);
        if (ng.length > 0) {
          this.page.alert(messages.verifyFailed(ng));
          return false;
        }
        out = saved.out;
      } catch (error) {
        if (!(error instanceof CsvMemoryError)) throw error;
        this.page.alert(messages.saveFailed(error.message));
        return false;
      }
      if (!(await this.writeBytes(out, saveAs, doc))) return false;
      // Edits made while the bytes were being written stay pending.
      doc.markSaved(out);
      this.raw = out;
      this.page.refresh();
      return true;
    } finally {
      await this.page.busy(null);
    }
  }

  // Writes finished bytes to the current path, or to a chosen one; true when
  // written. Should another document have been opened meanwhile, the path and
  // name are left to that one.
  async writeBytes(bytes: Uint8Array, saveAs: boolean, doc: CsvDocument = this.doc): Promise<boolean> {
    if (!this.host) {
      this.page.download(bytes, doc.fileName || downloadName);
      return true;
    }
    let target = saveAs ? null : this.path;
    if (target === null) target = await this.host.pickSavePath(doc.fileName || untitledName);
    if (target === null) return false;
    if (this.doc !== doc) return false;
    const expect = target === this.path ? this.stamp : null;
    let stamp: string | null | false;
    try {
      stamp = await this.writeChecked(target, bytes, expect);
    } catch (error) {
      this.page.alert(messages.saveFailed(error));
      return false;
    }
    if (stamp === false || this.doc !== doc) return false;
    this.path = target;
    this.stamp = stamp;
    doc.fileName = baseName(target);
    this.page.addRecent?.(target);
    return true;
  }

  // Writes over a file only while it is as it was last read or written here
  // (`expect`, its stamp); when another program changed it meanwhile, the
  // user decides, and "no" writes nothing. The file's new stamp, or false
  // when nothing was written.
  private async writeChecked(target: string, bytes: Uint8Array, expect: string | null): Promise<string | null | false> {
    const host = this.host!;
    if (expect !== null && host.writeFileIfUnchanged) {
      try {
        return await host.writeFileIfUnchanged(target, bytes, expect);
      } catch (error) {
        if (error !== changedOnDisk) throw error;
        if (!this.page.confirm(messages.askOverwriteChanged)) return false;
      }
    }
    await host.writeFile(target, bytes);
    return this.stampOf(target);
  }

  // Null without the host's stamps, or when the file cannot be looked at.
  private async stampOf(path: string): Promise<string | null> {
    try {
      return (await this.host?.statFile?.(path)) ?? null;
    } catch {
      return null;
    }
  }

  // Exports the content re-encoded; the document stays as it is. `choice` is
  // an export option's value ("utf-8-bom" is UTF-8 with a byte-order mark),
  // `label` its text. Declining the lossy question leaves the dialog open.
  async exportAs(choice: string, label: string, hideDialog: () => void): Promise<void> {
    const doc = this.doc;
    const bom = choice === "utf-8-bom";
    let result: { out: Uint8Array; lossy: number };
    try {
      result = doc.convertSave(bom ? "utf-8" : choice, { bom });
    } catch (error) {
      this.page.alert(messages.saveFailed(error instanceof Error ? error.message : error));
      return;
    }
    if (result.lossy > 0 && !this.page.confirm(messages.lossy(label, result.lossy))) return;
    hideDialog();
    if (!this.host) {
      this.page.download(result.out, doc.fileName || downloadName);
      return;
    }
    const target = await this.host.pickSavePath(doc.fileName || convertedName);
    if (target === null) return;
    await this.page.busy(messages.saving);
    try {
      await this.host.writeFile(target, result.out);
      this.page.addRecent?.(target);
    } catch (error) {
      this.page.alert(messages.saveFailed(error));
    } finally {
      await this.page.busy(null);
    }
  }

  // Opens the first argument after the program that is not an option; then
  // the page counts as started, whatever happened.
  async startupOpen(): Promise<void> {
    try {
      if (this.host) {
        const path = startupPath(await this.host.argv());
        if (path !== null) await this.openPath(path);
      }
    } catch {
      // No arguments to be had: the page starts empty.
    } finally {
      this.started = true;
      this.page.refresh();
    }
  }
}
