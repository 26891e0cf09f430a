// Find and replace over a 100 MB Shift_JIS document (mecab-ipadic's
// dictionary, real Japanese CSV, repeated), in the WebAssembly core as the
// page calls it, against the platform's TextDecoder decoding the whole file
// once, in the same run:
//   find_all_100mb_vs_textdecoder: listing every cell that holds 名詞 (most
//     rows do: millions of matches) / decoding the file (lower is better)
//   replace_all_100k_cells_vs_textdecoder: replacing in 100,000 of those
//     cells as one history step / decoding the file (lower is better)
//   undo_replace_all_100k_cells_vs_textdecoder: undoing that step / decoding
//     the file (lower is better)
import { loadCore } from "../page/document/core";
import { CsvDocument } from "../page/document/document";
import { makeDecoder, makeEncoder } from "../page/document/encoding";
import { best, ipadicEucJp, report } from "./common";

const SIZE = 100 << 20;

// Whole lines of the text repeated up to `size` bytes once encoded.
function repeatedTo(sjis: Uint8Array, size: number): Uint8Array {
  const lastBreak = sjis.lastIndexOf(0x0a) + 1;
  const unit = sjis.subarray(0, lastBreak);
  const out = new Uint8Array(Math.floor(size / unit.length) * unit.length);
  for (let at = 0; at < out.length; at += unit.length) out.set(unit, at);
  return out;
}

const core = await loadCore();
const text = makeDecoder(core, "euc-jp").decode(ipadicEucJp());
const bytes = repeatedTo(makeEncoder(core, "shift-jis").encode(text), SIZE);
const doc = CsvDocument.open(bytes, "ipadic.csv");
const platform = new TextDecoder("shift_jis");
let sink = 0;

const tDecode = best(() => (sink += platform.decode(bytes).length), 5);
let listed: Uint32Array = new Uint32Array(0);
const tFind = best(() => (listed = doc.findCells("名詞")), 5);
report("find_all_100mb_vs_textdecoder", tFind / tDecode);
report("find_all_100mb_matches", listed.length / 2);

// Each round replaces in the same 100,000 cells and undoes it again.
const cells = listed.slice(0, 200_000);
let written = 0;
let tReplace = Infinity;
let tUndo = Infinity;
for (let round = 0; round < 5; ++round) {
  const t0 = process.hrtime.bigint();
  written = doc.replaceCells(cells, "名詞", "めいし").written;
  const t1 = process.hrtime.bigint();
  doc.undo();
  const t2 = process.hrtime.bigint();
  tReplace = Math.min(tReplace, Number(t1 - t0) / 1e9);
  tUndo = Math.min(tUndo, Number(t2 - t1) / 1e9);
}
if (written !== 100_000 || doc.dirty) console.log(`replace_all_100k_cells: ${written} cells written, dirty ${doc.dirty}`);
report("replace_all_100k_cells_vs_textdecoder", tReplace / tDecode);
report("undo_replace_all_100k_cells_vs_textdecoder", tUndo / tDecode);

// A pattern with a class and an alternation, through the core's matcher.
const PATTERN = "[0-9]+|名詞,(固有|副詞)";
const SIZE_REGEX = Number(process.env.QV_FIND_REGEX_MB ?? 100) << 20;
const regexDoc = SIZE_REGEX === SIZE ? doc : CsvDocument.open(bytes.subarray(0, SIZE_REGEX), "part.csv");
let regexListed = 0;
const tRegex = best(() => {
  const got = regexDoc.find.list(PATTERN, { regex: true });
  if (got.error || got.skipped) throw new Error(`find_regex: ${got.error} ${got.skipped} skipped`);
  regexListed = got.cells.length / 2;
}, 3);
report("find_regex_100mb_vs_textdecoder", (tRegex * (SIZE / SIZE_REGEX)) / tDecode);
report("find_regex_100mb_matches", regexListed);
if (sink < 0) console.log(sink);
doc.dispose();
