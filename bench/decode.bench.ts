// Our WebAssembly decoders against the platform's TextDecoder, in the same
// run: bulk Shift_JIS and EUC-JP text (mecab-ipadic's dictionary, real
// Japanese CSV), and one screen of 1,000 short cells.
//   decode_*_vs_textdecoder: our throughput / the platform's (higher is better)
//   decode_screen_*_cost_vs_textdecoder: our time / the platform's (lower is better)
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { loadCore } from "../page/document/core";
import { makeDecoder, makeEncoder } from "../page/document/encoding";
import { bestSeconds as best } from "./timing";

const dictionary = "/usr/share/mecab/dic/ipadic";

function ipadicEucJp(limit: number): Uint8Array {
  const parts: Buffer[] = [];
  let size = 0;
  for (const name of readdirSync(dictionary).filter((n) => n.endsWith(".csv")).sort()) {
    if (size >= limit) break;
    const data = readFileSync(join(dictionary, name));
    parts.push(data);
    size += data.length;
  }
  return new Uint8Array(Buffer.concat(parts).subarray(0, limit));
}

function report(name: string, value: number): void {
  console.log(`${name}: ${value.toFixed(3)}`);
}

// The first `count` fields of a CSV buffer, as one buffer and their end offsets.
function screenCells(csv: Uint8Array, count: number): { bytes: Uint8Array; ends: Uint32Array } {
  const ends = new Uint32Array(count);
  const bytes: number[] = [];
  let k = 0;
  for (let i = 0; i < csv.length && k < count; ++i) {
    const b = csv[i]!;
    if (b === 0x2c || b === 0x0a) ends[k++] = bytes.length;
    else if (b !== 0x0d) bytes.push(b);
  }
  return { bytes: new Uint8Array(bytes), ends };
}

const core = await loadCore();
const euc = ipadicEucJp(16 << 20);
const eucText = makeDecoder(core, "euc-jp").decode(euc);
const sjis = makeEncoder(core, "shift-jis").encode(eucText);

let sink = 0;
for (const [name, label, platformLabel, bytes] of [
  ["decode_sjis_vs_textdecoder", "shift-jis", "shift_jis", sjis],
  ["decode_eucjp_vs_textdecoder", "euc-jp", "euc-jp", euc],
] as const) {
  const ours = makeDecoder(core, label);
  const platform = new TextDecoder(platformLabel);
  if (ours.decode(bytes) !== platform.decode(bytes)) console.log(`${name}: texts differ`);
  const tOurs = best(() => (sink += ours.decode(bytes).length));
  const tPlatform = best(() => (sink += platform.decode(bytes).length));
  report(name, tPlatform / tOurs);
  report(name.replace("_vs_textdecoder", "_wasm_mb_per_s"), bytes.length / tOurs / 1e6);
}

// One screen: 1,000 short cells, each decoded by itself.
const { bytes, ends } = screenCells(sjis, 1000);
const ours = makeDecoder(core, "shift-jis");
const platform = new TextDecoder("shift_jis");
const reps = 200;
const perCall = () => {
  let start = 0;
  for (const end of ends) {
    sink += ours.decode(bytes.subarray(start, end)).length;
    start = end;
  }
};
const platformCells = () => {
  let start = 0;
  for (const end of ends) {
    sink += platform.decode(bytes.subarray(start, end)).length;
    start = end;
  }
};
const tBatch = best(() => {
  for (let r = 0; r < reps; ++r) sink += ours.decodeCells(bytes, ends).length;
});
const tPerCall = best(() => {
  for (let r = 0; r < reps; ++r) perCall();
});
const tPlatform = best(() => {
  for (let r = 0; r < reps; ++r) platformCells();
});
report("decode_screen_1000_cells_batch_cost_vs_textdecoder", tBatch / tPlatform);
report("decode_screen_1000_cells_per_call_cost_vs_textdecoder", tPerCall / tPlatform);
report("decode_screen_1000_cells_batch_us", (tBatch / reps) * 1e6);
if (sink < 0) console.log(sink);
