// Copying and pasting a block of 100,000 rows by 10 columns (a million cells)
// of a Shift_JIS document through the WebAssembly core, as the grid does it
// for the document (the runs of visible rows and columns, then one call),
// against the platform's TextDecoder decoding the bytes of the same cells
// (the rows' bytes in one call), in the same run. Lower is better:
//   copy_1m_cells_vs_textdecoder: the clipboard text of the block
//   paste_1m_cells_vs_textdecoder: that text pasted over other values, one undo step
//   undo_paste_1m_cells_vs_textdecoder: undoing that paste
import { readFileSync } from "node:fs";
import { loadCore } from "../page/document/core";
import { CsvDocument } from "../page/document/document";
import { makeEncoder } from "../page/document/encoding";
import { visibleRuns } from "../page/grid/clipboard";

const ROWS = 100_000;
const COLS = 10;

function report(name: string, value: number): void {
  console.log(`${name}: ${value.toFixed(3)}`);
}

function seconds(work: () => void): number {
  const t0 = process.hrtime.bigint();
  work();
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// Japanese words from mecab-ipadic's nouns (real Japanese CSV), a few
// numbers, and one value in fifty that the clipboard must quote.
function words(): string[] {
  const nouns = new TextDecoder("euc-jp").decode(readFileSync("/usr/share/mecab/dic/ipadic/Noun.csv"));
  return nouns
    .split("\n", 20_000)
    .map((line) => line.slice(0, line.indexOf(",")))
    .filter((w) => w.length > 0);
}

// A header row and ROWS rows of COLS values, CRLF, in Shift_JIS; `shift`
// picks other words for the same places.
function sjisFile(pool: string[], shift: number): Uint8Array {
  const lines = [Array.from({ length: COLS }, (_, c) => `列${c}`).join(",")];
  for (let r = 0; r < ROWS; r++) {
    const row: string[] = [];
    for (let c = 0; c < COLS; c++) {
      const k = (r * COLS + c) * 7 + shift;
      const w = pool[k % pool.length] as string;
      row.push(k % 50 === 0 ? `"${w} ""引用"""` : c === 3 ? String(k % 100_000) : w);
    }
    lines.push(row.join(","));
  }
  return makeEncoder(core, "shift-jis").encode(lines.join("\r\n") + "\r\n");
}

const core = await loadCore();
const pool = words();
const file = sjisFile(pool, 0);
const doc = CsvDocument.open(file, "a.csv");
const other = CsvDocument.open(sjisFile(pool, 3), "b.csv");
if (doc.enc.name !== "shift-jis" || doc.rows !== ROWS + 1 || doc.cols !== COLS) throw new Error("unexpected fixture");

// The block's rows are contiguous bytes: rows 1..ROWS.
const blockBytes = file.subarray(doc.rowStart(1), file.length);
const decoder = new TextDecoder("shift_jis");
const copyOf = (d: CsvDocument) =>
  d.copyTsv(
    visibleRuns(1, ROWS, () => 28),
    visibleRuns(0, COLS - 1, () => 110),
  );

let sink = 0;
const text = copyOf(other);
const rounds = 5;
let tDecode = Infinity;
let tCopy = Infinity;
let tPaste = Infinity;
let tUndo = Infinity;
for (let i = 0; i < rounds; i++) {
  tDecode = Math.min(tDecode, seconds(() => (sink += decoder.decode(blockBytes).length)));
  tCopy = Math.min(tCopy, seconds(() => (sink += copyOf(doc).length)));
  tPaste = Math.min(tPaste, seconds(() => (sink += doc.pasteTsv(1, 0, text).changed)));
  tUndo = Math.min(tUndo, seconds(() => doc.undo()));
}
if (doc.dirty || copyOf(doc) === text) throw new Error("the paste was not undone");
report("copy_1m_cells_vs_textdecoder", tCopy / tDecode);
report("paste_1m_cells_vs_textdecoder", tPaste / tDecode);
report("undo_paste_1m_cells_vs_textdecoder", tUndo / tDecode);
report("copy_paste_textdecoder_1m_cells_ms", tDecode * 1000);
doc.dispose();
other.dispose();
if (sink < 0) console.log(sink);
