// Documents whose memory lies past 2 GiB of WebAssembly memory, where
// addresses no longer fit a signed 32-bit number. In its own file, so that
// it runs in a fresh process whose low memory is still small.
import { test } from "node:test";
import assert from "node:assert/strict";
import { coreNow, loadCore } from "./core";
import { CsvDocument } from "./document";

const utf8 = (s: string) => new TextEncoder().encode(s);

test("a document placed past 2 GiB reads, edits, saves and shows its cells as they are", async () => {
  await loadCore();
  const core = coreNow();
  // Untouched memory costs only address space: large blocks until one lies
  // past 2 GiB, then small ones until low memory has no room left for what
  // follows (its cells are larger than these).
  const held: number[] = [];
  const fill = (size: number) => {
    do held.push(core.allocBytes(size));
    while (held[held.length - 1]! !== 0 && held[held.length - 1]! < 2 ** 31);
    assert.notEqual(held[held.length - 1], 0, "room for the filler");
  };
  fill(256 * 2 ** 20);
  fill(4 * 2 ** 20);
  try {
    const long = "あ".repeat(3 * 2 ** 20);
    const doc = CsvDocument.open(utf8(`名前,値\r\n${long},"い""う"\r\n`), "high.csv");
    // The long cell's text goes through memory past 2 GiB, and so do the short ones read after it.
    assert.ok(doc.get(1, 0) === long, "the long cell reads as it is");
    assert.deepEqual([doc.get(0, 0), doc.get(0, 1), doc.get(1, 1)], ["名前", "値", 'い"う']);
    assert.equal(doc.getPrefix(1, 0, 3), "あああ");
    doc.set(0, 1, "数");
    const out = doc.prepareSave();
    assert.deepEqual(out.verify().ng, []);
    assert.equal(new TextDecoder().decode(out.view(0, 12)), "名前,数\r\n");
    assert.equal(out.markSaved(), true);
    out.dispose();
    assert.deepEqual([doc.dirty, doc.get(0, 1)], [false, "数"]);
    doc.dispose();
  } finally {
    for (const address of held) core.freeBytes(address);
  }
});
