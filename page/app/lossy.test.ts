// Characters a Shift_JIS file cannot hold, over the real document core: the
// save's question and its three answers, the same question before a fold,
// and an export that takes pending edits from their texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "../document/core";
import { CsvDocument, onLossyFold } from "../document/document";
import { FileFlow, type FileHost } from "./files";
import { askLossy, lossyTexts } from "./lossy";
import { mergeFile, pickedSource } from "./merge";

const sjis = (hex: string) => Uint8Array.from(hex.split(" ").map((h) => (h.length === 1 ? h.charCodeAt(0) : parseInt(h, 16))));
const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, "0")).join(" ");
// Bytes written as two hex digits, or as a character of their own.
const bytes = (written: string) => hex(sjis(written));

// 東京,1 CR LF a,b CR LF in Shift_JIS.
const file = sjis("93 8c 8b 9e , 1 0d 0a a , b 0d 0a");

// A dialog that answers with the button named, and keeps what it was asked.
function scripted(answer: string) {
  const asked: { message: string; answers: readonly string[] | null; fallback: number | null }[] = [];
  return {
    asked,
    confirm: (message: string) => (asked.push({ message, answers: null, fallback: null }), answer === "はい"),
    choose: (message: string, answers: readonly string[], fallback: number) => {
      asked.push({ message, answers, fallback });
      const i = answers.indexOf(answer);
      return i < 0 ? null : i;
    },
  };
}

async function flowWith(dialog: ReturnType<typeof scripted>) {
  await loadCore();
  const files = new Map<string, Uint8Array>([["/d/f.csv", file]]);
  const host: FileHost = {
    argv: async () => [],
    pickOpenPath: async () => null,
    pickSavePath: async () => "/d/out.csv",
    readFile: async (path) => files.get(path)!,
    writeFile: async (path, bytes) => void files.set(path, bytes.slice()),
  };
  const grid = { setSource() {}, setFreezeRows() {}, setFreezeCols() {} };
  const said: string[] = [];
  const flow = new FileFlow(
    grid,
    host,
    {
      alert: (m) => void said.push(m),
      confirm: dialog.confirm,
      choose: dialog.choose,
      refresh() {},
      resetViewInputs() {},
      download: () => assert.fail("no download with the host"),
      busy: async () => {},
    },
    CsvDocument.open(new Uint8Array(0), ""),
  );
  await flow.openPath("/d/f.csv");
  return { flow, files, said };
}

test("the save names the cells and writes ?, usual forms or nothing", async () => {
  const cases = [
    { answer: "いいえ", saved: null },
    { answer: "はい", saved: bytes("3f , 1 0d 0a a , 1 3f 2 3f 0d 0a") },
    { answer: "字形を変換", saved: bytes("81 7c , 1 0d 0a a , 1 81 60 2 3f 0d 0a") },
    { answer: "閉じる", saved: null },
  ];
  for (const { answer, saved } of cases) {
    const dialog = scripted(answer);
    const { flow, files } = await flowWith(dialog);
    flow.doc.set(1, 1, "1〜2😀");
    flow.doc.set(0, 0, "−");
    assert.equal(await flow.saveDocument(false), saved !== null, answer);
    assert.equal(hex(files.get("/d/f.csv")!), saved ?? hex(file), answer);
    assert.equal(flow.doc.dirty, saved === null, answer);
    assert.deepEqual(dialog.asked, [
      {
        message:
          "Shift_JIS(推定) で表現できない文字が 3 文字あります。\nA1「−」、B2「〜😀」\n「?」に置き換えて保存しますか？\n" +
          lossyTexts.usualForms("Shift_JIS(推定)"),
        answers: ["いいえ", "字形を変換", "はい"],
        fallback: 0,
      },
    ]);
  }
});

