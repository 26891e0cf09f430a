// The file workflow with a scripted host, over the real document core: paths,
// names, messages and what a save leaves behind when something happens
// while the bytes are being written.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "../document/core";
import { CsvDocument, PreparedSave } from "../document/document";
import { FileFlow, droppedPath, messages, type FileHost } from "./files";
import { FileTooLargeError } from "./host";

const utf8 = (s: string) => new TextEncoder().encode(s);
const text = (b: Uint8Array) => new TextDecoder().decode(b);

// A host with files in memory; a write may be held until released, or fail.
class Disk implements FileHost {
  files = new Map<string, Uint8Array>();
  args = ["quorvantile"];
  saveAnswer: string | null = null;
  proposed: string[] = [];
  folders: string[] = [];
  cwd = "/home/u";
  writeError: string | null = null;
  hold: Promise<void> | null = null;
  argv = async () => this.args;
  pickOpenPath = async (): Promise<string | null> => null;
  workingFolder = async () => this.cwd;
  pickSavePath = async (name: string, folder?: string) => {
    this.proposed.push(name);
    if (folder !== undefined) this.folders.push(folder);
    return this.saveAnswer;
  };
  readFile = async (path: string) => {
    const f = this.files.get(path);
    if (!f) throw "No such file or directory (os error 2)";
    return f;
  };
  writeFile = async (path: string, bytes: Uint8Array) => {
    await this.hold;
    if (this.writeError) throw this.writeError;
    this.files.set(path, bytes.slice());
    return null;
  };
}

// The same files crossing in pieces of three bytes, as the desktop host's
// raw calls carry them: read straight into the memory the flow reserves,
// written from views it lends.
class PieceDisk extends Disk {
  progress: number[] = [];
  readFileInto = async (
    path: string,
    maxBytes: number,
    reserve: (size: number) => (offset: number, length: number) => Uint8Array,
    progress: (done: number, total: number) => void,
  ) => {
    const f = await this.readFile(path);
    if (f.length > maxBytes) throw new FileTooLargeError(f.length);
    const view = reserve(f.length);
    for (let at = 0; at < f.length; at += 3) {
      view(at, Math.min(3, f.length - at)).set(f.subarray(at, at + 3));
      progress(Math.min(at + 3, f.length), f.length);
    }
  };
  writeFileFrom = async (
    path: string,
    size: number,
    view: (offset: number, length: number) => Uint8Array,
    progress: (done: number, total: number) => void,
  ) => {
    const out = new Uint8Array(size);
    for (let at = 0; at < size; at += 3) {
      await this.hold;
      if (this.writeError) throw this.writeError;
      out.set(view(at, Math.min(3, size - at)), at);
      progress(Math.min(at + 3, size), size);
    }
    this.files.set(path, out);
  };
}

async function setUp(disk: Disk = new Disk(), answer = () => true) {
  await loadCore();
  const said: string[] = [];
  const grid = { setSource() {}, setFreezeRows() {}, setFreezeCols() {} };
  const flow = new FileFlow(
    grid,
    disk,
    {
      alert: (m) => void said.push(m),
      confirm: (m) => (said.push(m), answer()),
      refresh() {},
      resetViewInputs() {},
      download: () => assert.fail("no download with the host"),
      busy: async () => {},
      progress: (fraction) => void (disk as PieceDisk).progress?.push(fraction),
    },
    CsvDocument.open(new Uint8Array(0), ""),
  );
  return { disk, flow, said };
}

test("the start-up open takes the first argument that is not an option, and saves go back to it", async () => {
  const { disk, flow, said } = await setUp();
  disk.args = ["/bin/qv", "-x", "--flag", "/d/a.csv", "/d/b.csv"];
  disk.files.set("/d/a.csv", utf8("a,b\r\n1,2"));
  disk.files.set("/d/b.csv", utf8("other\n"));
  await flow.startupOpen();
  assert.equal(flow.started, true);
  assert.deepEqual([flow.path, flow.doc.fileName], ["/d/a.csv", "a.csv"]);
  flow.doc.set(1, 1, "two");
  assert.equal(await flow.saveDocument(false), true);
  assert.equal(text(disk.files.get("/d/a.csv")!), "a,b\r\n1,two");
  assert.equal(text(disk.files.get("/d/b.csv")!), "other\n");
  assert.deepEqual([flow.doc.dirty, disk.proposed, said], [false, [], []]);
});

