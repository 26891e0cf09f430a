// The menu's features in Chromium: the recent list, the settings, the
// floating menu's closing rules, the about box, the first-launch bar, help,
// the desktop shortcuts and the merge flow; with a stand-in host bridge
// where the host matters.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { servedChromium } from "./browser";

const env = servedChromium("build/page");

declare global {
  interface Window {
    // The stand-in host: files by path, the paths its dialogs give in turn,
    // and every call it received.
    qvHost: { files: Record<string, number[]>; picks: Array<string | null>; calls: Array<[string, unknown]> };
  }
}

interface MenuPage {
  page: Page;
  said: string[];
  answers: boolean[];
}

// A page whose questions are answered from `answers` (true = yes) in turn;
// every alert and question is recorded in `said`. With `host`, a stand-in
// bridge answers the commands and `storage` is put in local storage first.
async function openPage(
  t: { after(fn: () => Promise<void>): void },
  opts: { host?: boolean; storage?: Record<string, string> } = {},
): Promise<MenuPage> {
  const page = await env.context.newPage();
  const errors: string[] = [];
  const mp: MenuPage = { page, said: [], answers: [] };
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("dialog", (d) => {
    if (d.type() === "beforeunload") return;
    mp.said.push(d.message());
    if (d.type() === "confirm") void (mp.answers.shift() ? d.accept() : d.dismiss());
    else void d.accept();
  });
  await page.addInitScript(
    ({ host, storage }) => {
      // Local storage is set up on the first load only: a reload is a restart.
      if (!sessionStorage.getItem("qv-test-started")) {
        sessionStorage.setItem("qv-test-started", "1");
        localStorage.clear();
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
      }
      if (!host) return;
      const state: Window["qvHost"] = { files: {}, picks: [], calls: [] };
      window.qvHost = state;
      const run = (command: string, args: Record<string, unknown>): unknown => {
        state.calls.push([command, args]);
        switch (command) {
          case "argv":
            return ["quorvantile"];
          case "read_file": {
            const bytes = state.files[args.path as string];
            if (!bytes) throw "No such file or directory (os error 2)";
            return bytes;
          }
          case "write_file":
            state.files[args.path as string] = args.bytes as number[];
            return null;
          case "pick_open_path":
          case "pick_save_path":
            return state.picks.shift() ?? null;
          default:
            return null;
        }
      };
      window.__QUORVANTILE__ = {
        core: {
          invoke: async (command: string, args?: Record<string, unknown>) => run(command, args ?? {}),
          invokeBytes: async (command: string, json: Uint8Array) => {
            const result = run(command, JSON.parse(new TextDecoder().decode(json)));
            return new TextEncoder().encode(JSON.stringify(result));
          },
        },
      };
    },
    { host: opts.host ?? false, storage: opts.storage ?? {} },
  );
  await page.goto(env.url);
  await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  t.after(async () => {
    await page.close();
    assert.deepEqual(errors, []);
  });
  return mp;
}

const bytes = (...parts: Array<string | number[]>) =>
  [...Buffer.concat(parts.map((p) => (typeof p === "string" ? Buffer.from(p, "utf8") : Buffer.from(p))))];

const hidden = (page: Page, id: string) => page.$eval(`#${id}`, (e) => (e as HTMLElement).hidden);
const menuOpen = async (page: Page) => !(await hidden(page, "floatmenu"));

async function openMenu(page: Page): Promise<void> {
  if (!(await menuOpen(page))) await page.click("#menubtn");
}

// Opens a file of the stand-in host through the menu's open button.
async function openThroughHost(page: Page, path: string, content: number[]): Promise<void> {
  await page.evaluate(({ path, content }) => {
    window.qvHost.files[path] = content;
    window.qvHost.picks.push(path);
  }, { path, content });
  await openMenu(page);
  await page.click("#open");
  await page.waitForFunction((name) => document.title.endsWith(`${name} — Quorvantile`), path.split("/").pop()!);
}

const recentShown = (page: Page) =>
  page.$$eval("#recentlist > *", (all) => all.map((e) => `${e.className}:${e.textContent}:${(e as HTMLElement).title}`));

