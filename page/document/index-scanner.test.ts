// The WebAssembly build indexes with its own SIMD128 scanner, which the native
// tests never run: check it against the reference reader on inputs that put
// quote trouble on and across its 64-byte blocks, and on random ones.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadCore } from "./core";

test("the SIMD128 scanner agrees with the reference reader", async () => {
  const core = await loadCore();
  const patterns = [
    "\r\n", "\r", "\n", ",", ",\n", '"a"', '"a"b', '"a"b"c"', '""', '""""', '"a""', 'a"b',
    '"unclosed,\n', '"\r\n"', '","', '"a"\r\n"b"', 'x""y', '"a"""b', '""",', ',"', "\r\r\n\n",
  ];
  const inputs: string[] = [];
  for (const pattern of patterns) {
    for (let pad = 0; pad < 140; ++pad) {
      const s = Array.from({ length: pad }, (_, i) => (i % 9 === 7 ? "," : "x")).join("") + pattern;
      inputs.push(s, s + 'tail,"q",z', '"' + s);
    }
  }
  let seed = 7;
  const rand = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8;
  const alphabet = ["a", "b", ",", ",", '"', '"', "\r", "\n", " ", "あ"];
  for (let i = 0; i < 3000; ++i) {
    inputs.push(Array.from({ length: rand() % 300 }, () => alphabet[rand() % alphabet.length]).join(""));
  }
  const encoder = new TextEncoder();
  // The same inputs with their commas as tabs, semicolons or pipes, indexed with that delimiter.
  for (const delim of [",", "\t", ";", "|"]) {
    const failing = inputs.filter(
      (s) => !core.indexMatchesReference(encoder.encode(s.replaceAll(",", delim)), delim.charCodeAt(0)),
    );
    assert.deepEqual(failing.slice(0, 5), [], `delimiter ${JSON.stringify(delim)}`);
  }
  // Shift_JIS bytes split by a pipe or a caret, which can be a character's
  // second byte (ポ is 83 7C, タ 83 5E; 85 7C makes no character): 0x100 asks
  // for Shift_JIS.
  const sjisAlphabet = [[0x83], [0x7c], [0x7c], [0x5e], [0x89], [0x89], [0xe0], [0x85], [0x61], [0x22], [0x0d], [0x0a], [0xb1]];
  const sjisInputs: Uint8Array[] = [];
  for (let pad = 0; pad < 140; ++pad) {
    sjisInputs.push(Uint8Array.from([...Array(pad).fill(0x78), 0x83, 0x7c, 0x7c, 0x83, 0x5e, 0x5e, 0x22, 0x83, 0x7c, 0x22]));
  }
  for (let i = 0; i < 2000; ++i) {
    sjisInputs.push(Uint8Array.from(Array.from({ length: rand() % 300 }, () => sjisAlphabet[rand() % sjisAlphabet.length]).flat()));
  }
  for (const delim of ["|", "^"]) {
    const failing = sjisInputs.filter((b) => !core.indexMatchesReference(b, 0x100 | delim.charCodeAt(0)));
    assert.deepEqual(failing.slice(0, 5), [], `Shift_JIS, delimiter ${JSON.stringify(delim)}`);
  }
});
