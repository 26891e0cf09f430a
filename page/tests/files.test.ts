// The file workflow in Chromium without the host: the page's file chooser,
// drops, downloads, exports, the questions and the encoding switch.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { servedChromium } from "./browser";

const env = servedChromium("build/page");

// A page whose questions are answered from `answers` (true = yes) in turn;
// every alert and question is recorded in `said`.
interface FlowPage {
  page: Page;
  said: string[];
  answers: boolean[];
}

async function openPage(t: { after(fn: () => Promise<void>): void }): Promise<FlowPage> {
  const page = await env.context.newPage();
  const errors: string[] = [];
  const fp: FlowPage = { page, said: [], answers: [] };
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("dialog", (d) => {
    if (d.type() === "beforeunload") return;
    fp.said.push(d.message());
    if (d.type() === "confirm") void (fp.answers.shift() ? d.accept() : d.dismiss());
    else void d.accept();
  });
  await page.goto(env.url);
  await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  t.after(async () => {
    await page.close();
    assert.deepEqual(errors, []);
  });
  return fp;
}

const bytes = (...parts: Array<string | number[]>) =>
  Buffer.concat(parts.map((p) => (typeof p === "string" ? Buffer.from(p, "utf8") : Buffer.from(p))));

// Opens through the menu's open button and the page's file chooser.
async function choose(page: Page, name: string, content: Buffer): Promise<void> {
  await openMenu(page);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles({ name, mimeType: "text/csv", buffer: content });
}

// Drops a file on the page as a file manager would.
async function drop(page: Page, name: string, content: Buffer): Promise<void> {
  await page.evaluate(
    ({ name, data }) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(data)], name));
      const over = new DragEvent("dragover", { dataTransfer: dt, cancelable: true, bubbles: true });
      document.body.dispatchEvent(over);
      if (!over.defaultPrevented) throw new Error("the page does not accept the drag");
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, cancelable: true, bubbles: true }));
    },
    { name, data: [...content] },
  );
}

const statusOf = (page: Page) =>
  page.evaluate(() => ["fname", "enc", "eol", "bom", "dims", "size"].map((id) => document.getElementById(id)!.textContent));

// The cell's text as shown (panes not in use keep their last drawing, hidden).
const cell = (page: Page, r: number, c: number) =>
  page.$$eval(`.lattis [data-r="${r}"][data-c="${c}"]`, (all) => all.find((e) => e.checkVisibility())?.textContent);

// Clicks the cell and types into it, then commits with Enter. The first
// character is a key press; the rest arrives as an input method would give it.
async function typeAt(page: Page, r: number, c: number, text: string): Promise<void> {
  await page.locator(`.lattis [data-r="${r}"][data-c="${c}"]:visible`).first().click();
  await page.keyboard.type(text.slice(0, 1));
  if (text.length > 1) await page.keyboard.insertText(text.slice(1));
  await page.keyboard.press("Enter");
}

async function openMenu(page: Page): Promise<void> {
  if (await page.$eval("#floatmenu", (e) => (e as HTMLElement).hidden)) await page.click("#menubtn");
}

// Saves through the quick button and gives the downloaded file.
async function download(page: Page, click: () => Promise<unknown>): Promise<{ name: string; bytes: Buffer }> {
  const [dl] = await Promise.all([page.waitForEvent("download"), click()]);
  return { name: dl.suggestedFilename(), bytes: await readFile((await dl.path())!) };
}

// A UTF-8 file with a byte-order mark, mixed line endings, a quoted field and
// no final line break.
const mixed = bytes([0xef, 0xbb, 0xbf], "名前,値\r\n\"あ\",1\nい,2\rう,3");

test("a chosen file opens, one edited cell is saved as a download and nothing else changes", async (t) => {
  const { page, said } = await openPage(t);
  await choose(page, "mixed.csv", mixed);
  await page.waitForFunction(() => document.title === "mixed.csv — Quorvantile");
  assert.deepEqual(await statusOf(page), ["mixed.csv", "UTF-8 BOM", "CRLF", "BOM: あり", "4 × 2", `${mixed.length} B`]);
  assert.equal(await page.inputValue("#freezen"), "0", "an open resets the header rows");
  assert.equal(await cell(page, 1, 0), "あ");

  await typeAt(page, 2, 1, "2二十");
  await page.waitForFunction(() => document.title.startsWith("● "));
  assert.equal(await page.isDisabled("#qsave"), false);
  const saved = await download(page, () => page.click("#qsave"));
  assert.equal(saved.name, "mixed.csv");
  assert.deepEqual(saved.bytes, bytes([0xef, 0xbb, 0xbf], "名前,値\r\n\"あ\",1\nい,2二十\rう,3"));
  await page.waitForFunction(() => document.title === "mixed.csv — Quorvantile");
  assert.equal(await page.isDisabled("#qsave"), true);

  // A second save writes the saved bytes as they are.
  await openMenu(page);
  const again = await download(page, () => page.click("#save"));
  assert.deepEqual(again.bytes, saved.bytes);
  assert.deepEqual(said, []);
});

