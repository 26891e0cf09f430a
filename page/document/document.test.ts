import { test } from "node:test";
import assert from "node:assert/strict";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { coreNow, loadCore } from "./core";
import { ByteReservation, CsvDocument, CsvOpenError, concatBytes } from "./document";

const utf8 = (s: string) => new TextEncoder().encode(s);
const bytes = (...values: number[]) => new Uint8Array(values);

async function open(data: Uint8Array | string, manual: string | null = null): Promise<CsvDocument> {
  await loadCore();
  return CsvDocument.open(typeof data === "string" ? utf8(data) : data, "t.csv", manual);
}

test("a document reads like the file it was opened from", async () => {
  const doc = await open("a,b\r\n\"x\"\"y\"z,\"\"\nshort\n");
  assert.equal(doc.rows, 3);
  assert.equal(doc.cols, 2);
  assert.equal(doc.off, 0);
  assert.deepEqual(doc.enc, { name: "utf-8", bom: 0, label: "UTF-8" });
  assert.equal(doc.fileName, "t.csv");
  assert.equal(doc.idx.eol, "crlf");
  assert.equal(doc.idx.delim, 0x2c);
  assert.equal(doc.idx.rows.length, 3);
  assert.deepEqual(doc.idx.rows.at(1), [
    { start: 5, end: 12, quoted: true, cStart: 6, cEnd: 10 },
    { start: 13, end: 15, quoted: true, cStart: 14, cEnd: 14 },
  ]);
  assert.equal(doc.idx.rows.at(3), undefined);
  assert.equal(doc.get(1, 0), 'x"y', "escaped quote undoubled, bytes after the quote not shown");
  assert.equal(doc.get(1, 1), "");
  assert.equal(doc.get(2, 1), "", "missing cell of a short row");
  assert.equal(doc.cellSpan(2, 1), null);
  assert.equal(doc.get(-1, 0), "", "no such cell");
  assert.equal(doc.rowStart(1), 5);
  assert.equal(doc.rowStart(9), doc.byteLength, "past the last row: the body length");
  assert.deepEqual(doc.eolBytes(), bytes(0x0d, 0x0a));
  doc.dispose();
});

test("bytes handed out are copies, and the length needs no copy", async () => {
  const file = utf8("a,b\n");
  const doc = await open(file);
  const first = doc.u8;
  assert.deepEqual(first, file);
  first[0] = 0x7a;
  assert.equal(doc.get(0, 0), "a", "changing a returned array changes nothing");
  assert.notEqual(doc.u8, doc.u8);
  assert.deepEqual(doc.origU8, file);
  assert.equal(doc.byteLength, 4);
  file[0] = 0x79;
  assert.equal(doc.get(0, 0), "a", "the document holds its own copy of what it was given");
  doc.dispose();
});

test("edits go into the overlay and leave the bytes alone", async () => {
  const doc = await open("a,b\nc\n");
  doc.set(0, 0, "a");
  assert.equal(doc.dirty, false, "setting the text a cell shows does nothing");
  doc.set(0, 0, "x\u{1F600}");
  doc.set(1, 1, "beyond the short row");
  assert.equal(doc.get(0, 0), "x\u{1F600}");
  assert.equal(doc.cellText(0, 0), "a");
  assert.equal(doc.get(1, 1), "beyond the short row");
  assert.deepEqual(doc.edits, new Map([["0,0", "x\u{1F600}"], ["1,1", "beyond the short row"]]));
  assert.deepEqual(doc.dirtyCells, new Set(["0,0", "1,1"]));
  assert.equal(doc.isDirty(0, 0), true);
  assert.equal(doc.isDirty(0, 1), false);
  assert.equal(doc.editCount, 2);
  assert.equal(doc.unrepresentableCount, 0, "UTF-8 writes everything");
  doc.set(0, 0, "a");
  doc.set(1, 1, "");
  assert.equal(doc.dirty, false, "back to the stored texts: clean again");
  assert.equal(doc.editCount, 0);
  doc.applySet(0, 1, "\ud800");
  assert.equal(doc.get(0, 1), "\ud800", "a lone surrogate survives the round trip");
  assert.equal(doc.structDirty, false);
  assert.deepEqual(doc.u8, utf8("a,b\nc\n"));
  doc.dispose();
});

