// The file workflow: everything that replaces the open document or writes
// bytes out. It owns the page's document state; the grid, the user's answers,
// the host and the download are handed in, so that nothing here reaches the
// DOM on its own.
import { ByteReservation, CsvDocument, CsvOpenError, maxFileBytes, type PreparedSave } from "../document/document";
import { absolutePath, baseName, FileTooLargeError, folderOf, type Progress, skippedOptions, startupPath } from "./host";
import type { RecoveryJournal } from "./journal";
import { askLossy } from "./lossy";

// What the workflow asks of the grid.
export interface FlowGrid {
  setSource(doc: CsvDocument): void;
  setFreezeRows(n: number): void;
  setFreezeCols(n: number): void;
  clearFilters?(): void;
  // Writes the open edit of a cell into the document, when one is open.
  commit?(): void;
  // Draws the cells again after their texts changed under the grid.
  refresh?(): void;
}

// The host's file commands; null when the page runs without the host.
export interface FileHost {
  argv(): Promise<string[]>;
  // The folder the program started in: command-line paths are read against it.
  workingFolder?(): Promise<string>;
  pickOpenPath(): Promise<string | null>;
  // The dialog starts in `folder` when one is given.
  pickSavePath(defaultName: string, folder?: string): Promise<string | null>;
  readFile(path: string): Promise<Uint8Array>;
  writeFile(path: string, bytes: Uint8Array): Promise<unknown>;
  // Raw reads and writes in pieces (host.ts readFileInto, writeFileFrom);
  // without them whole files travel through readFile and writeFile.
  readFileInto?(
    path: string,
    maxBytes: number,
    reserve: (size: number) => (offset: number, length: number) => Uint8Array,
    progress: Progress,
  ): Promise<void>;
  writeFileFrom?(path: string, size: number, view: (offset: number, length: number) => Uint8Array, progress: Progress): Promise<void>;
  // The file's stamp (see host.ts), null when there is none.
  statFile?(path: string): Promise<string | null>;
}

// Bytes to write, read a stretch at a time (a save's output stays in the
// document core) or copied whole.
export interface OutBytes {
  readonly byteLength: number;
  view(offset: number, length: number): Uint8Array;
  copy(): Uint8Array;
}

const outOf = (bytes: Uint8Array): OutBytes => ({
  byteLength: bytes.length,
  view: (offset, length) => bytes.subarray(offset, offset + length),
  copy: () => bytes,
});

// The page around the workflow.
export interface FlowPage {
  alert(message: string): void;
  confirm(message: string): boolean;
  // A question with more than two answers (see LossyAsker).
  choose?(message: string, answers: readonly string[], fallback: number): number | null;
  // The page's whole status in line with the document.
  refresh(): void;
  // Header-row and pinned-column inputs back to 0 after an open.
  resetViewInputs(): void;
  // The encoding and delimiter choices back to automatic after a fresh open.
  resetChoices?(): void;
  // Offers bytes as a download (without the host).
  download(bytes: Uint8Array, name: string): void;
  // Says that long work is under way (a text), or that it is over (null);
  // resolves once the page had a chance to show it.
  busy(what: string | null): Promise<void>;
  // How far the long work is, from 0 to 1.
  progress?(fraction: number): void;
  addRecent?(path: string): void;
}

