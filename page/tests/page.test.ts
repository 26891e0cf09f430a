// The real page in Chromium: markup, status bar, title and themes, without
// the host and with a stand-in host bridge that answers argv and read_file.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium } from "./browser";

const env = servedChromium("build/page");

// Opens the page; with a file, a stand-in bridge offers it on the command line.
async function openPage(
  t: { after(fn: () => Promise<void>): void },
  file?: { path: string; bytes: number[] },
): Promise<Page> {
  const page = await env.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("dialog", (d) => {
    errors.push(`dialog: ${d.message()}`);
    void d.dismiss();
  });
  if (file) {
    await page.addInitScript((file) => {
      // Results as the host sends them: JSON text, in UTF-8 for invokeBytes.
      const answers: Record<string, string> = {
        argv: JSON.stringify(["quorvantile", "--flag", file.path]),
        read_file: JSON.stringify(file.bytes),
      };
      const answer = (command: string) => answers[command] ?? "null";
      window.__QUORVANTILE__ = {
        core: {
          invoke: (command: string) => Promise.resolve(JSON.parse(answer(command))),
          invokeBytes: (command: string) => Promise.resolve(new TextEncoder().encode(answer(command))),
        },
      };
    }, file);
  }
  await page.goto(env.url);
  await page.waitForFunction(() => document.title !== "Quorvantile");
  await page.waitForFunction(() => document.querySelector("#gridhost .lattis") !== null);
  t.after(async () => {
    await page.close();
    assert.deepEqual(errors, []);
  });
  return page;
}

const texts = (page: Page, ids: string[]) =>
  page.evaluate((ids) => ids.map((id) => document.getElementById(id)?.textContent), ids);

test("the fresh page without a file: markup, status and empty hint", async (t) => {
  const page = await openPage(t);
  await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  assert.equal(await page.title(), "(未オープン) — Quorvantile");
  // The manual is among the served files: its button shows.
  await page.waitForFunction(() => !document.getElementById("help")!.hidden);
  assert.deepEqual(await texts(page, ["fname", "enc", "eol", "bom", "pos", "edits", "filt", "dims", "size"]), [
    "(未オープン)", "UTF-8", "—", "BOM: なし", "A1", "", "", "0 × 0", "0 B",
  ]);
  const state = await page.evaluate(() => {
    const hidden = ["floatmenu", "convd", "about", "firstlaunch", "ro", "recentbox", "recentclear"];
    const disabled = ["qsave", "qundo", "qredo"];
    return {
      lang: document.documentElement.lang,
      hidden: hidden.filter((id) => !document.getElementById(id)?.hidden),
      disabled: disabled.map((id) => (document.getElementById(id) as HTMLButtonElement).disabled),
      grid: document.querySelector("#gridhost > .lattis")?.getAttribute("data-theme"),
      frozen: !document.querySelector(".lattis-frzrowhdr")?.hasAttribute("hidden"),
      hintPasses: getComputedStyle(document.getElementById("emptyhint")!).pointerEvents,
      scrolls: document.scrollingElement!.scrollHeight > innerHeight,
      statusBottom: document.querySelector(".statusbar")!.getBoundingClientRect().bottom === innerHeight,
    };
  });
  assert.deepEqual(state, {
    lang: "ja",
    hidden: [],
    disabled: [true, true, true],
    grid: "light",
    frozen: true,
    hintPasses: "none",
    scrolls: false,
    statusBottom: true,
  });
});

test("a file from the command line shows its name literally, its size and its encoding", async (t) => {
  const cases = [
    { path: "/tmp/x/a&b<i>.csv", bytes: Array(1023).fill(0x61), name: "a&b<i>.csv", enc: "UTF-8", bom: "BOM: なし", size: "1023 B" },
    { path: "C:\\data\\bom.csv", bytes: [0xef, 0xbb, 0xbf, ...Array(1021).fill(0x61)], name: "bom.csv", enc: "UTF-8 BOM", bom: "BOM: あり", size: "1.0 KB" },
    { path: "/d/sjis.csv", bytes: [0x82, 0xa0, 0x2c, 0x0a], name: "sjis.csv", enc: "Shift_JIS(推定)", bom: "BOM: なし", size: "4 B" },
  ];
  for (const c of cases) {
    const page = await openPage(t, c);
    await page.waitForFunction((name) => document.title.includes(name), c.name);
    assert.equal(await page.title(), `${c.name} — Quorvantile`);
    assert.deepEqual(await texts(page, ["fname", "enc", "bom", "size"]), [c.name, c.enc, c.bom, c.size], c.path);
    assert.equal(await page.$eval("#fname", (e) => e.childElementCount), 0);
  }
});

