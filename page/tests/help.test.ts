// The help manual as built: four A4 pages, titled with the product name and
// ヘルプ, with its sections in order (read back with poppler's tools).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

const pdf = "build/page/help.pdf";

test("the manual: four A4 pages, its title and its sections in order", () => {
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  assert.match(info, /^Pages:\s+4$/m);
  assert.match(info, /^Page size:.*\(A4\)$/m);
  const title = /^Title:\s+(.*)$/m.exec(info)?.[1] ?? "";
  assert.ok(title.includes("Quorvantile") && title.includes("ヘルプ"), title);

  const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
  const headings = [
    "このエディタの約束", "ファイルを開く", "基本のキー", "セルの編集", "選択とコピー", "右クリックメニュー",
    "列幅と表示", "保存", "検索と置換", "データの整理", "マージ", "ステータスバー", "その他のメニュー設定",
  ];
  const lines = text.split("\n").map((l) => l.trim());
  let at = -1;
  for (const h of headings) {
    const found = lines.indexOf(h, at + 1);
    assert.ok(found > at, `${h} after the section before it`);
    at = found;
  }
  assert.ok(lines.slice(at).some((l) => l.includes("?") && l.includes("ボタン")), "it ends pointing to the help button");
  // Every shortcut the page answers is listed.
  for (const keys of ["Ctrl + S", "Ctrl + Shift + S", "Ctrl + O", "Ctrl + N", "Ctrl + D"]) assert.ok(text.includes(keys), keys);
});
