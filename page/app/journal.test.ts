// The recovery journal between the file workflow and a host with its files
// in memory, over the real document core: a window that ended without
// saving is restored on the next open, a damaged journal restores what it
// can, and a journal that cannot be written is said once while editing goes on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "../document/core";
import { CsvDocument } from "../document/document";
import { FileFlow, type FileHost } from "./files";
import { journalMessages, RecoveryJournal, type JournalHost } from "./journal";

const utf8 = (s: string) => new TextEncoder().encode(s);
const text = (b: Uint8Array) => new TextDecoder().decode(b);

class Store implements JournalHost {
  files = new Map<string, Uint8Array>();
  failing = false;
  list = async () => ({
    dir: "/state",
    journals: [...this.files.keys()].filter((n) => n.endsWith(".qvj")).map((name) => ({ name, size: 0, modified: 0 })),
  });
  append = async (name: string, bytes: Uint8Array, fresh: boolean) => {
    if (this.failing) throw "Read-only file system (os error 30)";
    const old = fresh ? new Uint8Array(0) : (this.files.get(name) ?? new Uint8Array(0));
    const next = new Uint8Array(old.length + bytes.length);
    next.set(old);
    next.set(bytes, old.length);
    this.files.set(name, next);
    return null;
  };
  read = async (name: string) => this.files.get(name) ?? Promise.reject("No such file or directory (os error 2)");
  remove = async (name: string) => void this.files.delete(name);
}

// One window: the workflow, its journal, and what it said.
async function window(files: Map<string, Uint8Array>, store: Store, answer = true) {
  await loadCore();
  const said: string[] = [];
  const warnings: (string | null)[] = [];
  const host: FileHost = {
    argv: async () => ["qv"],
    pickOpenPath: async () => null,
    pickSavePath: async () => null,
    readFile: async (path) => files.get(path)!,
    writeFile: async (path, bytes) => void files.set(path, bytes.slice()),
  };
  const page = {
    alert: (m: string) => void said.push(m),
    confirm: (m: string) => (said.push(m), answer),
    refresh() {},
  };
  const grid = { setSource() {}, setFreezeRows() {}, setFreezeCols() {} };
  const flow = new FileFlow(
    grid,
    host,
    { ...page, resetViewInputs() {}, download() {}, busy: async () => {} },
    CsvDocument.open(new Uint8Array(0), ""),
  );
  flow.journal = new RecoveryJournal(
    store,
    {
      get doc() {
        return flow.doc;
      },
      get path() {
        return flow.path;
      },
      get stamp() {
        return flow.stamp;
      },
      get label() {
        return flow.label;
      },
      reopen: (encoding, delimiter) => flow.openBytes(flow.raw, flow.doc.fileName, encoding || null, true, delimiter),
      openRecovered: (bytes, name, encoding, delimiter) => flow.openUnsaved(bytes, name, encoding || null, delimiter),
    },
    { ...page, warn: (t) => void warnings.push(t) },
  );
  return { flow, said, warnings };
}

const cells = (doc: CsvDocument) => [0, 1, 2].map((r) => [0, 1].map((c) => doc.get(r, c)).join(","));

test("a window that ended without saving is restored as it was, and the restore saves like the original", async () => {
  const files = new Map([["/d/a.csv", utf8("k,v\r\n1,x\r\n2,y\r\n")]]);
  const store = new Store();
  const first = await window(files, store);
  await first.flow.openPath("/d/a.csv");
  const doc = first.flow.doc;
  doc.set(1, 1, "東京");
  doc.pasteTsv(2, 0, "p\tq\r\n");
  doc.deleteRows(0, 1);
  doc.undo();
  await first.flow.journal!.flush();
  const before = { cells: cells(doc), edits: doc.editCount, undo: doc.canUndo(), redo: doc.canRedo() };
  // The window is gone without a save; another opens the file.
  const second = await window(files, store);
  await second.flow.openPath("/d/a.csv");
  assert.deepEqual(second.said, [journalMessages.restore(4, "1970/01/01 " + new Date(0).toTimeString().slice(0, 5))]);
  const back = second.flow.doc;
  assert.deepEqual({ cells: cells(back), edits: back.editCount, undo: back.canUndo(), redo: back.canRedo() }, before);
  assert.equal(text(files.get("/d/a.csv")!), "k,v\r\n1,x\r\n2,y\r\n", "nothing is written before the save");
  // The restored work goes on in its journal; a save writes what the first window would have and removes it.
  back.redo();
  await second.flow.journal!.flush();
  assert.equal(store.files.size, 1);
  assert.equal(await second.flow.saveDocument(false), true);
  assert.equal(text(files.get("/d/a.csv")!), "1,東京\r\np,q\r\n");
  await second.flow.journal!.flush();
  assert.equal(store.files.size, 0);
});

test("a journal cut short restores the operations before the cut and says so; No keeps it aside", async () => {
  const files = new Map([["/d/a.csv", utf8("a,b\n")]]);
  const store = new Store();
  const first = await window(files, store);
  await first.flow.openPath("/d/a.csv");
  first.flow.doc.set(0, 0, "one");
  await first.flow.journal!.flush();
  first.flow.doc.set(0, 1, "two");
  await first.flow.journal!.flush();
  const [name, bytes] = [...store.files][0]!;
  store.files.set(name, bytes.subarray(0, bytes.length - 3));

  const declined = await window(files, store, false);
  await declined.flow.openPath("/d/a.csv");
  assert.equal(declined.flow.doc.dirty, false);
  assert.ok(store.files.has(name), "the journal is kept aside");

  const second = await window(files, store);
  await second.flow.openPath("/d/a.csv");
  assert.deepEqual([second.flow.doc.get(0, 0), second.flow.doc.get(0, 1)], ["one", "b"]);
  assert.equal(second.said.at(-1), journalMessages.partial(1));
  assert.equal(text(files.get("/d/a.csv")!), "a,b\n");
});

test("a journal that cannot be written is said once in the status bar, and editing goes on", async () => {
  const files = new Map([["/d/a.csv", utf8("a,b\n")]]);
  const store = new Store();
  store.failing = true;
  const w = await window(files, store);
  await w.flow.openPath("/d/a.csv");
  for (const t of ["x", "y", "z"]) {
    w.flow.doc.set(0, 0, t);
    await w.flow.journal!.flush();
  }
  assert.deepEqual(w.warnings, [journalMessages.unwritable]);
  assert.deepEqual(w.said, []);
  assert.equal(w.flow.doc.get(0, 0), "z");
  store.failing = false;
  w.flow.doc.set(0, 1, "w");
  await w.flow.journal!.flush();
  assert.deepEqual(w.warnings, [journalMessages.unwritable, null]);
});