test("the unsaved-changes questions: no keeps the edited document, yes replaces it", async (t) => {
  const fp = await openPage(t);
  const { page, said, answers } = fp;
  await choose(page, "a.csv", bytes("x,y\n1,2\n"));
  await page.waitForFunction(() => document.title === "a.csv — Quorvantile");
  await typeAt(page, 0, 0, "edited");
  await page.waitForFunction(() => document.title === "● a.csv — Quorvantile");

  // New, answered no: the document stays and the menu stays open.
  answers.push(false);
  await openMenu(page);
  await page.click("#newfile");
  assert.equal(await page.title(), "● a.csv — Quorvantile");
  assert.equal(await page.$eval("#floatmenu", (e) => (e as HTMLElement).hidden), false);
  // A chosen file and a dropped file, answered no.
  answers.push(false, false);
  await choose(page, "b.csv", bytes("b\n"));
  await drop(page, "c.csv", bytes("c\n"));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  assert.equal(await page.title(), "● a.csv — Quorvantile");
  assert.equal(await cell(page, 0, 0), "edited");

  // New, answered yes: the template, clean, and the menu closes.
  answers.push(true);
  await page.click("#newfile");
  await page.waitForFunction(() => document.title === "untitled.csv — Quorvantile");
  assert.deepEqual(await statusOf(page), ["untitled.csv", "UTF-8", "LF", "BOM: なし", "10 × 8", "80 B"]);
  assert.equal(await page.$eval("#floatmenu", (e) => (e as HTMLElement).hidden), true);
  assert.deepEqual([await page.inputValue("#freezen"), await page.inputValue("#freezec")], ["0", "0"]);
  assert.equal(await page.isDisabled("#qsave"), true);
  await openMenu(page);
  const plain = await download(page, () => page.click("#save"));
  assert.equal(plain.name, "untitled.csv");
  assert.deepEqual(plain.bytes, Buffer.from(",,,,,,,\n".repeat(10)));

  // A drop on an edited document, answered yes.
  await typeAt(page, 0, 0, "z")
  await page.waitForFunction(() => document.title.startsWith("● "));
  answers.push(true);
  await drop(page, "dropped.csv", bytes("d,e\n"));
  await page.waitForFunction(() => document.title === "dropped.csv — Quorvantile");
  assert.deepEqual(said.splice(0), [
    "未保存の変更があります。新規作成しますか？",
    "未保存の変更があります。開き直しますか？",
    "未保存の変更があります。開き直しますか？",
    "未保存の変更があります。新規作成しますか？",
    "未保存の変更があります。開き直しますか？",
  ]);
});

test("a UTF-16 file is refused and the open document, its name and its next save stay as they were", async (t) => {
  const { page, said, answers } = await openPage(t);
  await choose(page, "keep.csv", bytes("k,v\r\n1,2\r\n"));
  await page.waitForFunction(() => document.title === "keep.csv — Quorvantile");
  await typeAt(page, 0, 0, "K");
  await page.waitForFunction(() => document.title.startsWith("● "));
  for (const bom of [[0xff, 0xfe], [0xfe, 0xff]]) {
    answers.push(true);
    const before = said.length;
    await drop(page, "wide.csv", bytes(bom, [0x41, 0, 0x2c, 0]));
    while (said.length < before + 2) await page.waitForTimeout(20);
  }
  assert.equal(await page.title(), "● keep.csv — Quorvantile");
  assert.equal(await cell(page, 0, 0), "K");
  const saved = await download(page, () => page.click("#qsave"));
  assert.deepEqual(saved, { name: "keep.csv", bytes: bytes("K,v\r\n1,2\r\n") });
  const ask = "未保存の変更があります。開き直しますか？";
  const refusal = "UTF-16 のCSVはまだ開けません（検出のみ対応）。";
  assert.deepEqual(said, [ask, refusal, ask, refusal]);
});