async function typeAt(page: Page, r: number, c: number, text: string): Promise<void> {
  await page.locator(`.lattis [data-r="${r}"][data-c="${c}"]:visible`).first().click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

test("the recent list: opens, saves as and exports go to the top; entries open; clearing asks", async (t) => {
  const { page, said, answers } = await openPage(t, { host: true, storage: { "qv-recent": "{not json" } });
  assert.equal(await hidden(page, "recentbox"), false);
  assert.deepEqual(await recentShown(page), ["fm-empty:履歴なし:"]);
  assert.equal(await hidden(page, "recentclear"), true);

  await openThroughHost(page, "/d/a.csv", bytes("a,1\n"));
  await openThroughHost(page, "/d/b.csv", bytes("b,2\n"));
  await openThroughHost(page, "/d/a.csv", bytes("a,1\n"));
  assert.deepEqual(await recentShown(page), ["fm-link:a.csv:/d/a.csv", "fm-link:b.csv:/d/b.csv"]);
  assert.equal(await hidden(page, "recentclear"), false);

  // Save as and export put their targets at the top.
  await page.evaluate(() => window.qvHost.picks.push("/e/saved.csv"));
  await page.click("#saveas");
  await page.waitForFunction(() => document.title === "saved.csv — Quorvantile");
  await openMenu(page);
  await page.click("#convsave");
  await page.evaluate(() => window.qvHost.picks.push("/e/export.csv"));
  await page.click("#cvdgo");
  await page.waitForFunction(() => JSON.parse(localStorage.getItem("qv-recent")!)[0].path === "/e/export.csv");
  assert.equal(await page.title(), "saved.csv — Quorvantile", "an export leaves the document's name");

  // An entry of an edited document asks first; a file that is gone says so and stays listed.
  await typeAt(page, 0, 0, "x");
  await openMenu(page);
  answers.push(false);
  await page.click('#recentlist [title="/d/b.csv"]');
  assert.equal(await menuOpen(page), false, "an entry closes the menu");
  assert.equal(await page.title(), "● saved.csv — Quorvantile");
  await page.evaluate(() => delete window.qvHost.files["/d/b.csv"]);
  answers.push(true);
  await openMenu(page);
  await page.click('#recentlist [title="/d/b.csv"]');
  while (said.length < 3) await page.waitForTimeout(20);
  answers.push(true);
  await openMenu(page);
  await page.click('#recentlist [title="/d/a.csv"]');
  await page.waitForFunction(() => document.title === "a.csv — Quorvantile");
  await openMenu(page);
  assert.deepEqual(await recentShown(page), [
    "fm-link:a.csv:/d/a.csv",
    "fm-link:export.csv:/e/export.csv",
    "fm-link:saved.csv:/e/saved.csv",
    "fm-link:b.csv:/d/b.csv",
  ]);

  answers.push(false, true);
  await page.click("#recentclear");
  assert.notEqual(await page.evaluate(() => localStorage.getItem("qv-recent")), null);
  await page.click("#recentclear");
  assert.equal(await page.evaluate(() => localStorage.getItem("qv-recent")), null);
  assert.deepEqual(await recentShown(page), ["fm-empty:履歴なし:"]);
  assert.equal(await hidden(page, "recentclear"), true);
  assert.equal(await menuOpen(page), true, "clearing leaves the menu open");
  assert.deepEqual(said, [
    "未保存の変更があります。開き直しますか？",
    "未保存の変更があります。開き直しますか？",
    "ファイルを開けませんでした:\n/d/b.csv\nNo such file or directory (os error 2)",
    "未保存の変更があります。開き直しますか？",
    "最近開いたファイルの履歴を消去しますか？",
    "最近開いたファイルの履歴を消去しますか？",
  ]);
});

test("without the host: no recent group, no first-launch bar, nothing recorded", async (t) => {
  const { page } = await openPage(t);
  assert.deepEqual([await hidden(page, "recentbox"), await hidden(page, "firstlaunch")], [true, true]);
  await openMenu(page);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles({ name: "a.csv", mimeType: "text/csv", buffer: Buffer.from("a\n") });
  await page.waitForFunction(() => document.title === "a.csv — Quorvantile");
  assert.equal(await page.evaluate(() => localStorage.getItem("qv-recent")), null);
});

test("header rows, pinned columns and read-only", async (t) => {
  const { page } = await openPage(t);
  await openMenu(page);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles({ name: "big.csv", mimeType: "text/csv", buffer: Buffer.from("a,b,c,d\n".repeat(100)) });
  await page.waitForFunction(() => document.title === "big.csv — Quorvantile");
  // The frozen rows and columns as the grid shows them: the row and column
  // headers of its frozen panes.
  const frozen = () =>
    page.evaluate(() =>
      [".lattis-frzrowhdr .lattis-rh", ".lattis-colhdr-pin .lattis-ch"].map(
        (sel) => new Set([...document.querySelectorAll(sel)].filter((e) => e.checkVisibility()).map((e) => e.textContent)).size,
      ),
    );
  for (const [rows, cols, want] of [["100", "2.7", [64, 2]], ["", "", [0, 0]], ["3", "1", [3, 1]]] as const) {
    await page.fill("#freezen", rows);
    await page.fill("#freezec", cols);
    const shown = await frozen();
    if (rows === "100") {
      // 64 header rows do not fit: the frozen panes hold what leaves the body a row.
      const body = await page.$eval(".lattis-scroll", (e) => e.clientHeight);
      assert.ok(shown[0]! > 3 && shown[0]! < want[0] && body >= 28, `${shown} frozen, body ${body} px`);
      const statusBar = await page.$eval(".statusbar", (e) => e.getBoundingClientRect().bottom <= innerHeight);
      assert.ok(statusBar, "the status bar stays in the window");
      assert.equal(shown[1], want[1]);
    } else {
      assert.deepEqual(shown, want, `${rows} / ${cols}`);
    }
    assert.equal(await page.inputValue("#freezen"), rows, "the field is not corrected");
  }

  await typeAt(page, 1, 1, "edited");
  await page.waitForFunction(() => !(document.getElementById("qundo") as HTMLButtonElement).disabled);
  await openMenu(page);
  await page.check("#readonly");
  const state = () =>
    page.evaluate(() => [
      ...["qundo", "qredo", "merge", "qsave"].map((id) => (document.getElementById(id) as HTMLButtonElement).disabled),
      document.getElementById("ro")!.hidden,
    ]);
  assert.deepEqual(await state(), [true, true, true, false, false]);
  await page.keyboard.press("Escape");
  await page.locator('.lattis [data-r="2"][data-c="2"]:visible').first().click();
  await page.keyboard.type("z");
  await page.keyboard.press("Control+z");
  assert.equal(await page.title(), "● big.csv — Quorvantile");
  assert.equal(await page.$eval("#edits", (e) => e.textContent), "編集: 1セル");
  await openMenu(page);
  await page.uncheck("#readonly");
  assert.deepEqual(await state(), [false, true, false, false, true]);
});

test("the floating menu: its button toggles it, a press outside or Escape closes it, some buttons close it", async (t) => {
  const { page } = await openPage(t, { host: true });
  await page.click("#menubtn");
  assert.equal(await menuOpen(page), true);
  // The press on the button does not close the menu before the click toggles it.
  await page.click("#menubtn");
  assert.equal(await menuOpen(page), false);
  await page.click("#menubtn");
  await page.click("#freezen");
  await page.click("#open");
  await page.click("#save");
  assert.equal(await menuOpen(page), true, "settings, open and save leave it open");
  await page.keyboard.press("Escape");
  assert.equal(await menuOpen(page), false);
  await page.click("#menubtn");
  await page.mouse.click(200, 300);
  assert.equal(await menuOpen(page), false);
  await page.click("#menubtn");
  await page.click("#aboutbtn");
  assert.deepEqual([await menuOpen(page), await hidden(page, "about")], [false, false]);
});

test("the about box: version, closing by its button or the backdrop, no author link without an address", async (t) => {
  const { page } = await openPage(t, { host: true });
  assert.equal(await page.$eval("#aboutver", (e) => e.textContent), "v0.6.0");
  assert.equal(await page.$eval("#authorlink", (e) => e.parentElement!.hidden), true);
  const show = async () => {
    await openMenu(page);
    await page.click("#aboutbtn");
  };
  await show();
  await page.click("#about .card");
  assert.equal(await hidden(page, "about"), false, "a press on the card keeps it");
  await page.keyboard.press("Control+n");
  assert.equal(await page.title(), "(未オープン) — Quorvantile", "no shortcut acts behind the box");
  await page.mouse.click(5, 200);
  assert.equal(await hidden(page, "about"), true);
  await show();
  await page.click("#aboutclose");
  assert.equal(await hidden(page, "about"), true);
});

test("the first-launch bar: until dismissed by either button, and back once the mark is gone", async (t) => {
  const { page } = await openPage(t, { host: true });
  const restart = async () => {
    await page.reload();
    await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  };
  for (const button of ["flclose", "defaultapps"]) {
    assert.equal(await hidden(page, "firstlaunch"), false);
    await page.click(`#${button}`);
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById("firstlaunch")!.hidden, localStorage.getItem("qv-seen-launch")]),
      [true, "1"],
    );
    await restart();
    assert.equal(await hidden(page, "firstlaunch"), true);
    await page.evaluate(() => localStorage.removeItem("qv-seen-launch"));
    await restart();
  }
  // Only the settings button asked the host (on the page before the last restarts).
  await page.click("#defaultapps");
  await page.waitForFunction(() => window.qvHost.calls.some(([c]) => c === "open_default_apps"));
});

