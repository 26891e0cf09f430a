// Structural edits and merge through the page's document and the WebAssembly core.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "./core";
import { CsvDocument } from "./document";
import type { GridSource } from "../grid/source";

const utf8 = (s: string) => new TextEncoder().encode(s);
const text = (b: Uint8Array) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(b);

async function open(data: string | Uint8Array, manual: string | null = null): Promise<CsvDocument> {
  await loadCore();
  return CsvDocument.open(typeof data === "string" ? utf8(data) : data, "t.csv", manual);
}

const column = (doc: CsvDocument, c: number) => Array.from({ length: doc.rows }, (_, r) => doc.get(r, c));

test("row and column edits write their bytes and undo to the exact original", async () => {
  const cases: [string, string, (d: CsvDocument) => unknown, string][] = [
    ["insertRows", "a,b\r\nc,d\r\n", (d) => d.insertRows(0, 2), ",\r\n,\r\na,b\r\nc,d\r\n"],
    ["deleteRows", "a\nb\n", (d) => d.deleteRows(1, 1), "a\n"],
    ["insertCols", "a,b\nc\n", (d) => d.insertCols(1, 1), "a,,b\nc,\n"],
    ["deleteCols", "a,b\nc\n", (d) => d.deleteCols(0, 1), "b\n\n"],
    ["sortRows", "h\r\nb\na\r\nc", (d) => d.sortRows(0, { skipRows: 1 }), "h\r\na\r\nb\r\nc"],
    ["moveCols", "a,b,c,d,e\r\nA,B,C", (d) => d.moveCols(1, 1, 3), "a,c,d,b,e\r\nA,C,B"],
  ];
  for (const [name, before, edit, after] of cases) {
    const doc = await open(before);
    edit(doc);
    assert.equal(text(doc.u8), after, name);
    assert.equal(doc.structDirty, true, name);
    assert.equal(doc.undo(), true, name);
    assert.deepEqual(doc.u8, utf8(before), name);
    assert.equal(doc.dirty, false, name);
    doc.dispose();
  }
});

test("sortRows takes its options, reads numbers in the core and answers with the rows sorted", async () => {
  const doc = await open("h\n10\n9\nx\n\n-1e1\n");
  assert.equal(doc.sortRows(0, { numeric: true, skipRows: 1 }), 5);
  assert.deepEqual(column(doc, 0), ["h", "-1e1", "9", "10", "x", ""]);
  assert.equal(doc.sortRows(0, { numeric: true, skipRows: 1 }), 0);
  assert.equal(doc.sortRows(0, { desc: true, numeric: true, skipRows: 1 }), 5);
  assert.deepEqual(column(doc, 0), ["h", "x", "", "10", "9", "-1e1"]);
  assert.equal(doc.sortRows(0), 6);
  assert.deepEqual(column(doc, 0), ["", "-1e1", "10", "9", "h", "x"]);
  assert.equal(doc.moveCols(0, 1, 0), false);
  doc.dispose();
});

test("a dirty cell follows its row through a sort and comes back with undo", async () => {
  const doc = await open("b,1\na,2\n");
  doc.set(0, 1, "edited");
  doc.sortRows(0);
  assert.deepEqual([...doc.dirtyCells], ["1,1"]);
  assert.equal(doc.get(1, 1), "edited");
  doc.undo();
  assert.deepEqual([...doc.dirtyCells], ["0,1"]);
  doc.dispose();
});

test("mergeCsv appends the other file's rows; mergeProblem and failures carry the exact texts", async () => {
  const doc = await open("a,b\r\nc,d");
  const other = await open("\uFEFFx,y\n1,2\n3,4\n");
  assert.equal(doc.mergeProblem(other), null);
  assert.equal(doc.mergeCsv(other), 2);
  assert.equal(text(doc.u8), "a,b\r\nc,d\r\n1,2\r\n3,4\r\n");
  assert.equal(doc.undo(), true);
  assert.equal(text(doc.u8), "a,b\r\nc,d");
  assert.equal(doc.mergeCsv(other, 0), 3);
  assert.equal(doc.mergeCsv(other, 99), 0);
  assert.equal(text(other.u8), "\uFEFFx,y\n1,2\n3,4\n");

  const three = await open("a,b,c\n");
  const problem = "列数が一致しません（このファイル: 2列 / 追加側: 3列）";
  assert.equal(doc.mergeProblem(three), problem);
  assert.throws(() => doc.mergeCsv(three), { message: problem });
  const sjis = await open(new Uint8Array([0x82, 0xa0, 0x2c, 0x62, 0x0a]));
  assert.equal(sjis.mergeProblem(other), "エンコーディングが違います（このファイル: Shift_JIS(推定) / 追加側: UTF-8 BOM）");
  for (const d of [doc, other, three, sjis]) d.dispose();
});

test("the document serves as the grid's source for its structural operations", async () => {
  const doc = await open("b\na\n");
  const source: GridSource = doc;
  source.insertRows!(0, 1);
  source.sortRows!(0, { desc: false, numeric: false, skipRows: 1 });
  assert.equal(text(doc.u8), "\na\nb\n");
  doc.dispose();
});