// 名前 in Shift_JIS and EUC-JP; the emoji exists in neither.
const exportCases = [
  { value: "utf-8", label: "UTF-8", head: [], name: [0xe5, 0x90, 0x8d, 0xe5, 0x89, 0x8d], lossy: 0 },
  { value: "utf-8-bom", label: "UTF-8（BOMあり）", head: [0xef, 0xbb, 0xbf], name: [0xe5, 0x90, 0x8d, 0xe5, 0x89, 0x8d], lossy: 0 },
  { value: "shift-jis", label: "Shift_JIS", head: [], name: [0x96, 0xbc, 0x91, 0x4f], lossy: 1 },
  { value: "euc-jp", label: "EUC-JP", head: [], name: [0xcc, 0xbe, 0xc1, 0xb0], lossy: 1 },
];

test("export in each target encoding: the byte-order mark option, the lossy question, the document untouched", async (t) => {
  const fp = await openPage(t);
  const { page, said, answers } = fp;
  await choose(page, "sales.csv", bytes("名前,x\r\n1,2\r\n"));
  await page.waitForFunction(() => document.title === "sales.csv — Quorvantile");
  await typeAt(page, 1, 1, "a😀");
  await page.waitForFunction(() => document.title === "● sales.csv — Quorvantile");
  for (const c of exportCases) {
    said.length = 0;
    await openMenu(page);
    await page.click("#convsave");
    assert.equal(await page.$eval("#floatmenu", (e) => (e as HTMLElement).hidden), true);
    await page.selectOption("#cvdenc", c.value);
    const expected = bytes(c.head, c.name, ",x\r\n1,", c.lossy ? "a?" : "a😀", "\r\n");
    if (c.lossy) {
      // No: nothing is written and the dialog stays open.
      answers.push(false);
      await page.click("#cvdgo");
      assert.equal(await page.$eval("#convd", (e) => (e as HTMLElement).hidden), false, c.value);
      answers.push(true);
    }
    const out = await download(page, () => page.click("#cvdgo"));
    assert.deepEqual(out, { name: "sales.csv", bytes: expected }, c.value);
    assert.equal(await page.$eval("#convd", (e) => (e as HTMLElement).hidden), true);
    const question = `${c.label} で表現できない文字が 1 文字あります。\n「?」に置き換えて保存しますか？`;
    assert.deepEqual(said, c.lossy ? [question, question] : [], c.value);
  }
  assert.equal(await page.title(), "● sales.csv — Quorvantile", "an export leaves the document dirty");
});

test("the encoding switch keeps header rows, asks on edits and shows the saved content", async (t) => {
  const fp = await openPage(t);
  const { page, said, answers } = fp;
  // あ,い in EUC-JP: read as UTF-8 it is not valid, so detection falls to Shift_JIS.
  const euc = bytes([0xa4, 0xa2, 0x2c, 0xa4, 0xa4, 0x0a, 0x31, 0x2c, 0x32, 0x0a]);
  await choose(page, "e.csv", euc);
  await page.waitForFunction(() => document.title === "e.csv — Quorvantile");
  await openMenu(page);
  await page.fill("#freezen", "1");
  await page.selectOption("#encsel", "euc-jp");
  await page.waitForFunction(() => document.getElementById("enc")!.textContent !== "Shift_JIS(推定)");
  assert.equal(await cell(page, 0, 0), "あ");
  assert.equal(await page.inputValue("#freezen"), "1");
  assert.equal(await page.$eval(".lattis-frzrowhdr", (e) => (e as HTMLElement).hidden), false, "header rows kept");

  // An edit, then the switch answered no: the select goes back to automatic.
  await typeAt(page, 1, 0, "a九");
  await page.waitForFunction(() => document.title.startsWith("● "));
  answers.push(false);
  await openMenu(page);
  await page.selectOption("#encsel", "utf-8");
  assert.equal(await page.inputValue("#encsel"), "");
  assert.equal(await cell(page, 1, 0), "a九");

  // After a save the switch decodes the saved bytes.
  await page.keyboard.press("Escape");
  const saved = await download(page, () => page.click("#qsave"));
  assert.deepEqual(saved.bytes, bytes([0xa4, 0xa2, 0x2c, 0xa4, 0xa4, 0x0a, 0x61, 0xb6, 0xe5, 0x2c, 0x32, 0x0a]));
  await openMenu(page);
  await page.selectOption("#encsel", "shift-jis");
  await page.selectOption("#encsel", "euc-jp");
  assert.equal(await cell(page, 1, 0), "a九");
  assert.deepEqual(said, ["未保存の変更があります。エンコーディングを切り替えて再読み込みしますか？"]);
});

