// The core's find and replace against the JavaScript engine: its case
// mappings code point by code point, its listing against a plain get loop,
// its literal replacement against a case-insensitive pattern.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { coreNow, loadCore } from "./core";
import { CsvDocument } from "./document";

// Code points the Unicode data the tables come from assigns; the engine may
// know a newer version, whose new characters (and mappings to them) the
// tables cannot have.
function assignedCodePoints(): Set<number> {
  const assigned = new Set<number>();
  let first = -1;
  for (const line of readFileSync("/usr/share/unicode/UnicodeData.txt", "utf8").split("\n")) {
    const [hex, name] = line.split(";");
    if (!hex || !name) continue;
    const cp = parseInt(hex, 16);
    if (name.endsWith(", First>")) first = cp;
    else if (name.endsWith(", Last>")) for (let k = first; k <= cp; k++) assigned.add(k);
    else assigned.add(cp);
  }
  return assigned;
}

const isSurrogate = (cp: number) => cp >= 0xd800 && cp <= 0xdfff;

test("the core's lower and upper case agree with the engine's for every code point", async () => {
  await loadCore();
  const core = coreNow();
  const assigned = assignedCodePoints();
  const known = (s: string) => [...s].every((ch) => assigned.has(ch.codePointAt(0)!));
  const lowerDiffs: string[] = [];
  for (let cp = 0; cp < 0x110000; cp++) {
    if (isSurrogate(cp)) continue;
    const ch = String.fromCodePoint(cp);
    const want = ch.toLowerCase();
    if (core.caseLower(ch) !== want && assigned.has(cp) && known(want)) lowerDiffs.push(cp.toString(16));
  }
  assert.deepEqual(lowerDiffs, []);
  // Whole strings: the final sigma depends on the letters around it.
  for (const s of ["ΟΔΟΣ", "ΟΔΟΣ.", "Σ", "AΣ'B", "ΑΣ\u0301 x", "İSTANBUL", "ǅ", "ÀÉÎ ABC"]) {
    assert.equal(core.caseLower(s), s.toLowerCase(), s);
  }

  // The upper-case form compared by replace, one code unit at a time: the
  // engine's upper case when that is one code unit, never from non-ASCII into ASCII.
  const upperDiffs: string[] = [];
  for (let u = 0; u < 0x10000; u++) {
    if (isSurrogate(u)) continue;
    const up = String.fromCharCode(u).toUpperCase();
    let want = up.length === 1 ? up.charCodeAt(0) : u;
    if (u >= 0x80 && want < 0x80) want = u;
    if (core.caseUpperUnit(u) !== want && assigned.has(u) && known(up)) upperDiffs.push(u.toString(16));
  }
  assert.deepEqual(upperDiffs, []);
});

// A small random generator, seeded, so that a failure can be repeated.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = ["a", "B", "ab", "AB", "İ", "i̇", "ı", "I", "ß", "SS", "Σ", "σ", "ς", "東京", "とうきょう", "ＡＢ", "ａｂ", "ﾄｳｷｮｳ", ",", '"', "\n", " ", "x"];

