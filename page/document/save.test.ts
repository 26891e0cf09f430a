import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "./core";
import { CsvDocument } from "./document";

const utf8 = (s: string) => new TextEncoder().encode(s);
const text = (b: Uint8Array) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(b);

async function open(data: string, manual: string | null = null): Promise<CsvDocument> {
  await loadCore();
  return CsvDocument.open(utf8(data), "t.csv", manual);
}

test("save, verify and markSaved through the page's document", async () => {
  const doc = await open('"x",\"q"zz,k\r\nshort\n');
  doc.set(0, 0, "y");
  doc.set(1, 2, "a,b");
  const { out, marks } = doc.spliceSave();
  assert.equal(text(out), 'y,"q"zz,k\r\nshort,,"a,b"\n');
  assert.deepEqual(
    marks.map((m) => [m.r, m.c, m.start, m.end, text(m.bytes)]),
    [
      [0, 0, 0, 3, "y"],
      [1, 2, 18, 18, ',,"a,b"'],
    ],
  );
  assert.deepEqual(doc.verify(out, marks), { checked: 3, ng: [] });
  const bent = out.slice();
  bent[2] = 0x51; // the first byte of the unedited "q"zz
  assert.deepEqual(doc.verify(bent, marks).ng, ["0,1: バイト差異"]);
  assert.deepEqual(doc.verify(utf8("y\r\nshort\n"), marks).ng, ["0,1: 行/列欠落", "0,2: 行/列欠落"]);

  assert.equal(doc.markSaved(out), true);
  assert.equal(doc.dirty, false);
  assert.equal(doc.editCount, 0);
  assert.equal(doc.canUndo(), false);
  assert.deepEqual(doc.u8, out);
  doc.dispose();
});

// After a save the document's own bytes are moved in place by the change in
// length before each stretch: by any distance, either way, over stretches
// long enough for the block moves of the WebAssembly build.
test("a save moves the document's bytes by any distance", async () => {
  const rows = Array.from({ length: 60 }, (_, r) => `${r},abcdefghij,${"k".repeat(r % 7)}値`);
  for (const [first, second] of <[string, string][]>[
    ["", "x"],
    ["a", "abcdefghijklmnopqrstuvwxyz0123456789"],
    ["abcdefghi", "abcdefghijk"],
    ["長い値です長い値です", ""],
    ["abcdefghijklmnopq", "ab"],
  ]) {
    const doc = await open(rows.join("\r\n") + "\r\n");
    doc.set(3, 1, first);
    doc.set(40, 1, second);
    const expected = rows.map((row, r) => {
      const [n, value, rest] = row.split(",");
      return [n, r === 3 ? first : r === 40 ? second : value, rest].join(",");
    });
    const out = doc.prepareSave();
    assert.deepEqual(out.verify().ng, []);
    assert.equal(out.markSaved(), true);
    out.dispose();
    assert.equal(text(doc.u8), expected.join("\r\n") + "\r\n", `${first} / ${second}`);
    assert.deepEqual([doc.get(3, 1), doc.get(40, 1), doc.get(59, 0)], [first, second, "59"]);
    doc.dispose();
  }
});

test("an edit made while the write was under way stays pending", async () => {
  const doc = await open("a,b\n");
  doc.set(0, 0, "x");
  const { out } = doc.spliceSave();
  doc.set(0, 1, "late");
  assert.equal(doc.markSaved(out), false);
  assert.equal(doc.dirty, true);
  assert.equal(doc.get(0, 1), "late");
  assert.equal(text(doc.origU8), "x,b\n");
  doc.dispose();
});

test("transact groups edits and closes when its function throws", async () => {
  const doc = await open("a,b\nc,d\n");
  assert.throws(() =>
    doc.transact(() => {
      doc.set(0, 0, "1");
      doc.set(1, 1, "2");
      throw new Error("paste failed");
    }),
  );
  assert.equal(doc.transact(() => 7), 7);
  assert.equal(doc.canUndo(), true);
  assert.equal(doc.undo(), true, "the transaction was closed, so undo runs");
  assert.equal(doc.get(0, 0), "a");
  assert.equal(doc.get(1, 1), "d");
  assert.equal(doc.dirty, false);
  assert.equal(doc.canRedo(), true);
  assert.equal(doc.redo(), true);
  assert.equal(doc.get(1, 1), "2");
  assert.equal(doc.undo(), true);
  assert.equal(doc.undo(), false);
  doc.dispose();
});

test("undo gives back bytes the field encoder would not write", async () => {
  const doc = await open('"x",k\n');
  doc.set(0, 0, "y");
  doc.set(0, 1, "m");
  doc.undo(); // folds y into the bytes
  assert.equal(text(doc.u8), "y,k\n");
  doc.undo();
  assert.equal(text(doc.u8), '"x",k\n');
  assert.equal(doc.dirty, false);
  doc.dispose();
});

test("materialize, buildOutRaw and convertSave", async () => {
  const doc = await open("\uFEFFa,b\n");
  assert.equal(text(doc.buildOutRaw([{ start: 0, end: 1, bytes: utf8("z") }])), "\uFEFFz,b\n");
  doc.set(0, 1, "\u{1F600}");
  const euc = doc.convertSave("euc-jp");
  assert.deepEqual([text(euc.out), euc.lossy], ["a,?\n", 1]);
  assert.equal(doc.edits.size, 1, "a conversion changes nothing");
  const withBom = doc.convertSave("utf-8", { bom: true });
  assert.equal(text(withBom.out), "\uFEFFa,\u{1F600}\n");
  assert.deepEqual([...withBom.out.slice(0, 4)], [0xef, 0xbb, 0xbf, 0x61], "one mark");
  assert.throws(() => doc.convertSave("latin-1"));
  doc.materialize([{ start: 3, end: 3, bytes: utf8("!") }]);
  assert.equal(doc.edits.size, 0);
  assert.equal(doc.get(0, 1), "\u{1F600}!");
  doc.dispose();
});
