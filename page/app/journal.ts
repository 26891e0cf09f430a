// Unsaved work that outlives a crash: the open document's journal (kept by
// the core, page/document/journal.ts) is handed to the host a moment after
// each change, and a file opened with a journal left behind offers to
// restore it. The host only appends, reads, lists and removes the files.
import type { CsvDocument } from "../document/document";
import { bytesHash, journalKey, readJournal, type JournalInfo } from "../document/journal";

export interface JournalEntry {
  readonly name: string;
  readonly size: number;
  readonly modified: number;  // milliseconds since 1970
  readonly live?: boolean;  // a window (this one too) is writing it
}

export interface JournalHost {
  list(): Promise<{ dir: string; journals: JournalEntry[] }>;
  // `base`: the file whose copy is kept beside a journal begun anew.
  append(name: string, bytes: Uint8Array, fresh: boolean, base?: { path: string; stamp: string }): Promise<unknown>;
  // The journal, or (base) the copy of its file.
  read(name: string, base?: boolean): Promise<Uint8Array>;
  remove(name: string): Promise<unknown>;
}

// What the journal needs of the file workflow.
export interface JournalFlow {
  readonly doc: CsvDocument;
  readonly path: string | null;
  readonly stamp: string | null;
  readonly label: string;  // the encoding chosen by hand, "" when detected
  // Opens the saved bytes again, with the encoding given ("" detects) and
  // the delimiter the journal's document indexed them with.
  reopen(encoding: string, delimiter: number): boolean;
  // Opens bytes as a new document without a path (Save As names it).
  openRecovered(bytes: Uint8Array, name: string, encoding: string, delimiter: number): boolean;
}

export interface JournalPage {
  confirm(message: string): boolean;
  alert(message: string): void;
  refresh(): void;
  // One warning in the status bar (null takes it away).
  warn(text: string | null): void;
}

// How soon after a change its record goes to the host.
export const flushDelay = 200;

const two = (n: number) => String(n).padStart(2, "0");
export function journalTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export const journalMessages = {
  restore: (n: number, time: string) => `前回保存されなかった編集があります（${n}件、${time}）。復元しますか？`,
  changed: (n: number, time: string) =>
    `前回保存されなかった編集があります（${n}件、${time}）が、ファイルはその後ほかのプログラムによって変更されています。\n` +
    "変更前の内容に編集を戻した文書を、新しい未保存の文書として開きますか？（ファイルはそのままです）",
  noBase: "変更前のファイルの内容が残っていないため、編集を復元できませんでした。編集の記録は、このファイルを次に保存するまで残します。",
  partial: (applied: number) =>
    `編集の記録の一部が壊れているか再現できないため、その手前までの${applied}件を復元しました。ファイルには何も書き込んでいません。`,
  otherVersion: "編集の記録が別のバージョンのものか壊れているため、復元できませんでした。ファイルには何も書き込んでいません。",
  unwritable: "編集の記録を書き込めません（編集は続けられます）",
};

const reloadKey = "qv-open-path";

export class RecoveryJournal {
  // The journal of the open document, when it has a path.
  private name: string | null = null;
  private doc: CsvDocument | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writing: Promise<unknown> = Promise.resolve();
  private warned = false;

  constructor(
    private readonly host: JournalHost,
    private readonly flow: JournalFlow,
    private readonly page: JournalPage,
    private readonly session: Storage | null = null,
  ) {}

  // The file the page had open before it was loaded again (its process
  // ended), to be opened instead of the command line's.
  reloadedPath(): string | null {
    return this.session?.getItem(reloadKey) ?? null;
  }

