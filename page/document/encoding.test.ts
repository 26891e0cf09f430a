import { test } from "node:test";
import assert from "node:assert/strict";
import { detectEncoding, decoderFor, buildEncoder, bomBytes } from "./encoding";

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

// The plain reading of the UTF-8 rule, one sequence after another: ASCII, or
// a lead C2..DF, E0..EF, F0..F4 followed by 1, 2, 3 bytes 80..BF.
function utf8BySequences(b: number[]): boolean {
  for (let p = 0; p < b.length; ) {
    const lead = b[p]!;
    const cont = lead < 0x80 ? 0 : lead < 0xc2 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : -1;
    if (cont < 0 || p + cont >= b.length) return false;
    for (let k = 1; k <= cont; ++k) if ((b[p + k]! & 0xc0) !== 0x80) return false;
    p += cont + 1;
  }
  return true;
}

// The WebAssembly scan takes 64 bytes at a time: sequences across every
// position of its blocks, sometimes with one byte changed or the end cut.
test("the WebAssembly UTF-8 scan agrees with the sequence reading", async () => {
  let seed = 22;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) % 65536;
  };
  const odd = [0x80, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0x61];
  let accepted = 0;
  for (let round = 0; round < 6000; ++round) {
    const b: number[] = new Array(random() % 140).fill(0x78);
    const until = 40 + (random() % 100);
    while (b.length < until) {
      const kind = random() % 4;
      if (kind === 0) b.push(0x61 + (random() % 26));
      else b.push([0, 0xc2, 0xe3, 0xf0][kind]! + (kind === 3 ? random() % 5 : random() % 8));
      for (let k = 0; k < kind; ++k) b.push(0x80 + (random() % 64));
    }
    if (random() % 2) b[random() % b.length] = odd[random() % odd.length]!;
    if (random() % 4 === 0) b.length -= random() % 3;
    const expected = utf8BySequences(b);
    accepted += Number(expected);
    const { name } = await detectEncoding(new Uint8Array(b));
    assert.equal(name, expected ? "utf-8" : "shift-jis", `round ${round}: ${b.join(",")}`);
  }
  assert.ok(accepted > 600 && accepted < 5400, `accepted ${accepted}`);
});

test("decoding through the WebAssembly core keeps every code unit", async () => {
  const utf8 = await decoderFor("utf-8");
  const long = "x".repeat(40);
  const cases: [string, string, number[], string][] = [
    ["short text with NUL", "shift-jis", [0x82, 0xa0, 0, 0x41], "あ\0A"],
    ["lead byte left at the end", "shift-jis", [0x41, 0x82], "A\ufffd"],
    ["second BOM kept, long", "utf-8", [0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, ...Buffer.from(long)], "\ufeff" + long],
    ["NUL inside a long text", "utf-8", [...Buffer.from(long), 0, ...Buffer.from(long)], long + "\0" + long],
    ["surrogate pair", "utf-16be", [0xd8, 0x3d, 0xde, 0x00], "\u{1f600}"],
  ];
  for (const [what, label, bytes, text] of cases) {
    assert.equal((await decoderFor(label)).decode(new Uint8Array(bytes)), text, what);
  }
  // Cells are decoded each by itself: the 82 ending the first cell does not
  // take the A0 starting the second.
  const bytes = new Uint8Array([0x82, 0xa0, 0x82, 0xa0, ...Buffer.from(long), 0xe3, 0x81]);
  assert.deepEqual((await decoderFor("shift-jis")).decodeCells(bytes, new Uint32Array([3, 3, 4, 44])), [
    "あ\ufffd",
    "",
    "\ufffd",
    long,
  ]);
  assert.deepEqual(utf8.decodeCells(bytes, new Uint32Array([])), []);
  assert.throws(() => utf8.decodeCells(bytes, new Uint32Array([4, 2])), RangeError);
  assert.throws(() => utf8.decodeCells(bytes, new Uint32Array([bytes.length + 1])), RangeError);
  await assert.rejects(decoderFor("Shift_JIS"), RangeError);
});

test("encoders through the WebAssembly core", async () => {
  const sjis = await buildEncoder("shift-jis");
  const cases: [string, string, number[]][] = [
    ["shift-jis", "A\uff71\u2252\uffe2", [0x41, 0xb1, 0x87, 0x90, 0xfa, 0x54]],
    ["shift-jis", "¥\u{1f600}", [0x3f, 0x3f]],
    ["euc-jp", "あ\uff71", [0xa4, 0xa2, 0x8e, 0xb1]],
    ["iso-2022-jp", "あa,b", [0x3f, 0x61, 0x2c, 0x62]],
    ["utf-8", "a\ud800", [0x61, 0xef, 0xbf, 0xbd]],
  ];
  for (const [label, text, bytes] of cases) {
    assert.deepEqual([...(await buildEncoder(label)).encode(text)], bytes, `${label} ${text}`);
  }
  assert.equal(sjis.has("\u2252"), true);
  assert.equal(sjis.has("¥"), false);
  assert.equal(sjis.has("ab"), false);
  assert.equal(sjis.has(""), false);
  assert.equal(sjis.unrepresentableCount("aあ\u{1f600}¥"), 2);
  assert.equal((await buildEncoder("utf-8")).has("\u{1f600}"), true);

  // What the core hands back is the caller's own copy, not a view of its memory.
  const out = sjis.encode("あ");
  sjis.encode("x".repeat(1 << 22));
  assert.deepEqual([...out], [0x82, 0xa0]);
  assert.equal(out.buffer.byteLength, out.length);

  assert.deepEqual([...(await bomBytes("utf-16le"))], [0xff, 0xfe]);
  assert.deepEqual([...(await bomBytes("euc-jp"))], []);
});
