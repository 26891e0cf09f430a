// The data tools in the WebAssembly core, as the page calls them, each
// against a baseline measured in the same run:
//   filter_numeric_100mb_vs_textdecoder: a "≧" condition (the numeric sort's
//     reading) on one column of the 100 MB sample / TextDecoder decoding
//     the whole file once
//   filter_value_list_10m_rows_vs_textdecoder: the 1,000 most frequent
//     values of one column of a 10,000,000-row file with their counts (what
//     the filter dialog's list shows) / TextDecoder decoding that file once
//   column_stats_100mb_vs_textdecoder: every figure of the statistics panel
//     for one column of the 100 MB sample, gathered in the panel's pieces /
//     TextDecoder decoding the file once
//   dedupe_1m_rows_vs_sort: listing and removing the duplicate rows of a
//     1,000,000-row document (every column the key) / the core's sort of the
//     same rows by one column
// Lower is better.
import { loadCore } from "../page/document/core";
import { CsvDocument } from "../page/document/document";
import { best, report } from "./common";
import { sampleCsv } from "./sample-csv";

await loadCore();
let sink = 0;

{
  const bytes = new TextEncoder().encode(sampleCsv(100 << 20));
  const doc = CsvDocument.open(bytes, "sample.csv");
  const decoder = new TextDecoder("utf-8");
  const tDecode = best(() => (sink += decoder.decode(bytes).length), 5);
  // Column F holds numbers ("12345", "3.14159", "2024-06-01") among words.
  let kept = 0;
  const tNumeric = best(() => {
    const bits = doc.filterRows([{ col: 5, op: "ge", value: "100" }], 1);
    kept = 0;
    for (const w of bits) kept += 32 - popcount(w);
  }, 5);
  if (kept === 0) throw new Error("filter_numeric: no row kept");
  report("filter_numeric_100mb_vs_textdecoder", tNumeric / tDecode);
  let distinct = 0;
  const tStats = best(() => {
    const run = doc.stats.begin(5);
    try {
      for (let r = 1; r < doc.rows; r += 250_000) run.add(r, Math.min(doc.rows, r + 250_000));
      const s = run.summary(10, 20);
      distinct = s.distinct;
      if (s.numbers === 0 || s.histogram.length !== 20) throw new Error("column_stats: no numbers");
    } finally {
      run.close();
    }
  }, 5);
  if (distinct < 8) throw new Error(`column_stats: ${distinct} distinct values`);
  report("column_stats_100mb_vs_textdecoder", tStats / tDecode);
  doc.dispose();
}

{
  // Ten million short rows: an id, a code with a few thousand values, a word.
  const parts: string[] = [];
  for (let r = 0; r < 10_000_000; r++) parts.push(`${r},C${(r * 7919) % 5003},${r % 3 ? "東京" : "大阪"}\n`);
  const bytes = new TextEncoder().encode(parts.join(""));
  parts.length = 0;
  const doc = CsvDocument.open(bytes, "rows.csv");
  const decoder = new TextDecoder("utf-8");
  const tDecode = best(() => (sink += decoder.decode(bytes).length), 5);
  let listed = 0;
  const tList = best(() => {
    const run = doc.stats.begin(1);
    try {
      run.add(0, doc.rows);
      listed = run.summary(1000, 0).topTexts.length;
    } finally {
      run.close();
    }
  }, 3);
  if (listed !== 1000) throw new Error(`filter_value_list: ${listed} values`);
  report("filter_value_list_10m_rows_vs_textdecoder", tList / tDecode);
  doc.dispose();
}

{
  // A million rows of which about a third repeat an earlier one.
  const parts: string[] = ["id,名前,値\r\n"];
  for (let r = 1; r < 1_000_000; r++) {
    const k = r % 3 === 0 ? (r * 7) % r : r;
    parts.push(`${k},項目${k % 977},${(k * 37) % 10007}\r\n`);
  }
  const bytes = new TextEncoder().encode(parts.join(""));
  let tSort = Infinity;
  let tDedupe = Infinity;
  let removed = 0;
  for (let round = 0; round < 5; round++) {
    const a = CsvDocument.open(bytes, "a.csv");
    let t0 = process.hrtime.bigint();
    a.sortRows(2, { numeric: true, skipRows: 1 });
    tSort = Math.min(tSort, Number(process.hrtime.bigint() - t0) / 1e9);
    a.dispose();
    const b = CsvDocument.open(bytes, "b.csv");
    t0 = process.hrtime.bigint();
    const rows = b.dedupe.list([], 1);
    b.dedupe.remove(rows);
    tDedupe = Math.min(tDedupe, Number(process.hrtime.bigint() - t0) / 1e9);
    removed = rows.length;
    b.dispose();
  }
  if (removed < 100_000) throw new Error(`dedupe: ${removed} rows removed`);
  report("dedupe_1m_rows_vs_sort", tDedupe / tSort);
}

function popcount(w: number): number {
  let n = 0;
  for (let x = w; x; x &= x - 1) n++;
  return n;
}
if (sink < 0) console.log(sink);