export const untitledName = "untitled.csv";
// Files from this size on say that they are being indexed.
const noteIndexingFrom = 16 * 2 ** 20;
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
  askSwitchDelimiter: "未保存の変更があります。区切り文字を切り替えて再読み込みしますか？",
  askClose: "未保存の変更があります。閉じますか？",
  askOverwriteChanged: "このファイルは他のプログラムによって変更されています。上書きしますか？",
  skippedOptions: (args: readonly string[]) =>
    `オプション ${args.map((a) => `「${a}」`).join("")} は使えません。\n- で始まる名前のファイルは、その前に -- を付けて指定してください（例: -- ${args[0]}）。`,
  opening: "開いています…",
  saving: "保存しています…",
  indexing: "読み込んだファイルを解析しています…",
  savedButStale: "ファイルは保存しましたが、メモリが足りないため編集の状態を更新できませんでした。変更は未保存のまま残っています。",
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
  path: string | null = null;
  // The stamp of `path` when it was last read or written here: a plain save
  // over a file that no longer has it asks first.
  stamp: string | null = null;
  started = false;
  // The user's encoding label and delimiter byte for the open file (null:
  // detected); a fresh open forgets them, a switch of one keeps the other.
  encodingChoice: string | null = null;
  delimiterChoice: number | null = null;
  // The encoding the document was opened with by choice ("" when detected).
  label = "";
  // The open document's recovery journal (journal.ts), with the host.
  journal: RecoveryJournal | null = null;

  constructor(
    private readonly grid: FlowGrid,
    private readonly host: FileHost | null,
    private readonly page: FlowPage,
    doc: CsvDocument,
  ) {
    this.doc = doc;
  }

  // The open document with the grid's open edit written into it: every path
  // that saves, exports, replaces or closes the document starts here, so
  // that typed text is never left behind.
  current(): CsvDocument {
    this.grid.commit?.();
    return this.doc;
  }

  // The bytes the document was opened from or last saved as (a copy).
  get raw(): Uint8Array {
    return this.doc.origU8;
  }

  // Makes a new open document from the bytes; false when nothing was opened
  // (the UTF-16 refusal, or bytes the core cannot hold), and then nothing changed.
  openBytes(
    bytes: Uint8Array,
    name: string,
    encoding: string | null = null,
    keepView = false,
    delimiter: number | null = null,
  ): boolean {
    if (encoding === null && startsUtf16(bytes)) {
      this.page.alert(messages.utf16);
      return false;
    }
    if (!this.openWith(() => CsvDocument.open(bytes, name, encoding, delimiter), name, keepView)) return false;
    this.label = encoding ?? "";
    return true;
  }

  // The same for bytes already in a reservation, which the document takes
  // over (or which is released when nothing was opened).
  openReserved(room: ByteReservation, name: string): boolean {
    if (startsUtf16(room.view(0, Math.min(2, room.size)))) {
      room.release();
      this.page.alert(messages.utf16);
      return false;
    }
    if (!this.openWith(() => room.open(name), name, false)) return false;
    this.label = "";
    return true;
  }

  private openWith(open: () => CsvDocument, name: string, keepView: boolean): boolean {
    let doc: CsvDocument;
    try {
      doc = open();
    } catch (error) {
      this.page.alert(error instanceof CsvOpenError ? error.message : messages.openFailed(name, error));
      return false;
    }
    const old = this.doc;
    this.doc = doc;
    // The view's settings go back first, so that the grid draws the new
    // document once (the old one may be empty, as at start-up).
    if (!keepView) {
      this.grid.setFreezeRows(0);
      this.grid.setFreezeCols(0);
      this.grid.clearFilters?.();
      this.page.resetViewInputs();
      this.encodingChoice = null;
      this.delimiterChoice = null;
      this.page.resetChoices?.();
    }
    this.grid.setSource(doc);
    old.dispose();
    void this.journal?.replaced();
    this.page.refresh();
    return true;
  }

  // Reads the file through the host and opens it under its base name.
  async openPath(path: string): Promise<boolean> {
    if (!this.host) return false;
    // The note is drawn while the read goes on: a small file is read by then.
    const noted = this.page.busy(messages.opening);
    let opened = false;
    try {
      // Taken before the read: a change after it shows, and one between the
      // two only makes the next save ask. Asked for, not waited for: the
      // host answers calls in the order they are made.
      const stamp = this.stampOf(path);
      if (!(await this.readAndOpen(this.host, path, noted))) return false;
      this.path = path;
      this.stamp = await stamp;
      this.page.addRecent?.(path);
      opened = true;
      return true;
    } finally {
      await this.page.busy(null);
      // Work left behind in a journal is offered once the file shows.
      if (opened) await this.journal?.opened(path);
    }
  }

  // Reads the file (raw into a reservation where the host can) and opens it.
  // An alert waits until the busy note was drawn (`noted`): it holds the
  // page, which should not be an empty window behind it.
  private async readAndOpen(host: FileHost, path: string, noted: Promise<void>): Promise<boolean> {
    if (!host.readFileInto) {
      let bytes: Uint8Array;
      try {
        bytes = await host.readFile(path);
        await noted;
      } catch (error) {
        await noted;
        this.page.alert(messages.openFailed(path, error));
        return false;
      }
      return this.openBytes(bytes, baseName(path));
    }
    let room: ByteReservation | null = null;
    try {
      const reserve = (size: number) => {
        const made = new ByteReservation(size);
        room = made;
        let grown = false;
        return (offset: number, length: number) => {
          // The first piece tells how much room the index will take.
          if (offset > 0 && !grown) {
            made.growIndexRoom(offset);
            grown = true;
          }
          return made.view(offset, length);
        };
      };
      await host.readFileInto(path, maxFileBytes, reserve, (done, total) => this.page.progress?.(done / total));
    } catch (error) {
      await noted;
      (room as ByteReservation | null)?.release();
      const size = error instanceof FileTooLargeError ? error.size : null;
      const refusal = size !== null ? new CsvOpenError("too-large", size, null) : error;
      this.page.alert(refusal instanceof CsvOpenError ? refusal.message : messages.openFailed(path, error));
      return false;
    }
    // A small file is indexed and drawn in the frame the note would have
    // waited for (at start-up the window's first); the refusal of UTF-16
    // comes after it.
    const reserved = room! as ByteReservation;
    const big = reserved.size >= noteIndexingFrom;
    if (big || startsUtf16(reserved.view(0, Math.min(2, reserved.size)))) await noted;
    if (big) await this.page.busy(messages.indexing);
    return this.openReserved(reserved, baseName(path));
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
    return !this.current().dirty || this.page.confirm(question);
  }

  // Bytes as a document of no file (a save asks where), named `name`.
  openUnsaved(bytes: Uint8Array, name: string, encoding: string | null, delimiter: number | null = null): boolean {
    if (!this.openBytes(bytes, name, encoding, false, delimiter)) return false;
    this.path = null;
    this.stamp = null;
    return true;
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
    this.current();
    const path = await this.host.pickOpenPath();
    if (path === null || !this.mayDiscard(messages.askReopen)) return;
    await this.openPath(path);
  }

  // A recent entry, by its path through the host.
  async openRecent(path: string): Promise<void> {
    if (!this.mayDiscard(messages.askReopen)) return;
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
    const raw = this.raw;
    if (raw.length === 0) return "kept";
    if (!this.mayDiscard(messages.askSwitch)) return "refused";
    const encoding = value === "" ? null : value;
    if (this.openBytes(raw, this.doc.fileName, encoding, true, this.delimiterChoice)) {
      this.encodingChoice = encoding;
      if (this.path !== null) void this.journal?.opened(this.path);
    }
    return "switched";
  }

  // The same bytes split by another delimiter (null for automatic); the
  // bytes themselves are never touched.
  switchDelimiter(delimiter: number | null): "kept" | "switched" | "refused" {
    const raw = this.raw;
    if (raw.length === 0) return "kept";
    if (!this.mayDiscard(messages.askSwitchDelimiter)) return "refused";
    if (this.openBytes(raw, this.doc.fileName, this.encodingChoice, true, delimiter)) {
      this.delimiterChoice = delimiter;
      if (this.path !== null) void this.journal?.opened(this.path);
    }
    return "switched";
  }

  // Splices the edited cells into the bytes, verifies the result and writes
  // it; then the written bytes are the document's clean state. The output
  // stays in the document core until it is written. Every failure reaches
  // the user as a message, and the edits stay.
  async saveDocument(saveAs: boolean): Promise<boolean> {
    const doc = this.current();
    if (doc.rows === 0) return false;
    // Characters the encoding cannot hold: "?", their usual forms, or no save.
    let usualForms = false;
    const lossy = doc.unrepresentableCount > 0;
    if (lossy) {
      const answer = askLossy(this.page, doc.enc.label, doc.lossReport(), "save");
      if (answer === null) return false;
      usualForms = answer === "usual-forms";
    }
    await this.page.busy(messages.saving);
    let out: PreparedSave | null = null;
    try {
      out = doc.prepareSave(usualForms);
      const { ng } = out.verify();
      if (ng.length > 0) {
        this.page.alert(messages.verifyFailed(ng));
        return false;
      }
      if (!(await this.writeBytes(out, saveAs, doc))) return false;
      // Edits made while the bytes were being written stay pending.
      try {
        out.markSaved();
      } catch {
        // Written, but the document could not take the written bytes as its
        // state: it stays as it was, its edits pending, and the user knows.
        this.page.alert(messages.savedButStale);
      }
      // The cells now read what was written: "?" or the usual forms.
      if (lossy && this.doc === doc) this.grid.refresh?.();
      this.page.refresh();
      // The journals go once the earlier records reached the host; the page does not wait.
      if (this.path !== null && this.doc === doc) void this.journal?.saved(this.path);
      return true;
    } catch (error) {
      this.page.alert(messages.saveFailed(error instanceof Error ? error.message : error));
      return false;
    } finally {
      out?.dispose();
      await this.page.busy(null);
    }
  }

  // Writes finished bytes to the current path, or to a chosen one; true when
  // written. Should another document have been opened meanwhile, the path and
  // name are left to that one.
  async writeBytes(bytes: Uint8Array | OutBytes, saveAs: boolean, doc: CsvDocument = this.doc): Promise<boolean> {
    const out = bytes instanceof Uint8Array ? outOf(bytes) : bytes;
    if (!this.host) {
      this.page.download(out.copy(), doc.fileName || downloadName);
      return true;
    }
    let target = saveAs ? null : this.path;
    if (target === null) target = await this.pickSavePath(this.host, doc.fileName || untitledName);
    if (target === null) return false;
    if (this.doc !== doc) return false;
    if (target === this.path && !(await this.mayOverwrite(target))) return false;
    try {
      await this.write(this.host, target, out);
    } catch (error) {
      this.page.alert(messages.saveFailed(error));
      return false;
    }
    const stamp = await this.stampOf(target);
    if (this.doc !== doc) return false;
    this.path = target;
    this.stamp = stamp;
    doc.fileName = baseName(target);
    this.page.addRecent?.(target);
    return true;
  }

  // The save dialog, in the folder of the file open now when there is one.
  private pickSavePath(host: FileHost, name: string): Promise<string | null> {
    const folder = this.path === null ? "" : folderOf(this.path);
    return folder === "" ? host.pickSavePath(name) : host.pickSavePath(name, folder);
  }

  // Raw in pieces where the host can, with the progress shown.
  private write(host: FileHost, target: string, out: OutBytes): Promise<unknown> {
    if (!host.writeFileFrom) return host.writeFile(target, out.copy());
    return host.writeFileFrom(target, out.byteLength, (o, n) => out.view(o, n), (done, total) =>
      this.page.progress?.(done / total),
    );
  }

  // A plain save over the file as it was last read or written here goes
  // ahead; over a file another program changed (or removed) meanwhile, the
  // user decides.
  private async mayOverwrite(target: string): Promise<boolean> {
    if (this.stamp === null) return true;
    const now = await this.stampOf(target);
    return now === this.stamp || this.page.confirm(messages.askOverwriteChanged);
  }

  // Null without the host's stamps, or when the file cannot be looked at.
  private async stampOf(path: string): Promise<string | null> {
    try {
      return (await this.host?.statFile?.(path)) ?? null;
    } catch {
      return null;
    }
  }

  // Exports the content re-encoded (and with `delimiter`, re-delimited); the
  // document stays as it is. `choice` is an export option's value
  // ("utf-8-bom" is UTF-8 with a byte-order mark), `label` its text.
  // Declining the lossy question leaves the dialog open.
  async exportAs(choice: string, label: string, hideDialog: () => void, delimiter: number | null = null): Promise<void> {
    const doc = this.current();
    const bom = choice === "utf-8-bom";
    let result: { out: Uint8Array; lossy: number };
    try {
      result = doc.convertSave(bom ? "utf-8" : choice, { bom, ...(delimiter !== null ? { delimiter } : {}) });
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
    const target = await this.pickSavePath(this.host, doc.fileName || convertedName);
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

  // Opens the first argument after the program that is not an option (or
  // the one after "--"), by its absolute path, so that the recent list can
  // open it from anywhere; then the page counts as started, whatever
  // happened. Arguments taken for options when nothing was opened are named.
  async startupOpen(): Promise<void> {
    try {
      if (this.host) {
        const argv = await this.host.argv();
        // A page loaded again after its process ended reopens its own file.
        const reloaded = this.journal?.reloadedPath() ?? null;
        const path = reloaded ?? startupPath(argv);
        if (path !== null) {
          const folder = reloaded === null ? ((await this.host.workingFolder?.()) ?? "") : "";
          await this.openPath(absolutePath(path, folder));
        } else if (skippedOptions(argv).length > 0) {
          this.page.alert(messages.skippedOptions(skippedOptions(argv)));
        }
      }
    } catch {
      // No arguments to be had: the page starts empty.
    } finally {
      this.started = true;
      this.page.refresh();
    }
  }
}
