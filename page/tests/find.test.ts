// The grid's find and replace bar in Chromium, driven by real key presses and
// button clicks, over a table source (the plain get loop).
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

// Row 0 is the frozen header row. Matches of "ab": A1 (xAbx), B2 (AB), D5 (ab).
const FIXTURE = [
  ["xAbx", "h1", "h2", "h3"],
  ["a", "AB", "c", "d"],
  ["e", "f", "g", "h"],
  ["i", "j", "k", "l"],
  ["m", "n", "o", "ab"],
];

async function mount(page: Page, table: string[][] = FIXTURE, active: [number, number] = [0, 0]): Promise<void> {
  await page.evaluate(
    ({ table, active }) => {
      const h = window.lattisHarness;
      const g = h.mount(h.table(structuredClone(table)), { freezeRows: 1 });
      g.setActive(active[0], active[1]);
      g.focus();
    },
    { table, active },
  );
}

async function view(page: Page) {
  return page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const source = g.source as unknown as { table: string[][]; done: unknown[] };
    return {
      open: !g.findEl.hidden,
      info: g.findInfo.textContent,
      active: [g.activeCell.r, g.activeCell.c],
      table: source.table,
      steps: source.done.length,
      focus: document.activeElement?.className ?? "",
    };
  });
}

const fill = (page: Page, cls: string, text: string) => page.fill(`.lattis-findbar .${cls}`, text);
const click = (page: Page, cls: string) => page.click(`.lattis-findbar .${cls}`);

test("Ctrl+F and Ctrl+H open the bar; Enter steps, Escape closes, typing empties the result", async (t) => {
  const page = await openGridHarness(env, t);
  await mount(page);
  assert.equal((await view(page)).open, false);
  await page.keyboard.press("Control+f");
  assert.deepEqual([(await view(page)).open, (await view(page)).focus], [true, "fb-find"]);
  await page.keyboard.type("ab");
  assert.equal((await view(page)).info, "", "an empty find input shows nothing");
  await page.keyboard.press("Escape");
  let v = await view(page);
  assert.deepEqual([v.open, v.focus], [false, "lattis-keysink"]);

  // Reopened with Ctrl+H: the text stays, selected, and the count shows.
  await page.keyboard.press("Control+h");
  v = await view(page);
  assert.deepEqual([v.open, v.info, v.focus], [true, "3件", "fb-find"]);
  const selected = await page.evaluate(() => {
    const inp = document.activeElement as HTMLInputElement;
    return [inp.selectionStart, inp.selectionEnd];
  });
  assert.deepEqual(selected, [0, 2]);
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[1, 1], "2/3"]);
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[0, 0], "1/3"], "wraps to the first");
  await page.keyboard.press("Shift+Enter");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[4, 3], "3/3"], "and back to the last");
  // A paste into the bar is the bar's, not the grid's.
  const pasted = await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "x\ty");
    const e = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    document.querySelector(".fb-find")!.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.deepEqual([pasted, (await view(page)).table], [false, FIXTURE]);
  // Typing in the bar never edits cells; the next step lists the new text.
  await page.keyboard.type("x");
  v = await view(page);
  assert.deepEqual([v.info, v.table], ["", FIXTURE]);
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[0, 0], "1/1"]);
  await fill(page, "fb-find", "nothing here");
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[0, 0], "見つかりません"]);
});