test("command-line paths are opened and remembered absolute; -- ends the options; save dialogs start in the file's folder", async () => {
  const { disk, flow, said } = await setUp();
  const recent: string[] = [];
  (flow as unknown as { page: { addRecent(p: string): void } }).page.addRecent = (p) => void recent.push(p);
  disk.files.set("/home/u/d/a.csv", utf8("a\n"));
  disk.files.set("/home/u/-data.csv", utf8("b\n"));
  disk.args = ["qv", "./d/a.csv"];
  await flow.startupOpen();
  assert.deepEqual([flow.path, recent], ["/home/u/d/a.csv", ["/home/u/d/a.csv"]]);
  disk.args = ["qv", "--", "-data.csv"];
  await flow.startupOpen();
  assert.equal(flow.path, "/home/u/-data.csv");
  disk.saveAnswer = "/home/u/e.csv";
  await flow.saveDocument(true);
  await flow.exportAs("euc-jp", "EUC-JP", () => {});
  assert.deepEqual(disk.folders, ["/home/u", "/home/u"]);
  assert.deepEqual(said, []);
  disk.args = ["qv", "-data.csv"];
  await flow.startupOpen();
  assert.equal(said.length, 1);
  assert.match(said[0]!, /「-data\.csv」/);
  assert.match(said[0]!, /-- -data\.csv/);
});

test("open and write failures: the message, and the document, path and name stay", async () => {
  const { disk, flow, said } = await setUp();
  disk.files.set("/d/a.csv", utf8("a\n"));
  await flow.openPath("/d/a.csv");
  assert.equal(await flow.openPath("/d/gone.csv"), false);
  flow.doc.set(0, 0, "b");
  disk.writeError = "No space left on device (os error 28)";
  disk.saveAnswer = "/d/new.csv";
  assert.equal(await flow.saveDocument(true), false);
  assert.deepEqual(said, [
    "ファイルを開けませんでした:\n/d/gone.csv\nNo such file or directory (os error 2)",
    "保存に失敗しました:\nNo space left on device (os error 28)",
  ]);
  assert.deepEqual([flow.path, flow.doc.fileName, flow.doc.dirty], ["/d/a.csv", "a.csv", true]);
  assert.equal(text(disk.files.get("/d/a.csv")!), "a\n");
  assert.equal(disk.files.has("/d/new.csv"), false);
});

test("a new document proposes untitled.csv, a cancelled dialog writes nothing, save as moves the path", async () => {
  const { disk, flow } = await setUp();
  flow.newDocument();
  assert.deepEqual([flow.doc.rows, flow.doc.cols, flow.doc.byteLength, flow.doc.dirty], [10, 8, 80, false]);
  assert.equal(await flow.saveDocument(false), false);
  disk.saveAnswer = "/d/t.csv";
  assert.equal(await flow.saveDocument(false), true);
  assert.deepEqual(disk.proposed, ["untitled.csv", "untitled.csv"]);
  assert.deepEqual([flow.path, flow.doc.fileName], ["/d/t.csv", "t.csv"]);
  flow.doc.set(0, 0, "x");
  disk.saveAnswer = "/d/u.csv";
  await flow.saveDocument(true);
  assert.deepEqual([flow.path, flow.doc.fileName, disk.proposed[2]], ["/d/u.csv", "u.csv", "t.csv"]);
  assert.equal(text(disk.files.get("/d/t.csv")!), ",,,,,,,\n".repeat(10));
  // A dropped file without a path must not be saved over the file opened before.
  await flow.drop(new File([utf8("dropped\n")], "b.csv"), "");
  flow.doc.set(0, 0, "changed");
  disk.saveAnswer = null;
  assert.equal(await flow.saveDocument(false), false);
  assert.deepEqual([flow.path, disk.proposed[3]], [null, "b.csv"]);
});

test("an edit made while the save is being written stays pending and unsaved", async () => {
  const { disk, flow } = await setUp();
  disk.files.set("/d/a.csv", utf8("a,b\n"));
  await flow.openPath("/d/a.csv");
  flow.doc.set(0, 0, "x");
  let release!: () => void;
  disk.hold = new Promise((r) => (release = r));
  const saving = flow.saveDocument(false);
  await new Promise((r) => setTimeout(r, 0));
  flow.doc.set(0, 1, "y");
  release();
  assert.equal(await saving, true);
  assert.equal(text(disk.files.get("/d/a.csv")!), "x,b\n");
  assert.deepEqual([flow.doc.dirty, flow.doc.get(0, 1), text(flow.raw)], [true, "y", "x,b\n"]);
  disk.hold = null;
  await flow.saveDocument(false);
  assert.equal(text(disk.files.get("/d/a.csv")!), "x,y\n");
});