// Cells of random pieces joined into CSV text, some quoted.
function randomCsv(next: () => number, rows: number): string {
  const lines: string[] = [];
  for (let r = 0; r < rows; r++) {
    const cells: string[] = [];
    const n = 1 + Math.floor(next() * 5);
    for (let c = 0; c < n; c++) {
      let text = "";
      for (let k = Math.floor(next() * 4); k > 0; k--) text += PIECES[Math.floor(next() * PIECES.length)];
      cells.push(/[",\n]/.test(text) || next() < 0.2 ? `"${text.replace(/"/g, '""')}"` : text);
    }
    lines.push(cells.join(","));
  }
  return lines.join("\r\n");
}

function plainList(doc: CsvDocument, query: string): number[] {
  const q = query.toLowerCase();
  const out: number[] = [];
  if (q === "") return out;
  for (let r = 0; r < doc.rows; r++) {
    for (let c = 0; c < doc.cols; c++) if (doc.get(r, c).toLowerCase().includes(q)) out.push(r, c);
  }
  return out;
}

const QUERIES = ["a", "AB", "i", "i̇", "İ", "ss", "σ", "ς", "Σ", "京", "とう", "ａＢ", "ｳ", '"', "\n", "\ufffd", "x,"];

test("the core lists the cells a plain get loop finds, on random documents", async () => {
  await loadCore();
  const next = random(16);
  const sjis = new Uint8Array([0x93, 0x8c, 0x8b, 0x9e, 0x82, 0x60, 0x82, 0x81]); // 東京Ａａ
  for (let round = 0; round < 30; round++) {
    let bytes = new TextEncoder().encode(randomCsv(next, 12));
    if (round % 3 === 1) {
      // Shift_JIS, with undecodable bytes (a lone lead byte, an unused one).
      const tail = [0x0d, 0x0a, 0x61, 0x81, 0x2c, 0xa0, 0x41, 0x2c, ...sjis];
      bytes = new Uint8Array([...sjis, 0x2c, 0x42, ...tail]);
    } else if (round % 3 === 2) {
      // UTF-8 with undecodable bytes inside cells.
      bytes = new Uint8Array([...bytes, 0x0d, 0x0a, 0x61, 0xc3, 0x2c, 0xff, 0x41, 0xe6, 0x9d]);
    }
    const doc = CsvDocument.open(bytes, "r.csv");
    try {
      // Some edited cells, inside rows and past short rows' ends.
      for (let k = 0; k < 4; k++) {
        const r = Math.floor(next() * doc.rows);
        const c = Math.floor(next() * doc.cols);
        doc.set(r, c, PIECES[Math.floor(next() * PIECES.length)]! + PIECES[Math.floor(next() * PIECES.length)]!);
      }
      for (const q of QUERIES) {
        assert.deepEqual([...doc.findCells(q)], plainList(doc, q), `round ${round}, query ${JSON.stringify(q)}`);
      }
    } finally {
      doc.dispose();
    }
  }
});

test("the core's literal replacement is that of a case-insensitive pattern of the escaped text", async () => {
  await loadCore();
  const core = coreNow();
  const next = random(7);
  const pieces = [...PIECES, ".", "*", "$&", "$1", "\\", "(", "[", "ſ", "K", "k", "\u212a", "ǅ", "ǆ", "Ǆ"];
  const pick = () => pieces[Math.floor(next() * pieces.length)]!;
  for (let k = 0; k < 3000; k++) {
    let text = "";
    for (let n = Math.floor(next() * 8); n > 0; n--) text += pick();
    const find = pick() + (next() < 0.5 ? pick() : "");
    const rep = pick();
    const pattern = new RegExp(find.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "gi");
    assert.equal(core.replaceLiteral(text, find, rep), text.replace(pattern, () => rep), JSON.stringify([text, find]));
  }
});

test("replacing in the listed cells of a document is one undo step and relists", async () => {
  await loadCore();
  const doc = CsvDocument.open(new TextEncoder().encode("ab,AB,x\r\n東京ab,b,aB\r\n"), "t.csv");
  const listed = doc.findCells("ab");
  assert.deepEqual([...listed], [0, 0, 0, 1, 1, 0, 1, 2]);
  const { written, matches } = doc.replaceCells(listed, "AB", "Ab");
  assert.equal(written, 4);
  assert.deepEqual([...matches], [...listed]);
  assert.equal(doc.get(1, 0), "東京Ab");
  // cells whose text stays the same are not written
  assert.equal(doc.replaceCells(doc.findCells("ab"), "ab", "Ab").written, 0);
  assert.ok(doc.undo());
  assert.equal(doc.dirty, false);
  assert.throws(() => doc.replaceCells(new Uint32Array([5, 0]), "a", "b"), RangeError);
  doc.dispose();
});

// The WebAssembly core's patterns (RE2) read as the platform's engine on
// patterns both know; a bad pattern is an error, look-ahead and back
// references among them, and a pattern that would run away in a backtracking
// engine takes no longer than any other.
test("patterns in the core: the engine's reading, group references, bad and runaway patterns", async () => {
  await loadCore();
  const texts = ["2024-01-31", "abc", "ABC", "東京都", "a.b", "x1y22z333", "", "aaa", "Tokyo Osaka", "\u212A", "-q"];
  const doc = CsvDocument.open(new TextEncoder().encode(texts.map((t) => `"${t}"`).join("\r\n") + "\r\n"), "p.csv");
  const patterns = ["\\d+", "^a", "c$", "[a-c]{2}", "東|阪", "\\bOsaka", "^$", "a*?b", "[x-z]\\d|ab", "\\.b", "k",
    "[K-L]", "\\+|q", "t{0,1}o", "b?c", "[^a]b", "\\p{L}{2}", "(?:a|b)+c", "^.{3}$"];
  for (const pattern of patterns) {
    for (const matchCase of [false, true]) {
      const re = new RegExp(pattern, matchCase ? "u" : "iu");
      const want: number[] = [];
      texts.forEach((t, r) => t !== "" && re.test(t) && want.push(r, 0));
      const got = doc.find.list(pattern, { regex: true, matchCase });
      assert.equal(got.error, "");
      assert.deepEqual([...got.cells], want, `${pattern} ${matchCase}`);
    }
  }
  const listed = doc.find.list("(\\d+)-(\\d+)-(\\d+)", { regex: true });
  const done = doc.find.replace(listed.cells, "(\\d+)-(\\d+)-(\\d+)", "$3.$2.$1 ($&)", { regex: true });
  assert.equal(done.written, 1);
  assert.equal(doc.get(0, 0), "31.01.2024 (2024-01-31)");
  for (const bad of ["(a", "[b", "x{2,1}", "*", "(\\w)\\1", "o(?=s)"]) {
    const r = doc.find.list(bad, { regex: true });
    assert.equal(r.cells.length, 0);
    assert.match(r.error, /^正規表現が正しくありません/, bad);
  }
  doc.dispose();

  const rows: string[] = [];
  for (let r = 0; r < 100_000; r++) rows.push(r % 1000 === 7 ? "aaaa" : "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
  const big = CsvDocument.open(new TextEncoder().encode(rows.join("\n")), "big.csv");
  const t0 = performance.now();
  const runaway = big.find.list("^(a+)+$", { regex: true });
  const seconds = (performance.now() - t0) / 1000;
  assert.equal(runaway.cells.length, 2 * 100);
  assert.equal(runaway.skipped, 0);
  assert.ok(seconds < 30, `${seconds} s`);
  big.dispose();
});