test("leaving the page asks only while the document has unsaved edits", async (t) => {
  const { page } = await openPage(t);
  let asked = 0;
  page.on("dialog", (d) => {
    if (d.type() === "beforeunload") {
      asked++;
      void d.dismiss();
    }
  });
  await choose(page, "a.csv", bytes("a\n"));
  await page.waitForFunction(() => document.title === "a.csv — Quorvantile");
  await typeAt(page, 0, 0, "b");
  await page.waitForFunction(() => document.title.startsWith("● "));
  await page.close({ runBeforeUnload: true });
  await page.waitForTimeout(300);
  assert.equal(asked, 1);
  assert.equal(page.isClosed(), false);
});

test("an edit keeps the cell's own line breaks and reaches a save made while it is open", async (t) => {
  const { page, said } = await openPage(t);
  // A file of LF rows whose first cell holds a CRLF.
  await choose(page, "breaks.csv", bytes('"a\r\nb",x\n'));
  await page.waitForFunction(() => document.title === "breaks.csv — Quorvantile");
  // F2 on the CRLF cell: a character and a new line at its end.
  await page.locator('.lattis [data-r="0"][data-c="0"]:visible').first().click();
  await page.keyboard.press("F2");
  await page.keyboard.type("!");
  await page.keyboard.press("Alt+Enter");
  await page.keyboard.type("z");
  await page.keyboard.press("Enter");
  // A typing edit of two lines in a cell without line breaks, still open at Ctrl+S.
  await page.locator('.lattis [data-r="0"][data-c="1"]:visible').first().click();
  await page.keyboard.type("p");
  await page.keyboard.press("Alt+Enter");
  await page.keyboard.type("q");
  const saved = await download(page, () => page.keyboard.press("Control+S"));
  assert.deepEqual(saved.bytes, bytes('"a\r\nb!\r\nz","p\nq"\n'));
  await page.waitForFunction(() => document.title === "breaks.csv — Quorvantile");
  assert.deepEqual(said, []);
});

test("an opened empty file offers its first cell and the row menu, without the hint", async (t) => {
  const { page } = await openPage(t);
  await choose(page, "empty.csv", Buffer.alloc(0));
  await page.waitForFunction(() => document.title === "empty.csv — Quorvantile");
  assert.equal(await page.$eval("#emptyhint", (e) => e.classList.contains("show")), false);
  await page.locator('.lattis .lattis-rh[data-r="0"]:visible').first().click({ button: "right" });
  const entries = await page.$$eval(".lattis-menu-item", (items) => items.map((i) => i.textContent));
  assert.ok(entries.includes("末尾に行を追加"), entries.join("|"));
  await page.evaluate(() => window.quorvantileGrid.closeMenu());
  await typeAt(page, 0, 0, "v");
  assert.equal((await statusOf(page))[4], "1 × 1");
  // The typed cell and the row made for it are one undo step.
  await page.click("#qundo");
  assert.equal((await statusOf(page))[4], "0 × 0");
  await page.click("#qredo");
  const saved = await download(page, () => page.keyboard.press("Control+S"));
  assert.deepEqual(saved.bytes, bytes("v\r\n"));
});

