// The clipboard's text format has two readers and writers: the core's, which
// the document uses for whole blocks, and the grid's, for sources without
// block calls. They must read every text alike.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "./core";
import { CsvDocument } from "./document";
import { parseTsv, toTsv } from "../grid/clipboard";

test("the grid's TSV reader and writer agree with the core's on random and spreadsheet texts", async () => {
  const core = await loadCore();
  const pieces = ["a", "\t", "\r", "\n", "\r\n", '"', '""', " ", ",", "東", "😀", ""];
  let seed = 5;
  const next = (n: number) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % n;
  const texts = [
    // As spreadsheet programs put cells on the clipboard.
    '"line1\nline2"\tplain\r\n"say ""hi"""\t\r\n',
    "a\t\r\n",
    "",
  ];
  for (let i = 0; i < 3000; i++) {
    let text = "";
    for (let k = next(12); k > 0; k--) text += pieces[next(pieces.length)];
    texts.push(text);
  }
  for (const text of texts) {
    const rows = parseTsv(text);
    assert.deepEqual(rows, core.parseTsv(text), JSON.stringify(text));
    assert.deepEqual(parseTsv(toTsv(rows)), rows, `round trip of ${JSON.stringify(text)}`);
  }
});

test("a document copies, pastes and clears blocks in one call each, byte-exactly undone", async () => {
  await loadCore();
  // Shift_JIS: 名前,値 / あ,"1" / い,2 — a quoted 1 that a fresh write would not quote.
  const file = new Uint8Array([0x96, 0xbc, 0x91, 0x4f, 0x2c, 0x92, 0x6c, 0x0d, 0x0a, 0x82, 0xa0, 0x2c, 0x22, 0x31, 0x22, 0x0d, 0x0a, 0x82, 0xa2, 0x2c, 0x32, 0x0d, 0x0a]);
  const doc = CsvDocument.open(file, "s.csv");
  assert.equal(doc.enc.name, "shift-jis");
  assert.equal(doc.copyTsv(new Uint32Array([0, 1, 2, 3]), new Uint32Array([0, 2])), "名前\t値\r\nい\t2\r\n");

  assert.deepEqual(doc.pasteTsv(1, 0, '"東\r\n京"\t1\tdropped\r\n大阪\r\n次\r\n'), { rows: 3, width: 3, changed: 2 });
  assert.deepEqual([doc.get(1, 0), doc.get(1, 1), doc.get(2, 0), doc.rows], ["東\r\n京", "1", "大阪", 3]);
  assert.equal(doc.editCount, 2, "the unchanged cell is not written");
  assert.equal(doc.clearBlock(0, 9, 1, 9, true), 3);
  assert.ok(doc.undo());
  assert.ok(doc.undo(), "the paste is one step");
  assert.deepEqual(doc.u8, file);
  assert.equal(doc.dirty, false);
  doc.dispose();
});