test("help: shown when the manual is served, handed to the host as its bytes, else opened in a new window", async (t) => {
  const manual = [...(await readFile("build/page/help.pdf"))];
  const withHost = (await openPage(t, { host: true })).page;
  await withHost.waitForFunction(() => !document.getElementById("help")!.hidden);
  await withHost.click("#help");
  await withHost.waitForFunction(() => window.qvHost.calls.some(([c]) => c === "open_help_pdf"));
  const sent = await withHost.evaluate(() => window.qvHost.calls.find(([c]) => c === "open_help_pdf")![1] as { bytes: number[] });
  assert.deepEqual(sent.bytes, manual);

  const plain = (await openPage(t)).page;
  await plain.waitForFunction(() => !document.getElementById("help")!.hidden);
  const [popup] = await Promise.all([plain.context().waitForEvent("page"), plain.click("#help")]);
  await popup.waitForLoadState("domcontentloaded").catch(() => undefined);
  assert.match(popup.url(), /\/help\.pdf$/);
  await popup.close();

  const page = await env.context.newPage();
  t.after(() => page.close());
  await page.route("**/help.pdf", (r) => r.fulfill({ status: 404 }));
  await page.goto(env.url);
  await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  await page.waitForTimeout(300);
  assert.equal(await hidden(page, "help"), true);
});

