// The WebAssembly indexer and CsvDocument.open in Node, against the native
// indexer and two JavaScript CSV parsers, all on the same 100 MB file in the
// same run. Prints ratios: above 1 means ours is faster.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import Papa from "papaparse";
import { inferSchema, initParser } from "udsv";
import { loadCore } from "../page/document/core";
import { CsvDocument, indexProbe } from "../page/document/document";
import { sampleCsv } from "./sample-csv";
import { bestSeconds } from "./timing";

const root = join(__dirname, "../../..");

function report(name: string, value: number): void {
  console.log(`${name}: ${value.toFixed(3)}`);
}

const text = sampleCsv(100 << 20);
const bytes = new TextEncoder().encode(text);
const file = join(root, "build/bench/sample-100mb.csv");
mkdirSync(join(root, "build/bench"), { recursive: true });
writeFileSync(file, bytes);

// The native indexer on the same file, timed by the native harness.
const nativeOut = execFileSync(join(root, "build/native/bench/qvbench"), ["index"], {
  env: { ...process.env, QV_INDEX_FILE: file },
  encoding: "utf8",
});
const nativeSeconds = Number(/index_native_seconds: ([0-9.]+)/.exec(nativeOut)?.[1]);
const nativeOneThreadSeconds = Number(/index_native_one_thread_seconds: ([0-9.]+)/.exec(nativeOut)?.[1]);

await loadCore();
const probe = indexProbe(bytes);
const wasmSeconds = bestSeconds(() => probe.run(), 7);
probe.dispose();
// WebAssembly here runs on one thread; natively a large body is indexed on
// two. The figure compares the same work on one core; the second line
// compares with the native indexer as it runs.
report("index_wasm_vs_native", nativeOneThreadSeconds / wasmSeconds);
report("index_wasm_vs_native_two_threads", nativeSeconds / wasmSeconds);

const openSeconds = bestSeconds(() => CsvDocument.open(bytes).dispose(), 5);
const parser = initParser(inferSchema(text));
const udsvSeconds = bestSeconds(() => parser.stringArrs(text), 3);
report("open_wasm_vs_udsv", udsvSeconds / openSeconds);
const papaSeconds = bestSeconds(() => Papa.parse(text), 2);
report("open_wasm_vs_papaparse", papaSeconds / openSeconds);

// Reading the cells of a screen (30 rows × 15 columns) through get, against
// decoding the same cells' bytes with the platform's TextDecoder: what a
// render costs per cell, against the least the page could do itself.
{
  const doc = CsvDocument.open(bytes);
  const windows: { r: number; c: number; start: number; end: number }[][] = [];
  for (let w = 0; w < 400; ++w) {
    const top = (w * 7919) % (doc.rows - 30);
    const cells = [];
    for (let r = top; r < top + 30; ++r) {
      for (let c = 0; c < 10; ++c) {
        const span = doc.cellSpan(r, c)!;
        cells.push({ r, c, start: span.cStart, end: span.cEnd });
      }
    }
    windows.push(cells);
  }
  const decoder = new TextDecoder("utf-8");
  let sink = 0;
  const getSeconds = bestSeconds(() => {
    for (const cells of windows) for (const { r, c } of cells) sink += doc.get(r, c).length;
  }, 5);
  const decodeSeconds = bestSeconds(() => {
    for (const cells of windows) for (const { start, end } of cells) sink += decoder.decode(bytes.subarray(start, end)).length;
  }, 5);
  doc.dispose();
  if (sink < 0) console.log(sink);
  report("get_vs_textdecoder", decodeSeconds / getSeconds);
}
