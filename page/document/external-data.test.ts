// Documents over data from outside the project: the csv-spectrum suite and
// the EUC-JP dictionaries of Debian's mecab-ipadic.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { loadCore } from "./core";
import { CsvDocument } from "./document";

// build/node/page/document/ → the repository.
const root = join(__dirname, "../../../..");

function cells(doc: CsvDocument): string[][] {
  const out: string[][] = [];
  for (let r = 0; r < doc.rows; ++r) {
    const row: string[] = [];
    for (let c = 0, n = doc.idx.rows.at(r)!.length; c < n; ++c) row.push(doc.get(r, c));
    out.push(row);
  }
  return out;
}

// Where the suite's JSON disagrees with its own CSV file: the JSON of
// location_coordinates is a single object whose phone number is not the one in
// the CSV. The CSV is what is read; the cell is checked against the CSV.
const spectrumErrata = [{ name: "location_coordinates", row: 1, col: 0, csv: "2095257564" }];

test("every csv-spectrum file reads as its JSON says", async () => {
  await loadCore();
  const dir = join(root, "node_modules/csv-spectrum");
  const names = readdirSync(join(dir, "csvs")).map((f) => f.replace(/\.csv$/, ""));
  assert.ok(names.length >= 12, "the suite is there");
  for (const name of names) {
    const json = JSON.parse(readFileSync(join(dir, "json", `${name}.json`), "utf8")) as unknown;
    const records = (Array.isArray(json) ? json : [json]) as Record<string, string>[];
    const header = Object.keys(records[0]!);
    const expected = [header, ...records.map((rec) => header.map((k) => rec[k]!))];
    for (const e of spectrumErrata.filter((x) => x.name === name)) expected[e.row]![e.col] = e.csv;
    const doc = CsvDocument.open(readFileSync(join(dir, "csvs", `${name}.csv`)), `${name}.csv`);
    assert.deepEqual(cells(doc), expected, name);
    assert.equal(doc.cols, header.length, name);
    doc.dispose();
  }
});

test("mecab-ipadic: EUC-JP by choice, and the same text in Shift_JIS by detection", async () => {
  await loadCore();
  const dir = "/usr/share/mecab/dic/ipadic";
  const files = readdirSync(dir).filter((f) => f.endsWith(".csv"));
  assert.ok(files.length > 20, "mecab-ipadic is installed");
  let total = 0;
  for (const file of files) {
    const eucBytes = readFileSync(join(dir, file));
    const sjisBytes = execFileSync("iconv", ["-f", "EUC-JP", "-t", "SHIFT_JIS", join(dir, file)], {
      maxBuffer: 64 << 20,
    });
    const euc = CsvDocument.open(eucBytes, file, "euc-jp");
    const sjis = CsvDocument.open(sjisBytes, file);
    assert.equal(euc.enc.label, "euc-jp(手動)");
    assert.equal(sjis.enc.label, "Shift_JIS(推定)", file);
    assert.equal(sjis.rows, euc.rows, file);
    assert.equal(sjis.cols, euc.cols, file);
    for (let r = 0; r < euc.rows; ++r) {
      for (let c = 0, n = euc.idx.rows.at(r)!.length; c < n; ++c) {
        const text = euc.get(r, c);
        if (text.includes("\ufffd")) assert.fail(`${file} ${r},${c}: U+FFFD in ${JSON.stringify(text)}`);
        if (sjis.get(r, c) !== text) assert.fail(`${file} ${r},${c}: ${JSON.stringify(sjis.get(r, c))} ≠ ${JSON.stringify(text)}`);
        ++total;
      }
    }
    euc.dispose();
    sjis.dispose();
  }
  assert.ok(total > 3_000_000, `${total} cells compared`);
});