test("the theme select drives page and grid; os follows the preference", async (t) => {
  const page = await openPage(t);
  const themes = () =>
    page.evaluate(() => [
      document.body.getAttribute("data-theme"),
      document.querySelector(".lattis")!.getAttribute("data-theme"),
      getComputedStyle(document.querySelector(".statusbar")!).backgroundColor,
    ]);
  const settle = (theme: string) =>
    page.waitForFunction(
      (t) => document.body.getAttribute("data-theme") === t && document.querySelector(".lattis")!.getAttribute("data-theme") === t,
      theme,
    );
  // The select sits in the floating menu, which is closed.
  const choose = (name: string) =>
    page.$eval("#theme", (e, name) => {
      (e as HTMLSelectElement).value = name;
      e.dispatchEvent(new Event("change"));
    }, name);
  await page.emulateMedia({ colorScheme: "dark" });
  await settle("dark");
  assert.deepEqual(await themes(), ["dark", "dark", "rgb(32, 36, 42)"]);
  await choose("quiet");
  assert.deepEqual(await themes(), ["quiet", "quiet", "rgb(237, 234, 226)"]);
  await page.emulateMedia({ colorScheme: "light" });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.deepEqual(await themes(), ["quiet", "quiet", "rgb(237, 234, 226)"], "a chosen theme ignores the preference");
  await choose("os");
  await settle("light");
  assert.deepEqual(await themes(), ["light", "light", "rgb(245, 246, 248)"]);
});

test("the frame keeps its layout: a long name with unsaved changes, the busy note, buttons under the pointer", async (t) => {
  const name = "長いファイル名の例_2026年度_全国支店別売上集計_最終版_確認済み_コピー_さらに長い名前.csv";
  const page = await openPage(t, { path: `/d/${name}`, bytes: [...Buffer.from("a,b\nc,d\n")] });
  await page.setViewportSize({ width: 640, height: 480 });
  await page.evaluate(() => window.quorvantileGrid.setCell(0, 0, "x"));
  await page.waitForFunction(() => document.querySelector("#fname .mod") !== null);
  const top = await page.evaluate(() => {
    const box = (e: Element) => e.getBoundingClientRect();
    const fname = document.getElementById("fname")!;
    const mark = box(fname.querySelector(".mod")!);
    return {
      appnameHeight: box(document.querySelector(".appname")!).height,
      cut: fname.scrollWidth > fname.clientWidth,
      markInside: mark.width > 0 && mark.left >= box(fname).left && mark.right <= box(fname).right + 0.5,
      buttonsInside: box(document.querySelector(".btns")!).right <= innerWidth,
    };
  });
  assert.deepEqual(top, { appnameHeight: top.appnameHeight, cut: true, markInside: true, buttonsInside: true });
  assert.ok(top.appnameHeight < 25, `the product name takes ${top.appnameHeight}px: it wrapped`);

  // The page's busy state (its note and the body's class) moves nothing else.
  const layout = () =>
    page.evaluate(() =>
      ["gridhost", "statusbar"].map((k) => {
        const r = (document.getElementById(k) ?? document.querySelector(`.${k}`))!.getBoundingClientRect();
        return [r.left, r.width];
      }),
    );
  const before = await layout();
  await page.evaluate(() => {
    document.getElementById("busy")!.hidden = false;
    document.body.classList.add("busy");
  });
  assert.deepEqual(await layout(), before);
  assert.equal(before[0]![1], 640);

  // Under the pointer the primary button keeps its white text on a dark enough ground.
  await page.hover("#qsave");
  const ground = await page.$eval("#qsave", (e) => getComputedStyle(e).backgroundColor);
  const [r, g, b] = ground.match(/\d+/g)!.map(Number);
  assert.ok(0.299 * r! + 0.587 * g! + 0.114 * b! < 160, `white on ${ground}`);
});