test("stepping: around the active cell, wrapping, hidden and filtered cells, a list made stale by an edit", async (t) => {
  const page = await openGridHarness(env, t);
  // Matches at B2 and D5, active cell C3.
  const table = FIXTURE.map((row) => row.map((text) => (text === "AB" || text === "ab" ? text : "-")));
  await mount(page, table, [2, 2]);
  await page.keyboard.press("Control+f");
  await page.keyboard.type("ab");
  await click(page, "fb-next");
  assert.deepEqual((await view(page)).active, [4, 3]);
  await page.evaluate(() => window.lattisHarness.grid!.setActive(2, 2));
  await click(page, "fb-prev");
  assert.deepEqual((await view(page)).active, [1, 1]);
  await page.evaluate(() => window.lattisHarness.grid!.setActive(4, 3));
  await click(page, "fb-next");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[1, 1], "1/2"]);

  // Column B hidden and row 5 filtered out: both matches are still listed and stepped onto.
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.setColWidth(1, 0);
    g.rowGeom.setSkipped(Uint32Array.from([1 << 4]));
    g.refresh();
  });
  await click(page, "fb-next");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[4, 3], "2/2"]);
  await click(page, "fb-next");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[1, 1], "1/2"]);

  // An edit in the grid makes D5 stop matching: the next step skips it.
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.rowGeom.setSkipped(null);
    g.setActive(4, 3);
    g.focus();
  });
  await page.keyboard.type("zz");
  await page.keyboard.press("Enter");
  await page.evaluate(() => window.lattisHarness.grid!.setActive(2, 2));
  await click(page, "fb-next");
  assert.deepEqual([(await view(page)).active, (await view(page)).info], [[1, 1], "1/1"]);
});

test("replace: literal texts, the active cell then the next match; replace all as one step", async (t) => {
  const page = await openGridHarness(env, t);
  // Each case: table, active cell, find and replacement texts, the button,
  // then the table, active cell, result text and undo steps expected.
  const cases: Array<{
    name: string;
    table: string[][];
    active: [number, number];
    find: string;
    rep: string;
    press: "fb-replace" | "fb-repall";
    readOnly?: boolean;
    want: string[][];
    active2: [number, number];
    info: string;
    steps: number;
  }> = [
    {
      name: "a.b is found literally and $& is inserted literally",
      table: [["h"], ["a.b"], ["axb"], ["A.B"]], active: [1, 0], find: "a.b", rep: "$&", press: "fb-replace",
      want: [["h"], ["$&"], ["axb"], ["A.B"]], active2: [3, 0], info: "1/1", steps: 1,
    },
    {
      name: "every occurrence in the active cell, without regard to case",
      table: [["h", "abcABC", "x"], ["-", "abc", "-"]], active: [0, 1], find: "abc", rep: "x", press: "fb-replace",
      want: [["h", "xx", "x"], ["-", "abc", "-"]], active2: [1, 1], info: "1/1", steps: 1,
    },
    {
      name: "an active cell without an occurrence: nothing written, on to the next match",
      table: [["h", "-"], ["-", "ab"]], active: [0, 1], find: "AB", rep: "z", press: "fb-replace",
      want: [["h", "-"], ["-", "ab"]], active2: [1, 1], info: "1/1", steps: 0,
    },
    {
      name: "replace all writes the twelve matching cells as one step; the active cell stays",
      table: [["h", "x"], ...Array.from({ length: 12 }, (_, i) => [`q${i}Q`, "-"])], active: [0, 1], find: "q", rep: "ｑ",
      press: "fb-repall",
      want: [["h", "x"], ...Array.from({ length: 12 }, (_, i) => [`ｑ${i}ｑ`, "-"])], active2: [0, 1], info: "12件を置換", steps: 1,
    },
    {
      name: "replace all counts only cells whose text changes",
      table: [["h"], ["ab"], ["AB"]], active: [0, 0], find: "ab", rep: "ab", press: "fb-repall",
      want: [["h"], ["ab"], ["ab"]], active2: [0, 0], info: "1件を置換", steps: 1,
    },
    {
      name: "read-only: replace all writes nothing",
      table: [["h"], ["ab"], ["AB"]], active: [0, 0], find: "ab", rep: "z", press: "fb-repall", readOnly: true,
      want: [["h"], ["ab"], ["AB"]], active2: [0, 0], info: "0件を置換", steps: 0,
    },
    {
      name: "read-only: replace writes nothing and moves on",
      table: [["ab"], ["AB"]], active: [0, 0], find: "ab", rep: "z", press: "fb-replace", readOnly: true,
      want: [["ab"], ["AB"]], active2: [1, 0], info: "2/2", steps: 0,
    },
  ];
  for (const k of cases) {
    await mount(page, k.table, k.active);
    await page.evaluate((ro) => window.lattisHarness.grid!.setReadOnly(ro), k.readOnly ?? false);
    await page.keyboard.press("Control+h");
    await fill(page, "fb-find", k.find);
    await fill(page, "fb-rep", k.rep);
    await click(page, k.press);
    const v = await view(page);
    assert.deepEqual([v.table, v.active, v.info, v.steps], [k.want, k.active2, k.info, k.steps], k.name);
  }
  // Replacing the last match leaves nothing to step to; the grid still shows the new text.
  await mount(page, [["h"], ["ab"]], [1, 0]);
  await page.keyboard.press("Control+h");
  await fill(page, "fb-find", "ab");
  await fill(page, "fb-rep", "z");
  await click(page, "fb-replace");
  assert.equal(await page.locator('.lattis [data-r="1"][data-c="0"]:visible').first().textContent(), "z");
  // One undo restores all twelve cells.
  await mount(page, [["h"], ...Array.from({ length: 12 }, () => ["ab"])]);
  await page.keyboard.press("Control+h");
  await fill(page, "fb-find", "ab");
  await click(page, "fb-repall");
  await page.evaluate(() => window.lattisHarness.grid!.undo());
  assert.deepEqual((await view(page)).table, [["h"], ...Array.from({ length: 12 }, () => ["ab"])]);
  await click(page, "fb-next");
  assert.equal((await view(page)).info, "1/12", "undo made the list stale");
});