test("a document replaced while its save is written keeps the new one's path and state", async () => {
  const { disk, flow } = await setUp();
  disk.files.set("/d/a.csv", utf8("a\n"));
  disk.files.set("/d/b.csv", utf8("b\n"));
  await flow.openPath("/d/a.csv");
  flow.doc.set(0, 0, "x");
  let release!: () => void;
  disk.hold = new Promise((r) => (release = r));
  const saving = flow.saveDocument(false);
  await new Promise((r) => setTimeout(r, 0));
  disk.hold = null;
  await flow.openPath("/d/b.csv");
  release();
  assert.equal(await saving, false);
  assert.deepEqual([flow.path, flow.doc.fileName, flow.doc.dirty], ["/d/b.csv", "b.csv", false]);
  assert.equal(text(disk.files.get("/d/a.csv")!), "x\n");
});

test("verification problems stop the save and show at most five of them", async () => {
  const { disk, flow, said } = await setUp();
  disk.files.set("/d/a.csv", utf8("a\n"));
  await flow.openPath("/d/a.csv");
  flow.doc.set(0, 0, "b");
  const ng = Array.from({ length: 7 }, (_, i) => `${i},0: バイト差異`);
  const prepare = flow.doc.prepareSave.bind(flow.doc);
  flow.doc.prepareSave = () => {
    const out = prepare();
    return new PreparedSave(out.byteLength, () => ({ checked: 7, ng }), out.view, out.copy, out.markSaved, out.dispose);
  };
  assert.equal(await flow.saveDocument(false), false);
  assert.deepEqual(said, [`ロスレス検証に失敗しました。保存を中止します。\n${ng.slice(0, 5).join("\n")}`]);
  assert.equal(said[0]!.split("\n").length, 6);
  assert.deepEqual([text(disk.files.get("/d/a.csv")!), flow.doc.dirty], ["a\n", true]);
});

test("a dropped file's path is taken only from a file address naming that file", () => {
  const cases: Array<[string, string, string | null]> = [
    ["file:///home/u/%E3%83%87%E3%83%BC%E3%82%BF%20x.csv\r\n", "データ x.csv", "/home/u/データ x.csv"],
    ["# comment\nfile:///d/a.csv", "a.csv", "/d/a.csv"],
    ["file:///d/a.csv", "b.csv", null],
    ["https://example.com/a.csv", "a.csv", null],
    ["", "a.csv", null],
  ];
  for (const [list, name, path] of cases) assert.equal(droppedPath(list, name), path, list);
});

test("an export through the host writes the re-encoded copy and leaves the document, its path and its state", async () => {
  const { disk, flow, said } = await setUp();
  disk.files.set("/d/sales.csv", utf8("名前\n"));
  await flow.openPath("/d/sales.csv");
  flow.doc.set(0, 0, "値");
  disk.saveAnswer = "/d/out.csv";
  let hidden = 0;
  await flow.exportAs("euc-jp", "EUC-JP", () => hidden++);
  assert.deepEqual([...disk.files.get("/d/out.csv")!], [0xc3, 0xcd, 0x0a]);
  assert.deepEqual([hidden, disk.proposed, said], [1, ["sales.csv"], []]);
  assert.deepEqual([flow.path, flow.doc.fileName, flow.doc.dirty, text(flow.raw)], ["/d/sales.csv", "sales.csv", true, "名前\n"]);
  // A document without a name proposes converted.csv; a cancelled dialog writes nothing.
  flow.doc.fileName = "";
  disk.saveAnswer = null;
  await flow.exportAs("utf-8-bom", "UTF-8（BOMあり）", () => hidden++);
  assert.deepEqual(disk.proposed, ["sales.csv", "converted.csv"]);
  assert.equal(disk.files.size, 2);
});

