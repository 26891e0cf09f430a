// A column filter over a 100 MB document in Node: one "contains" condition
// on one column, evaluated by the WebAssembly core in one call (the rows it
// rejects come back as a bitmap), against decoding the whole file once with
// the platform's TextDecoder, in the same run. Below 1 means the filter costs
// less than reading the file's text once.
//   filter_100mb_vs_textdecoder: filter time / TextDecoder time
//   filter_100mb_rejected_share: the share of rows the condition rejects
import { loadCore } from "../page/document/core";
import { CsvDocument } from "../page/document/document";
import { sampleCsv } from "./sample-csv";
import { bestSeconds } from "./timing";

const bytes = new TextEncoder().encode(sampleCsv(100 << 20));
await loadCore();
const doc = CsvDocument.open(bytes, "sample.csv");
// Column D holds "abc" in some rows, in others "東京都", numbers or other words.
const conditions = [{ col: 3, op: "contains", value: "AB" }];
let rejected = 0;
const filterSeconds = bestSeconds(() => {
  const bits = doc.filterRows(conditions, 1);
  rejected = 0;
  for (const w of bits) if (w) for (let x = w; x; x &= x - 1) rejected++;
}, 5);
const decoder = new TextDecoder("utf-8");
let chars = 0;
const decodeSeconds = bestSeconds(() => {
  chars = decoder.decode(bytes).length;
}, 5);
const rows = doc.rows;
doc.dispose();
if (chars === 0) throw new Error("nothing decoded");
console.log(`filter_100mb_vs_textdecoder: ${(filterSeconds / decodeSeconds).toFixed(3)}`);
console.log(`filter_100mb_rejected_share: ${(rejected / rows).toFixed(3)}`);