test("field bytes and unrepresentable characters in Shift_JIS", async () => {
  const doc = await open(bytes(0x82, 0xa0, 0x2c, 0x62)); // あ,b
  assert.equal(doc.enc.label, "Shift_JIS(推定)");
  assert.equal(doc.get(0, 0), "あ");
  doc.set(0, 1, "\u00a5\u{1F600}");
  assert.equal(doc.unrepresentableCount, 2);
  assert.equal(doc.unrepresentable(0, 1), 2);
  assert.equal(doc.unrepresentable(0, 0), 0);
  const cases: [string, number[]][] = [
    ["a,b", [0x22, 0x61, 0x2c, 0x62, 0x22]],
    ['a"b', [0x22, 0x61, 0x22, 0x22, 0x62, 0x22]],
    ["a\nb", [0x22, 0x61, 0x0a, 0x62, 0x22]],
    ["", []],
    [" a", [0x20, 0x61]],
    ["\u00a5\u{1F600}", [0x3f, 0x3f]],
    ["あ", [0x82, 0xa0]],
  ];
  for (const [text, field] of cases) assert.deepEqual(doc.fieldBytes(text), new Uint8Array(field), text);
  doc.dispose();
});

test("a manual encoding keeps the byte-order mark; an unknown one is refused", async () => {
  const doc = await open(bytes(0xef, 0xbb, 0xbf, 0x82, 0xa0, 0x2c, 0x62), "shift-jis");
  assert.deepEqual(doc.enc, { name: "shift-jis", bom: 3, label: "shift-jis(手動)" });
  assert.equal(doc.off, 3);
  assert.equal(doc.cellSpan(0, 0)?.start, 0);
  assert.equal(doc.get(0, 0), "あ");
  doc.dispose();
  await assert.rejects(open("a", "latin-1"), (e: unknown) => e instanceof CsvOpenError && e.code === "unknown-encoding");
});

test("a disposed document gives its memory back and refuses further use", async () => {
  const core = await loadCore();
  const file = new Uint8Array(8 << 20).fill(0x61);
  for (let i = 0; i < file.length; i += 10) file[i] = 0x2c;
  const first = CsvDocument.open(file);
  first.dispose();
  const before = core.HEAPU8.length;
  for (let i = 0; i < 20; ++i) CsvDocument.open(file).dispose();
  assert.equal(core.HEAPU8.length, before, "twenty more open-and-dispose cycles did not grow memory");
  assert.throws(() => first.rows, /disposed/);
  first.dispose(); // twice is harmless
});

test("a document dropped without dispose is freed when collected", async () => {
  const core = await loadCore();
  setFlagsFromString("--expose-gc");
  const gc = runInNewContext("gc") as () => void;
  const file = new Uint8Array(8 << 20).fill(0x61);
  const openMany = () => {
    for (let i = 0; i < 10; ++i) CsvDocument.open(file); // dropped at once
  };
  const settle = async () => {
    for (let i = 0; i < 5; ++i) {
      gc();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  };
  openMany();
  await settle();
  const before = core.HEAPU8.length;
  openMany();
  await settle();
  openMany();
  assert.equal(core.HEAPU8.length, before, "the collected documents' memory was reused");
});

test("concatBytes joins arrays into a new one", () => {
  const a = bytes(1, 2);
  const joined = concatBytes([a, bytes(), bytes(3)]);
  assert.deepEqual(joined, bytes(1, 2, 3));
  joined[0] = 9;
  assert.equal(a[0], 1);
  assert.deepEqual(concatBytes([]), bytes());
});

test("a file read in pieces into a reservation: its first piece makes room for a large index, and it opens as read", async () => {
  await loadCore();
  // Fields of one byte: the index is larger than the file.
  const row = utf8("1,2,3,4,5,6,7,8\n");
  const size = 80 * 2 ** 20;
  const piece = 64 * 2 ** 20;
  const room = new ByteReservation(size);
  const fill = (from: number, to: number) => {
    const view = room.view(from, to - from);
    for (let at = 0; at < view.length; at += row.length) view.set(row, at);
  };
  fill(0, piece);
  const before = coreNow().HEAPU8.buffer.byteLength;
  room.growIndexRoom(piece);
  assert.ok(coreNow().HEAPU8.buffer.byteLength - before > 1.5 * size, "memory grown for the index");
  fill(piece, size); // the piece ends where a row does
  const doc = room.open("short.csv");
  assert.deepEqual([doc.rows, doc.cols], [size / row.length, 8]);
  assert.deepEqual([doc.get(0, 0), doc.get(doc.rows - 1, 7)], ["1", "8"]);
  doc.dispose();
});