test("without a usual form to offer, or without the window's dialog, the save asks yes or no", async () => {
  const dialog = scripted("はい");
  const { flow, files } = await flowWith(dialog);
  for (let r = 0; r < 2; r++) for (let c = 0; c < 2; c++) flow.doc.set(r, c, "😀");
  assert.equal(await flow.saveDocument(false), true);
  assert.equal(hex(files.get("/d/f.csv")!), bytes("3f , 3f 0d 0a 3f , 3f 0d 0a"));
  assert.deepEqual(
    dialog.asked.map((a) => [a.message, a.answers]),
    [["Shift_JIS(推定) で表現できない文字が 4 文字あります。\nA1「😀」、B1「😀」、A2「😀」 ほか 1 セル\n「?」に置き換えて保存しますか？", null]],
  );
  const plain = { confirm: (m: string) => m.length > 0 };
  const report = flow.doc.lossReport();
  assert.equal(askLossy(plain, "x", { ...report, withUsualForm: 1 }, "save"), "question-marks");
});

test("a fold asks the same question first; いいえ leaves the document as it was", async () => {
  await loadCore();
  // Every step that writes the pending edits into the bytes.
  const steps: [string, (d: CsvDocument) => unknown][] = [
    ["insertRows", (d) => d.insertRows(2, 1)],
    ["deleteCols", (d) => d.deleteCols(0, 1)],
    ["sortRows", (d) => d.sortRows(1, { desc: true })],
    ["moveCols", (d) => d.moveCols(0, 1, 2)],
    ["undo of another cell", (d) => (d.set(1, 0, "z"), d.undo())],
  ];
  const answers: [string, string | null][] = [
    ["いいえ", null],
    ["はい", bytes("3f 1 0 0")],
    ["字形を変換", bytes("81 8f 1 0 0")],
  ];
  try {
    for (const [name, step] of steps) {
      for (const [answer, folded] of answers) {
        const dialog = scripted(answer);
        onLossyFold((doc, report) => askLossy(dialog, doc.enc.label, report, "fold"));
        const doc = CsvDocument.open(file, "f.csv");
        doc.set(0, 1, "¥100");
        const before = doc.u8;
        step(doc);
        const what = `${name}, ${answer}`;
        assert.equal(dialog.asked.length, 1, what);
        assert.match(dialog.asked[0]!.message, /^この操作では編集中のセルの内容を書き込みます。\nShift_JIS\(推定\) で表現できない文字が 1 文字あります。\nB1「¥」\n「\?」に置き換えて続けますか？/, what);
        if (folded === null) {
          assert.deepEqual(doc.u8, before, what);
          assert.equal(doc.get(0, 1), "¥100", what);
        } else {
          assert.ok(hex(doc.u8).includes(folded), `${what}: ${hex(doc.u8)}`);
          assert.equal(doc.unrepresentableCount, 0, what);
          // The next fold asks nothing: the characters are in the bytes now.
          doc.insertRows(0, 1);
          assert.equal(dialog.asked.length, 1, what);
        }
        doc.dispose();
      }
    }
  } finally {
    onLossyFold(null);
  }
});

test("an export takes pending edits from their texts", async () => {
  const { flow, files, said } = await flowWith(scripted("いいえ"));
  flow.doc.set(0, 1, "¥😀");
  await flow.exportAs("utf-8", "UTF-8", () => {});
  assert.equal(new TextDecoder().decode(files.get("/d/out.csv")), "東京,¥😀\r\na,b\r\n");
  assert.deepEqual(said, []);
  assert.equal(flow.doc.dirty, true);
});

test("a merge whose fold is declined appends nothing and reports nothing", async () => {
  await loadCore();
  const doc = CsvDocument.open(file, "f.csv");
  doc.set(0, 1, "😀");
  const said: string[] = [];
  const dialog = scripted("いいえ");
  onLossyFold((d, report) => askLossy(dialog, d.enc.label, report, "fold"));
  try {
    const other = pickedSource(Object.assign(new Blob([sjis("93 8c , y 0d 0a")]), { name: "o.csv" }));
    const page = { alert: (m: string) => void said.push(m), confirm: () => true, doc: () => doc, refresh() {} };
    await mergeFile(page, other, 0);
    assert.deepEqual([doc.rows, doc.get(0, 1), said], [2, "😀", []]);
    assert.equal(dialog.asked.length, 1);
  } finally {
    onLossyFold(null);
    doc.dispose();
  }
});
