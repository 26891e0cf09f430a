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
  // The frozen rows and columns as the grid lays them out: their headers' extent
  // over one header's.
  const frozen = () =>
    page.evaluate(() => {
      const one = (sel: string, dim: "height" | "width") => document.querySelector(sel)!.getBoundingClientRect()[dim];
      const rows = document.querySelector(".lattis-frzrowhdr") as HTMLElement;
      const cols = document.querySelector(".lattis-frzcells") as HTMLElement;
      return [Math.round(rows.scrollHeight / one(".lattis-rh", "height")), Math.round(cols.scrollWidth / one(".lattis-ch", "width"))];
    });
  for (const [rows, cols, want] of [["100", "2.7", [64, 2]], ["", "", [0, 0]], ["3", "1", [3, 1]]] as const) {
    await page.fill("#freezen", rows);
    await page.fill("#freezec", cols);
    assert.deepEqual(await frozen(), want, `${rows} / ${cols}`);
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
