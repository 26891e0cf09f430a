// The recovery journal's cost on the largest edit the grid makes in one
// call: a block of 100,000 rows by 10 columns (a million cells) pasted into
// a Shift_JIS document through the WebAssembly core, with the journal on
// (the paste recorded, then its record taken for the host, as the page does
// a moment later) against the same paste with no journal, in the same run.
//   journal_paste_1m_cells_overhead: the extra time over the paste alone (goal ≤ 0.1)
//   journal_bytes_per_pasted_byte: the journal's bytes for that paste over
//     the pasted text's bytes in UTF-8 (goal ≤ 1.5)
import { readFileSync } from "node:fs";
import { loadCore } from "../page/document/core";
import { CsvDocument } from "../page/document/document";
import { makeEncoder } from "../page/document/encoding";

const ROWS = 100_000;
const COLS = 10;

function seconds(work: () => void): number {
  const t0 = process.hrtime.bigint();
  work();
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

function words(): string[] {
  const nouns = new TextDecoder("euc-jp").decode(readFileSync("/usr/share/mecab/dic/ipadic/Noun.csv"));
  return nouns
    .split("\n", 20_000)
    .map((line) => line.slice(0, line.indexOf(",")))
    .filter((w) => w.length > 0);
}

function rows(pool: string[], shift: number): string[][] {
  const out: string[][] = [];
  for (let r = 0; r < ROWS; r++) {
    const row: string[] = [];
    for (let c = 0; c < COLS; c++) row.push(pool[((r * COLS + c) * 7 + shift) % pool.length] as string);
    out.push(row);
  }
  return out;
}

const core = await loadCore();
const pool = words();
const header = Array.from({ length: COLS }, (_, c) => `列${c}`).join(",");
const file = makeEncoder(core, "shift-jis").encode([header, ...rows(pool, 0).map((r) => r.join(","))].join("\r\n") + "\r\n");
const text = rows(pool, 3).map((r) => r.join("\t")).join("\r\n") + "\r\n";
const textBytes = new TextEncoder().encode(text).length;

const plain = CsvDocument.open(file, "a.csv");
const journaled = CsvDocument.open(file, "a.csv");
journaled.journal.start();
// The binding once, as the page's first take after opening gives it.
journaled.journal.take("/d/a.csv", "stamp", "");

let tPlain = Infinity;
let tJournal = Infinity;
let pasteBytes = 0;
for (let i = 0; i < 5; i++) {
  const changed: [number, number] = [0, 0];
  tPlain = Math.min(tPlain, seconds(() => (changed[0] = plain.pasteTsv(1, 0, text).changed)));
  let taken = 0;
  tJournal = Math.min(
    tJournal,
    seconds(() => {
      changed[1] = journaled.pasteTsv(1, 0, text).changed;
      taken = journaled.journal.take("/d/a.csv", "stamp", "")?.bytes.length ?? 0;
    }),
  );
  if (changed[0] !== changed[1] || changed[0] < 0.9 * ROWS * COLS) throw new Error(`the paste wrote ${changed} cells`);
  if (taken <= textBytes / 2) throw new Error(`the journal took ${taken} bytes for ${textBytes} pasted`);
  pasteBytes = taken;
  plain.undo();
  journaled.undo();
  journaled.journal.take("/d/a.csv", "stamp", "");
}
if (plain.dirty || journaled.dirty) throw new Error("the paste was not undone");
console.log(`journal_paste_1m_cells_overhead: ${(tJournal / tPlain - 1).toFixed(3)}`);
console.log(`journal_bytes_per_pasted_byte: ${(pasteBytes / textBytes).toFixed(3)}`);
console.log(`journal_paste_1m_cells_ms: ${(tPlain * 1000).toFixed(1)}`);
plain.dispose();
journaled.dispose();
