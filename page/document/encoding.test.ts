import { test } from "node:test";
import assert from "node:assert/strict";
import { detectEncoding } from "./encoding";

test("detectEncoding through the WebAssembly core", async () => {
  const cases: [string, number[], string, number, string][] = [
    ["empty", [], "utf-8", 0, "UTF-8"],
    ["UTF-8 BOM", [0xef, 0xbb, 0xbf, 0x61], "utf-8", 3, "UTF-8 BOM"],
    ["UTF-16LE", [0xff, 0xfe, 0, 0], "utf-16le", 2, "UTF-16LE"],
    ["UTF-16BE", [0xfe, 0xff], "utf-16be", 2, "UTF-16BE"],
    ["Shift_JIS あ", [0x82, 0xa0], "shift-jis", 0, "Shift_JIS(推定)"],
    ["UTF-8 あ", [0xe3, 0x81, 0x82], "utf-8", 0, "UTF-8"],
    ["cut short", [0x61, 0xe3, 0x81], "shift-jis", 0, "Shift_JIS(推定)"],
  ];
  for (const [what, bytes, name, bom, label] of cases) {
    assert.deepEqual(await detectEncoding(new Uint8Array(bytes)), { name, bom, label }, what);
  }
});