test("desktop shortcuts act from the grid and the menu and never type into a cell", async (t) => {
  const { page, said, answers } = await openPage(t, { host: true });
  await openThroughHost(page, "/d/k.csv", bytes("k,v\n1,2\n"));
  await page.keyboard.press("Escape");
  await typeAt(page, 0, 0, "K");
  await page.waitForFunction(() => document.title === "● k.csv — Quorvantile");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => document.title === "k.csv — Quorvantile");
  assert.deepEqual(await page.evaluate(() => window.qvHost.files["/d/k.csv"]), bytes("K,v\n1,2\n"));

  // From inside an open edit: the cell does not receive the letter, and the
  // text typed so far is committed first, so the save carries it.
  await page.locator('.lattis [data-r="1"][data-c="1"]:visible').first().click();
  await page.keyboard.type("9");
  await page.evaluate(() => window.qvHost.picks.push("/d/k2.csv"));
  await page.keyboard.press("Control+Shift+S");
  await page.waitForFunction(() => document.title === "k2.csv — Quorvantile");
  assert.deepEqual(await page.evaluate(() => window.qvHost.files["/d/k2.csv"]), bytes("K,v\n1,9\n"));
  await typeAt(page, 1, 0, "x");
  await page.waitForFunction(() => document.title === "● k2.csv — Quorvantile");

  await page.keyboard.press("Control+o");
  await page.waitForFunction(() => window.qvHost.calls.filter(([c]) => c === "pick_open_path").length === 2);
  answers.push(true);
  await openMenu(page);
  await page.focus("#freezen");
  await page.keyboard.press("Control+n");
  await page.waitForFunction(() => document.title === "untitled.csv — Quorvantile");
  assert.equal(await menuOpen(page), false);
  assert.equal(await page.$eval('.lattis [data-r="1"][data-c="1"]', (e) => e.textContent), "");
  assert.deepEqual(said, ["未保存の変更があります。新規作成しますか？"]);
  // The SAVE button gives the keys back to the grid.
  await typeAt(page, 0, 0, "q");
  await page.evaluate(() => window.qvHost.picks.push("/d/new.csv"));
  await page.click("#qsave");
  await page.waitForFunction(() => document.title === "new.csv — Quorvantile");
  await page.waitForFunction(() => document.activeElement?.classList.contains("lattis-keysink"));
});

// Merges a file through the menu's button and the host's open dialog (the
// page's own chooser stays closed), or without the host the page's chooser.
async function merge(page: Page, name: string, content: number[], host = true): Promise<void> {
  await openMenu(page);
  if (!host) {
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#merge")]);
    await chooser.setFiles({ name, mimeType: "text/csv", buffer: Buffer.from(content) });
    return;
  }
  let chooserOpened = false;
  const seen = () => (chooserOpened = true);
  page.on("filechooser", seen);
  const path = `/m/${name}`;
  await page.evaluate(({ path, content }) => {
    window.qvHost.files[path] = content;
    window.qvHost.picks.push(path);
  }, { path, content });
  const picks = await page.evaluate(() => window.qvHost.calls.filter(([c]) => c === "pick_open_path").length);
  await page.click("#merge");
  await page.waitForFunction((n) => window.qvHost.calls.filter(([c]) => c === "pick_open_path").length > n, picks);
  page.off("filechooser", seen);
  assert.equal(chooserOpened, false);
}