test("files that cross in pieces open, save and fail as whole ones do", async () => {
  const disk = new PieceDisk();
  const { flow, said } = await setUp(disk);
  disk.files.set("/d/a.csv", utf8("名前,値\r\nあ,1\r\n"));
  assert.equal(await flow.openPath("/d/a.csv"), true);
  assert.deepEqual([flow.doc.get(1, 0), flow.doc.rows, disk.progress.at(-1)], ["あ", 2, 1]);
  assert.ok(disk.progress.length > 3 && disk.progress.every((p, i) => i === 0 || p >= disk.progress[i - 1]!));
  flow.doc.set(1, 1, "二");
  assert.equal(await flow.saveDocument(false), true);
  assert.equal(text(disk.files.get("/d/a.csv")!), "名前,値\r\nあ,二\r\n");
  assert.equal(flow.doc.dirty, false);

  // A write that fails part-way: the message, and the edit stays.
  flow.doc.set(0, 0, "氏名");
  disk.writeError = "File too large (os error 27)";
  assert.equal(await flow.saveDocument(false), false);
  assert.deepEqual([said, flow.doc.dirty, flow.doc.get(0, 0)], [["保存に失敗しました:\nFile too large (os error 27)"], true, "氏名"]);
  assert.equal(text(disk.files.get("/d/a.csv")!), "名前,値\r\nあ,二\r\n");

  // Over the limit, and a UTF-16 file: refused, and the open document stays.
  said.length = 0;
  const before = flow.doc;
  const oversized = new PieceDisk();
  oversized.files = disk.files;
  disk.readFileInto = async (path, _max, reserve, progress) => oversized.readFileInto(path, 2, reserve, progress);
  disk.files.set("/d/b.csv", utf8("a,b\n"));
  assert.equal(await flow.openPath("/d/b.csv"), false);
  disk.readFileInto = oversized.readFileInto;
  disk.files.set("/d/c.csv", new Uint8Array([0xff, 0xfe, 0x41, 0x00]));
  assert.equal(await flow.openPath("/d/c.csv"), false);
  assert.deepEqual(said, ["ファイルが大きすぎて開けません（4 バイト）。", "UTF-16 のCSVはまだ開けません（検出のみ対応）。"]);
  assert.deepEqual([flow.doc === before, flow.path, flow.doc.get(0, 0)], [true, "/d/a.csv", "氏名"]);
});

// A disk whose files carry stamps, as the host's stat_file gives them.
class StampedDisk extends Disk {
  stamps = new Map<string, string>();
  #next = 0;
  touch(path: string, bytes: Uint8Array) {
    this.files.set(path, bytes);
    this.stamps.set(path, `v${++this.#next}`);
  }
  override writeFile = async (path: string, bytes: Uint8Array) => (this.touch(path, bytes.slice()), null);
  statFile = async (path: string) => this.stamps.get(path) ?? null;
}

test("a plain save over a file changed since it was read or written asks, and no writes nothing", async () => {
  const disk = new StampedDisk();
  let answer = false;
  const { flow, said } = await setUp(disk, () => answer);
  disk.touch("/d/a.csv", utf8("a,b\n"));
  await flow.openPath("/d/a.csv");
  flow.doc.set(0, 0, "ours");
  // Unchanged: no question.
  assert.equal(await flow.saveDocument(false), true);
  assert.deepEqual(said, []);
  // Another program writes; "no" keeps its bytes and our edit.
  disk.touch("/d/a.csv", utf8("theirs\n"));
  flow.doc.set(0, 1, "again");
  assert.equal(await flow.saveDocument(false), false);
  assert.deepEqual(said, [messages.askOverwriteChanged]);
  assert.equal(text(disk.files.get("/d/a.csv")!), "theirs\n");
  assert.equal(flow.doc.dirty, true);
  // "Yes" writes ours, and the next save expects what was written.
  answer = true;
  assert.equal(await flow.saveDocument(false), true);
  assert.equal(text(disk.files.get("/d/a.csv")!), "ours,again\n");
  flow.doc.set(0, 0, "x");
  assert.equal(await flow.saveDocument(false), true);
  assert.equal(said.length, 2);
  // Save as to a file that exists: the save dialog asked about it; no stamp question.
  disk.touch("/d/b.csv", utf8("b\n"));
  disk.saveAnswer = "/d/b.csv";
  flow.doc.set(0, 0, "y");
  assert.equal(await flow.saveDocument(true), true);
  assert.equal(text(disk.files.get("/d/b.csv")!), "y,again\n");
  assert.deepEqual([flow.path, flow.stamp, said.length], ["/d/b.csv", disk.stamps.get("/d/b.csv"), 2]);
});