// A cell typed past an unclosed quote cannot be written; the unclosed quote's
// own field, and a field of more than a megabyte, are replaced only when the
// user says so.
test("edits the bytes cannot hold are refused; replacing an unclosed quote's field or a huge cell asks", async (t) => {
  const { page, said, answers } = await openPage(t);
  const huge = "x".repeat(1_200_000);
  const file = bytes(`a,b,c\r\n${huge},q\r\nd,"open\r\ne,f\r\n`);
  await choose(page, "odd.csv", file);
  await page.waitForFunction(() => document.title === "odd.csv — Quorvantile");

  await typeAt(page, 2, 2, "lost?");
  answers.push(false, false);
  await typeAt(page, 2, 1, "small");
  await typeAt(page, 1, 0, "small");
  assert.equal(await page.title(), "odd.csv — Quorvantile", "nothing was written");
  assert.deepEqual(said.splice(0), [
    "セル C3 は閉じていない引用符の後にあるため書き込めません。",
    "セル B3 は閉じていない引用符で始まり、ファイルの末尾までの 12 バイトを含んでいます。\n編集した内容でこのすべてを置き換えますか？",
    "セル A2 には 1.2 MB（1,200,000 バイト）のデータがあります。\n編集した内容でこのすべてを置き換えますか？",
  ]);

  answers.push(true, true);
  await typeAt(page, 2, 1, "closed");
  await typeAt(page, 1, 0, "small");
  assert.equal(said.length, 2);
  const saved = await download(page, () => page.click("#qsave"));
  assert.deepEqual(saved.bytes, bytes("a,b,c\r\nsmall,q\r\nd,closed"));
});

// ¥ is not in Shift_JIS: a row inserted, or an undo of another cell, would
// write it as "?" into the bytes at once, so the page asks first.
test("a fold that would write ? asks first, and no leaves the document as it was", async (t) => {
  const { page, said, answers } = await openPage(t);
  await choose(page, "s.csv", bytes([0x93, 0x8c], ",1\r\na,b\r\n")); // 東
  await page.waitForFunction(() => document.title === "s.csv — Quorvantile");
  await typeAt(page, 0, 1, "100¥");
  await typeAt(page, 1, 0, "z");
  answers.push(false);
  await page.keyboard.press("Control+z");
  assert.equal(await cell(page, 0, 1), "100¥");
  assert.equal(await cell(page, 1, 0), "z");
  answers.push(true);
  await page.keyboard.press("Control+z");
  assert.equal(await cell(page, 1, 0), "a");
  assert.equal(await cell(page, 0, 1), "100?");
  const question =
    "この操作では編集中のセルの内容を書き込みます。\nShift_JIS(推定) で表現できない文字が 1 文字あります。\nB1「¥」\n「?」に置き換えて続けますか？";
  assert.deepEqual(said, [question, question]);
  const saved = await download(page, () => page.click("#qsave"));
  assert.deepEqual(saved.bytes, bytes([0x93, 0x8c], ",100?\r\na,b\r\n"));
});

test("the delimiter select: another character typed in, refused on a bad one, reset by the next file", async (t) => {
  const fp = await openPage(t);
  const { page, said, answers } = fp;
  await choose(page, "t.txt", bytes("a~b,c\n1~2,3\n"));
  await page.waitForFunction(() => document.title === "t.txt — Quorvantile");
  assert.equal(await page.textContent("#delim"), "区切り: カンマ");
  assert.equal(await cell(page, 0, 1), "c");
  await openMenu(page);
  assert.equal(await page.isHidden("#delimother"), true);
  await page.selectOption("#delimsel", "other");
  assert.equal(await page.isVisible("#delimother"), true);
  await page.fill("#delimother", '"');
  await page.press("#delimother", "Enter");
  assert.deepEqual(said, ["区切り文字には引用符・改行以外の ASCII 文字を 1 文字だけ指定してください。"]);
  await page.fill("#delimother", "~");
  await page.press("#delimother", "Enter");
  await page.waitForFunction(() => document.getElementById("delim")!.textContent === "区切り: 「~」");
  assert.deepEqual([await cell(page, 0, 0), await cell(page, 0, 1)], ["a", "b,c"]);
  // With an edit the question comes first; no keeps the document and the select.
  await page.keyboard.press("Escape");
  await typeAt(page, 1, 0, "x");
  await page.waitForFunction(() => document.title.startsWith("● "));
  answers.push(false);
  await openMenu(page);
  await page.selectOption("#delimsel", "9");
  assert.deepEqual([await page.inputValue("#delimsel"), await page.textContent("#delim")], ["other", "区切り: 「~」"]);
  assert.equal(await cell(page, 1, 0), "x");
  // A fresh open goes back to automatic.
  answers.push(true);
  await page.keyboard.press("Escape");
  await choose(page, "u.tsv", bytes("p\tq\n1\t2\n"));
  await page.waitForFunction(() => document.title === "u.tsv — Quorvantile");
  assert.deepEqual([await page.inputValue("#delimsel"), await page.isHidden("#delimother")], ["", true]);
  assert.equal(await page.textContent("#delim"), "区切り: タブ");
});