  // A change was made: its record goes to the host shortly.
  changed(): void {
    if (this.timer !== null || this.name === null || this.doc !== this.flow.doc) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.flush();
    }, flushDelay);
  }

  // Hands what the core recorded to the host, in order.
  // Runs after everything handed to the host so far.
  private queue(work: () => Promise<unknown>): Promise<unknown> {
    this.writing = this.writing.then(work).catch(() => {});
    return this.writing;
  }

  flush(): Promise<unknown> {
    const doc = this.doc, name = this.name;
    if (!doc || name === null || doc !== this.flow.doc || this.flow.path === null) return this.writing;
    let taken: { bytes: Uint8Array; fresh: boolean } | null;
    try {
      taken = doc.journal.take(this.flow.path, this.flow.stamp ?? "", this.flow.label);
    } catch {
      return this.writing;
    }
    if (!taken) return this.writing;
    const { bytes, fresh } = taken;
    // A journal begun anew keeps a copy of its file while that is as read.
    const base = fresh && this.flow.stamp !== null ? { path: this.flow.path, stamp: this.flow.stamp } : undefined;
    return this.queue(() =>
      this.host.append(name, bytes, fresh, base).then(
        () => {
          if (this.warned) this.page.warn(null);
          this.warned = false;
        },
        () => {
          if (!this.warned) this.page.warn(journalMessages.unwritable);
          this.warned = true;
        },
      ),
    );
  }

  // The document was opened from `path` (and may have a journal left
  // behind): asks whether to restore it, then journals the document.
  async opened(path: string): Promise<void> {
    this.session?.setItem(reloadKey, path);
    const key = journalKey(path);
    let left: { entry: JournalEntry; bytes: Uint8Array; info: JournalInfo } | null = null;
    try {
      const { journals } = await this.host.list();
      // A journal another window is writing is that window's work, not left behind.
      const candidates = journals.filter((j) => j.name.startsWith(key + "-") && !j.live);
      for (const entry of candidates.sort((a, b) => b.modified - a.modified)) {
        const bytes = await this.host.read(entry.name);
        const info = readJournal(bytes);
        if (info.binding && info.binding.path !== path) continue;
        if (info.ops === 0 && info.problem === "") continue;
        left = { entry, bytes, info };
        break;
      }
    } catch {
      // No journals to be had: the document is journaled from now on, if it can be.
    }
    const doc = this.flow.doc;
    this.begin(doc, `${key}-${Date.now().toString(36)}.qvj`);
    if (!left) return;
    const { entry, bytes, info } = left;
    const time = journalTime(entry.modified);
    const b = info.binding;
    if (!b) {
      this.page.alert(journalMessages.otherVersion);
      return;
    }
    if (b.hash !== doc.journal.savedHash) {
      await this.recoverChanged(entry, bytes, info, time);
      return;
    }
    if (!this.page.confirm(journalMessages.restore(info.ops, time))) return;
    // The restored document continues in the journal it came from, written anew.
    const encoding = b.label || b.encoding;
    const reopen = () => {
      this.name = null;
      this.doc = null;
      if (!this.flow.reopen(encoding, b.delimiter)) return false;
      this.begin(this.flow.doc, entry.name);
      return true;
    };
    // Read as it was read when the journal was made.
    if (b.label !== this.flow.label || b.encoding !== doc.enc.name || b.delimiter !== doc.delimiter.byte) {
      if (!reopen()) return;
    } else {
      this.name = entry.name;
    }
    let result = this.flow.doc.journal.replay(bytes);
    if (result.problem === "mismatch") {
      // The last op replayed went another way: start over without it.
      if (!reopen()) return;
      result = { ...this.flow.doc.journal.replay(bytes, result.applied - 1), problem: "mismatch" };
    }
    this.page.refresh();
    if (result.problem !== "") this.page.alert(journalMessages.partial(result.applied));
    await this.flush();
  }

  // The journal's file changed on disk since: the work is replayed on the
  // copy of the file kept beside the journal, as a new unsaved document; the
  // file is left as it is, and the journal until the file is saved.
  private async recoverChanged(entry: JournalEntry, bytes: Uint8Array, info: JournalInfo, time: string): Promise<void> {
    const b = info.binding!;
    if (!this.page.confirm(journalMessages.changed(info.ops, time))) return;
    let base: Uint8Array;
    try {
      base = await this.host.read(entry.name, true);
    } catch {
      base = new Uint8Array(0);
    }
    if (base.length !== b.size || bytesHash(base) !== b.hash) {
      this.page.alert(journalMessages.noBase);
      return;
    }
    if (!this.flow.openRecovered(base, recoveredName(b.fileName), b.label || b.encoding, b.delimiter)) return;
    let result = this.flow.doc.journal.replay(bytes);
    if (result.problem === "mismatch") {
      if (!this.flow.openRecovered(base, recoveredName(b.fileName), b.label || b.encoding, b.delimiter)) return;
      result = { ...this.flow.doc.journal.replay(bytes, result.applied - 1), problem: "mismatch" };
    }
    this.page.refresh();
    if (result.problem !== "") this.page.alert(journalMessages.partial(result.applied));
  }

  // The document was saved to `path`: every journal of that path goes (also
  // one kept aside), and the document is journaled again from its new state.
  async saved(path: string): Promise<void> {
    const doc = this.flow.doc;
    const old = this.name;
    this.session?.setItem(reloadKey, path);
    const key = journalKey(path);
    if (this.doc !== doc || old === null || !old.startsWith(key + "-")) this.begin(doc, `${key}-${Date.now().toString(36)}.qvj`);
    // Edits made while the file was being written stay in the journal they
    // were recorded in (bound to the bytes before the save).
    if (doc.dirty) return;
    await this.queue(async () => {
      if (old !== null && old !== this.name) await this.host.remove(old).catch(() => {});
      // Another window's live journal of the same file stays with it.
      const { journals } = await this.host.list();
      for (const j of journals)
        if (j.name.startsWith(key + "-") && (!j.live || j.name === this.name)) await this.host.remove(j.name);
    });
  }

  // The document gave way to another (the user let its edits go): its journal goes.
  async replaced(): Promise<void> {
    const name = this.name;
    this.name = null;
    this.doc = null;
    if (name !== null) this.session?.removeItem(reloadKey);
    if (name !== null) await this.queue(() => this.host.remove(name));
  }

  private begin(doc: CsvDocument, name: string): void {
    this.doc = doc;
    this.name = name;
    doc.journal.start();
  }
}

// "a.csv" → "a（復元）.csv".
export function recoveredName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? `${name.slice(0, dot)}（復元）${name.slice(dot)}` : `${name}（復元）`;
}

// Journals left behind, newest first, with the files they belong to.
export async function leftJournals(host: JournalHost): Promise<{ path: string; name: string; ops: number; modified: number }[]> {
  const out: { path: string; name: string; ops: number; modified: number }[] = [];
  const seen = new Set<string>();
  const { journals } = await host.list();
  for (const entry of journals.filter((j) => !j.live).sort((a, b) => b.modified - a.modified)) {
    const info = readJournal(await host.read(entry.name));
    if (!info.binding || info.ops === 0 || seen.has(info.binding.path)) continue;
    seen.add(info.binding.path);
    out.push({ path: info.binding.path, name: info.binding.fileName, ops: info.ops, modified: entry.modified });
  }
  return out;
}