test("merge: its checks, questions and messages, one undo, and the path and recent list untouched", async (t) => {
  const { page, said, answers } = await openPage(t, { host: true });
  await openMenu(page);
  await page.click("#merge");
  assert.deepEqual(said.splice(0), ["先にCSVを開いてください（新規でも可）"]);

  await openThroughHost(page, "/d/base.csv", bytes("a,b\r\nc,d"));
  const recentBefore = await page.evaluate(() => localStorage.getItem("qv-recent"));
  // A Shift_JIS file (あ) into a UTF-8 document: refused, nothing changed.
  await merge(page, "sjis.csv", bytes("x,", [0x82, 0xa0], "\n"));
  while (said.length < 1) await page.waitForTimeout(20);
  assert.deepEqual(said.splice(0), ["マージできません:\nエンコーディングが違います（このファイル: UTF-8 / 追加側: Shift_JIS(推定)）"]);
  assert.equal(await page.title(), "base.csv — Quorvantile");
  // A tab-separated file into a comma-separated document: refused, naming both.
  await merge(page, "tabs.tsv", bytes("x\ty\n1\t2\n"));
  while (said.length < 1) await page.waitForTimeout(20);
  assert.deepEqual(said.splice(0), ["マージできません:\n区切り文字が違います（このファイル: カンマ / 追加側: タブ）"]);

  // One row with the skip count 1: 0 rows offered and added.
  answers.push(true);
  await merge(page, "one.csv", bytes("h,h\n"));
  while (said.length < 2) await page.waitForTimeout(20);
  assert.deepEqual(said.splice(0), [
    "one.csv の 0 行を末尾に追加しますか？\n（先頭 1 行はヘッダとして除外・値のバイトは変わりません）",
    "0 行を末尾に追加しました",
  ]);

  // An empty skip count offers every row; no keeps the document as it was.
  await page.fill("#mergeskip", "");
  answers.push(false);
  await merge(page, "two.csv", bytes("x,y\n1,\"2\"\n"));
  while (said.length < 1) await page.waitForTimeout(20);
  assert.deepEqual(said.splice(0), ["two.csv の 2 行を末尾に追加しますか？\n（先頭 0 行はヘッダとして除外・値のバイトは変わりません）"]);
  assert.equal(await page.$eval("#dims", (e) => e.textContent), "2 × 2");

  answers.push(true);
  await merge(page, "two.csv", bytes("x,y\n1,\"2\"\n"));
  while (said.length < 2) await page.waitForTimeout(20);
  assert.equal(said[1], "2 行を末尾に追加しました");
  assert.deepEqual(await page.evaluate(() => [document.title, document.getElementById("dims")!.textContent]), [
    "● base.csv — Quorvantile",
    "4 × 2",
  ]);
  assert.equal(await page.evaluate(() => localStorage.getItem("qv-recent")), recentBefore);

  await page.click("#qundo");
  await page.waitForFunction(() => document.title === "base.csv — Quorvantile");
  assert.equal(await page.$eval("#dims", (e) => e.textContent), "2 × 2");
  await page.click("#qredo");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => document.title === "base.csv — Quorvantile");
  assert.deepEqual(await page.evaluate(() => window.qvHost.files["/d/base.csv"]), bytes("a,b\r\nc,d\r\nx,y\r\n1,\"2\"\r\n"));
  assert.equal(await page.evaluate(() => window.qvHost.calls.filter(([c]) => c === "pick_save_path").length), 0);
});

test("merge without the host: the page's own chooser", async (t) => {
  const { page, said, answers } = await openPage(t);
  await openMenu(page);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#open")]);
  await chooser.setFiles({ name: "base.csv", mimeType: "text/csv", buffer: Buffer.from("a,b\n") });
  await page.waitForFunction(() => document.title === "base.csv — Quorvantile");
  answers.push(true);
  await merge(page, "more.csv", bytes("h,h\n1,2\n"), false);
  while (said.length < 2) await page.waitForTimeout(20);
  assert.equal(said[1], "1 行を末尾に追加しました");
  assert.equal(await page.$eval("#dims", (e) => e.textContent), "2 × 2");
});