// Text typed into a cell and not yet committed when the user saves, exports,
// replaces or closes the document: every path writes it into the document
// first, so that a save carries it and a question about discarding asks.
test("every path that saves, exports or replaces the document commits the open edit first", async () => {
  const paths: Array<[string, (flow: FileFlow, disk: Disk) => Promise<unknown>, string | null]> = [
    ["save", (flow) => flow.saveDocument(false), "/d/a.csv"],
    ["save as", (flow) => flow.saveDocument(true), "/d/as.csv"],
    ["export", (flow) => flow.exportAs("utf-8", "UTF-8", () => {}), "/d/as.csv"],
    ["new", async (flow) => flow.newDocument(), null],
    ["open", (flow, disk) => ((disk.pickOpenPath = async () => "/d/b.csv"), flow.openChosen()), null],
    ["recent", (flow) => flow.openRecent("/d/b.csv"), null],
    ["chooser", (flow) => flow.openPicked(new File([utf8("x\n")], "p.csv")), null],
    ["drop", (flow) => flow.drop(new File([utf8("x\n")], "b.csv"), "file:///d/b.csv"), null],
    ["encoding switch", async (flow) => flow.switchEncoding("shift_jis"), null],
    // What the merge and the window's close read before they act.
    ["merge and close", async (flow) => flow.current(), ""],
  ];
  for (const [name, act, written] of paths) {
    const { disk, flow, said } = await setUp(new Disk(), () => false);
    disk.files.set("/d/a.csv", utf8("a,b\n"));
    disk.files.set("/d/b.csv", utf8("other\n"));
    disk.saveAnswer = "/d/as.csv";
    await flow.openPath("/d/a.csv");
    // The grid's open edit: the text typed into B1 so far.
    let typed: string | null = "typed";
    const commits = () => {
      if (typed !== null) flow.doc.set(0, 1, typed);
      typed = null;
    };
    (flow as unknown as { grid: { commit(): void } }).grid.commit = commits;
    await act(flow, disk);
    assert.equal(typed, null, `${name}: the edit was committed`);
    if (written) assert.equal(text(disk.files.get(written)!), "a,typed\n", name);
    else if (written === "") assert.deepEqual([flow.doc.dirty, flow.doc.get(0, 1)], [true, "typed"], name);
    else {
      // The typed text made the document dirty, so the user was asked, said
      // no, and kept it.
      assert.equal(said.length, 1, `${name}: ${said.join("|")}`);
      assert.equal(flow.doc.get(0, 1), "typed", name);
      assert.equal(flow.path, "/d/a.csv", name);
    }
  }
});

test("the delimiter switch splits the same bytes anew, keeps the encoding choice, and a fresh open forgets both", async () => {
  let answer = true;
  const { disk, flow, said } = await setUp(new Disk(), () => answer);
  const bytes = [0x93, 0x8c, 0x3b, 0x31, 0x2c, 0x35, 0x0a, 0x8b, 0x9e, 0x3b, 0x32, 0x2c, 0x35, 0x0a]; // 東;1,5 京;2,5 in Shift_JIS
  disk.files.set("/d/s.csv", new Uint8Array(bytes));
  await flow.openPath("/d/s.csv");
  assert.deepEqual([flow.doc.delimiter.label, flow.doc.delimiter.guessed, flow.doc.cols], ["セミコロン", true, 2]);
  assert.equal(flow.switchEncoding("shift-jis"), "switched");
  assert.equal(flow.switchDelimiter(0x2c), "switched");
  assert.deepEqual([flow.doc.delimiter.chosen, flow.doc.enc.name, flow.doc.get(0, 0), flow.doc.get(0, 1)], [true, "shift-jis", "東;1", "5"]);
  assert.deepEqual([...flow.doc.u8], bytes);
  // With an edit the user is asked; no keeps the document and its edit.
  flow.doc.set(0, 1, "6");
  answer = false;
  assert.equal(flow.switchDelimiter(null), "refused");
  assert.deepEqual([said.at(-1), flow.doc.get(0, 1), flow.delimiterChoice], [messages.askSwitchDelimiter, "6", 0x2c]);
  answer = true;
  assert.equal(flow.switchDelimiter(null), "switched");
  assert.deepEqual([flow.doc.delimiter.byte, flow.doc.get(0, 1), flow.doc.dirty], [0x3b, "1,5", false]);
  await flow.openPath("/d/s.csv");
  assert.deepEqual([flow.encodingChoice, flow.delimiterChoice, flow.doc.enc.label], [null, null, "Shift_JIS(推定)"]);
});

test("an export can re-delimit: every field written for the new delimiter, the document untouched", async () => {
  const { disk, flow } = await setUp();
  disk.files.set("/d/s.csv", utf8('Name;Preis;Notiz\r\nÄpfel;1,49;"a ""b"""\r\nBirnen;2,99;"x;y"\r\n'));
  await flow.openPath("/d/s.csv");
  flow.doc.set(2, 0, "Birne, grün");
  disk.saveAnswer = "/d/out.csv";
  await flow.exportAs("utf-8", "UTF-8", () => {}, 0x2c);
  assert.equal(text(disk.files.get("/d/out.csv")!), 'Name,Preis,Notiz\r\nÄpfel,"1,49","a ""b"""\r\n"Birne, grün","2,99",x;y\r\n');
  assert.deepEqual([flow.doc.delimiter.byte, flow.doc.dirty], [0x3b, true]);
});