test("listing a large source shows the page's busy note while it runs", async (t) => {
  const page = await openGridHarness(env, t);
  const notes = await page.evaluate(async () => {
    const h = window.lattisHarness;
    const notes: Array<string | null> = [];
    const g = h.mount(h.formula(1001, 1000), {
      onBusy: async (what) => {
        notes.push(what);
      },
    });
    g.findInp.value = "行1000";
    await g.openFind();
    notes.push(g.findInfo.textContent);
    await g.findStep(1);
    notes.push(`${g.activeCell.r},${g.activeCell.c}`);
    return notes;
  });
  // Listed once: stepping reuses the list.
  assert.deepEqual(notes, ["検索しています…", null, "1件", "1000,0"]);
});

// The options after the inputs: each a pressed button; 選択範囲 keeps the
// area the bar was opened with while stepping moves the selection.
test("the options: case, whole cell, patterns with group references, and the selection as the area", async (t) => {
  const page = await openGridHarness(env, t);
  await mount(page);
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.sel = { r0: 1, c0: 1, r1: 4, c1: 3 };
  });
  await page.keyboard.press("Control+f");
  const pressed = (cls: string) => page.getAttribute(`.lattis-findbar .${cls}`, "aria-pressed");
  assert.deepEqual(
    await page.$$eval(".lattis-findbar .fb-opt", (bs) => bs.map((b) => [b.textContent, b.getAttribute("title")])),
    [["Aa", "大文字と小文字を区別"], ["全体", "セル全体が一致"], [".*", "正規表現"], ["範囲", "選択範囲（B2:D5）"]],
  );
  await click(page, "fb-area");
  assert.equal(await pressed("fb-area"), "true");
  await fill(page, "fb-find", "ab");
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).info, (await view(page)).active], ["1/2", [1, 1]], "A1 lies outside B2:D5");
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).info, (await view(page)).active], ["2/2", [4, 3]]);
  await click(page, "fb-case");
  await page.keyboard.press("Enter");
  assert.deepEqual([(await view(page)).info, (await view(page)).active], ["1/1", [4, 3]], "AB differs in case");
  await click(page, "fb-case");
  await click(page, "fb-area");
  await click(page, "fb-whole");
  await page.keyboard.press("Enter");
  assert.equal((await view(page)).info, "1/2", "xAbx is not the whole cell");
  await click(page, "fb-whole");
  await click(page, "fb-regex");
  await fill(page, "fb-find", "a(b");
  await page.keyboard.press("Enter");
  assert.match((await view(page)).info ?? "", /^正規表現が正しくありません/);
  await fill(page, "fb-find", "a(b)");
  await fill(page, "fb-rep", "[$1]");
  await click(page, "fb-repall");
  const v = await view(page);
  assert.equal(v.info, "3件を置換");
  assert.deepEqual([v.table[0]![0], v.table[1]![1], v.table[4]![3], v.steps], ["x[b]x", "[B]", "[b]", 1]);
});
