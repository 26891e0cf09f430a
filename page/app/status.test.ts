import { test } from "node:test";
import assert from "node:assert/strict";
import { filterText, openHint, quoteWarning, statusTexts, titleText, type StatusDocument } from "./status";

function doc(fields: Partial<StatusDocument>): StatusDocument {
  return {
    fileName: "", dirty: false, enc: { label: "UTF-8", bom: 0 }, idx: { eol: "none" }, editCount: 0,
    rows: 0, cols: 0, byteLength: 0, canUndo: () => false, canRedo: () => false, ...fields,
  };
}

test("the window title carries the dirty mark and the name as it is", () => {
  const cases: Array<[Partial<StatusDocument>, string]> = [
    [{}, "(未オープン) — Quorvantile"],
    [{ fileName: "untitled.csv" }, "untitled.csv — Quorvantile"],
    [{ fileName: "a&b<i>.csv", dirty: true }, "● a&b<i>.csv — Quorvantile"],
    [{ dirty: true }, "● (未オープン) — Quorvantile"],
  ];
  for (const [fields, title] of cases) assert.equal(titleText(doc(fields)), title);
});

test("status texts follow the document", () => {
  assert.deepEqual(statusTexts(doc({})), {
    enc: "UTF-8", delim: "—", eol: "—", bom: "BOM: なし", edits: "", dims: "0 × 0", size: "0 B",
  });
  assert.deepEqual(
    statusTexts(doc({
      enc: { label: "Shift_JIS(推定)", bom: 0 }, idx: { eol: "crlf" }, editCount: 3,
      rows: 10_000_000, cols: 20, byteLength: 1024, delimiter: { label: "セミコロン", guessed: true },
    })),
    { enc: "Shift_JIS(推定)", delim: "区切り: セミコロン(推定)", eol: "CRLF", bom: "BOM: なし", edits: "編集: 3セル", dims: "10000000 × 20", size: "1.0 KB" },
  );
  const eols: Array<[string, string]> = [["lf", "LF"], ["cr", "CR"], ["none", "—"]];
  for (const [eol, label] of eols) assert.equal(statusTexts(doc({ idx: { eol } })).eol, label);
  assert.equal(statusTexts(doc({ enc: { label: "UTF-8 BOM", bom: 3 } })).bom, "BOM: あり");
  assert.equal(statusTexts(doc({ byteLength: 1023 })).size, "1023 B");
  assert.deepEqual([filterText(0), filterText(2)], ["", "フィルタ: 2列"]);
  assert.equal(statusTexts(doc({ delimiter: { label: "タブ", guessed: false } })).delim, "区切り: タブ");
});

test("the hint on opening offers the likelier encoding, or warns of bytes that are not text", () => {
  const cases: Array<[StatusDocument["hints"], ReturnType<typeof openHint>]> = [
    [undefined, { text: "", reopen: null }],
    [{ reopenAs: "", binary: false }, { text: "", reopen: null }],
    [{ reopenAs: "euc-jp", binary: false },
      { text: "EUC-JP の可能性があります — ", reopen: { label: "euc-jp", button: "EUC-JP で開き直す" } }],
    [{ reopenAs: "iso-2022-jp", binary: false },
      { text: "ISO-2022-JP の可能性があります — ", reopen: { label: "iso-2022-jp", button: "ISO-2022-JP で開き直す" } }],
    [{ reopenAs: "", binary: true }, { text: "テキストファイルではない可能性があります", reopen: null }],
  ];
  for (const [hints, expected] of cases) assert.deepEqual(openHint(doc({ hints })), expected);
});

test("broken quoting is named with the row where the unclosed cell starts and the first stray cell", () => {
  const cases: Array<[StatusDocument["quoteFaults"], string]> = [
    [undefined, ""],
    [{ unclosed: null, firstStray: null, strayCount: 0 }, ""],
    [{ unclosed: [0, 0], firstStray: null, strayCount: 0 }, "引用符が閉じていません: 1行目から最後までが1つのセルです"],
    [
      { unclosed: [41, 2], firstStray: [3, 27], strayCount: 12 },
      "引用符が閉じていません: 42行目から最後までが1つのセルです　閉じた引用符の後に文字があるセル: 12個（最初はAB4）",
    ],
  ];
  for (const [quoteFaults, text] of cases) assert.equal(quoteWarning(doc({ quoteFaults })), text);
});
