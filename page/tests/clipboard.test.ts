// The grid's clipboard in Chromium: the copy, cut and paste events as the
// platform raises them on the key sink, and the menu's routes through the
// asynchronous clipboard, over a source without the block calls (the grid's
// own cell-by-cell loop; the document's block calls are tested in the core
// and in the real window).
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

// Five rows by four columns, row 0 the frozen header.
const FIXTURE = [
  ["h0", "h1", "h2", "h3"],
  ["a", "b", "", "d"],
  ["e", "x\ny", 'q"q', "h"],
  ["i", "j", "k", "l"],
  ["m", "n", "o", "p"],
];

interface Setup {
  active?: [number, number];
  sel?: [number, number, number, number];
  readOnly?: boolean;
  hideCol?: number;
  hideRow?: number;
  edit?: boolean;
}

async function open(t: { after(fn: () => Promise<void>): void }, setup: Setup = {}): Promise<Page> {
  const page = await openGridHarness(env, t);
  await page.evaluate(
    ({ s, table }) => {
      const h = window.lattisHarness;
      const g = h.mount(h.table(table), { freezeRows: 1 });
      if (s.active) g.setActive(s.active[0], s.active[1]);
      if (s.sel) g.sel = { r0: s.sel[0], c0: s.sel[1], r1: s.sel[2], c1: s.sel[3] };
      if (s.hideCol !== undefined) g.setColWidth(s.hideCol, 0);
      if (s.hideRow !== undefined) g.rowGeom.setSize(s.hideRow, 0);
      g.setReadOnly(s.readOnly ?? false);
      g.render();
      g.focus();
    },
    { s: setup, table: structuredClone(FIXTURE) },
  );
  if (setup.edit) await page.keyboard.press("F2");
  return page;
}

// Raises a clipboard event on the focused element as the platform does, with
// its own data: what the grid put there and whether it kept the default.
function fire(page: Page, type: "copy" | "cut" | "paste", text = "") {
  return page.evaluate(
    ({ type, text }) => {
      const data = new DataTransfer();
      if (type === "paste") data.setData("text/plain", text);
      const e = new ClipboardEvent(type, { clipboardData: data, bubbles: true, cancelable: true });
      (document.activeElement ?? document.body).dispatchEvent(e);
      return { data: type === "paste" ? null : data.getData("text/plain"), prevented: e.defaultPrevented };
    },
    { type, text },
  );
}

function state(page: Page) {
  return page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const source = g.source as unknown as { table: string[][]; done: unknown[] };
    const s = g.selection;
    return {
      table: source.table.map((row) => [...row]),
      steps: source.done.length,
      active: [g.activeCell.r, g.activeCell.c],
      sel: [s.r0, s.c0, s.r1, s.c1],
    };
  });
}

function undoAll(page: Page): Promise<number> {
  return page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const source = g.source as unknown as { done: unknown[] };
    let n = 0;
    while (source.done.length) {
      g.undo();
      n++;
    }
    return n;
  });
}

function withCells(cells: Record<string, string>): string[][] {
  const table = FIXTURE.map((row) => [...row]);
  for (const [key, text] of Object.entries(cells)) {
    const [r, c] = key.split(",").map(Number) as [number, number];
    (table[r] as string[])[c] = text;
  }
  return table;
}

test("copy: the selection's visible cells as TSV, quoting only where needed", async (t) => {
  const cases: Array<{ name: string; setup: Setup; text: string }> = [
    { name: "two rows of two", setup: { active: [1, 0], sel: [1, 0, 3, 1] }, text: "a\tb\r\ne\t\"x\ny\"\r\ni\tj\r\n" },
    { name: "a quote doubled, an empty cell bare", setup: { sel: [1, 2, 2, 2] }, text: "\r\n\"q\"\"q\"\r\n" },
    { name: "dragged up and left", setup: { active: [2, 3], sel: [2, 3, 1, 2] }, text: "\td\r\n\"q\"\"q\"\th\r\n" },
    { name: "a hidden column is left out", setup: { sel: [1, 0, 1, 3], hideCol: 1 }, text: "a\t\td\r\n" },
    { name: "a hidden row is left out", setup: { sel: [1, 0, 3, 0], hideRow: 2 }, text: "a\r\ni\r\n" },
    { name: "all rows hidden give one line ending", setup: { sel: [2, 0, 2, 1], hideRow: 2 }, text: "\r\n" },
    { name: "read-only copies", setup: { sel: [4, 2, 4, 3], readOnly: true }, text: "o\tp\r\n" },
  ];
  for (const c of cases) {
    const page = await open(t, c.setup);
    assert.deepEqual(await fire(page, "copy"), { data: c.text, prevented: true }, c.name);
    assert.equal((await state(page)).steps, 0, c.name);
    await page.close();
  }
});

test("cut: the text, then the rectangle's shown cells cleared, one step per cell; hidden cells keep their text", async (t) => {
  const page = await open(t, { active: [1, 0], sel: [1, 0, 2, 2], hideCol: 1 });
  assert.deepEqual(await fire(page, "cut"), { data: "a\t\r\ne\t\"q\"\"q\"\r\n", prevented: true });
  const after = await state(page);
  assert.deepEqual(after.table, withCells({ "1,0": "", "2,0": "", "2,2": "" }));
  assert.equal(await undoAll(page), 3, "a keyboard cut of three changed cells takes three undos");
  assert.deepEqual((await state(page)).table, FIXTURE);

  const ro = await open(t, { sel: [1, 0, 1, 1], readOnly: true });
  assert.deepEqual(await fire(ro, "cut"), { data: "a\tb\r\n", prevented: true }, "read-only: the text, nothing cleared");
  assert.deepEqual((await state(ro)).table, FIXTURE);
});

// With a row filtered out, a row and a column hidden, nothing the user cannot
// see is written: not by Delete, a cut or a paste.
test("cut, Delete and paste write only the cells that are shown", async (t) => {
  const table = [["h", "h", "h", "h"], ...[1, 2, 3, 4, 5].map((r) => [r === 2 ? "x2" : `k${r}`, `b${r}`, `c${r}`, `d${r}`])];
  const cleared = { "1,0": "", "1,1": "", "3,0": "", "3,1": "" };
  const cases: Array<{ name: string; act: (page: Page) => Promise<unknown>; cells: Record<string, string> }> = [
    { name: "Delete", act: (page) => page.keyboard.press("Delete"), cells: cleared },
    { name: "cut", act: (page) => fire(page, "cut"), cells: cleared },
    {
      name: "paste lands on the shown rows and columns in turn",
      act: (page) => fire(page, "paste", "1\t2\t3\r\n4\t5\t6\r\n7\r\n"),
      cells: { "1,0": "1", "1,1": "2", "1,3": "3", "3,0": "4", "3,1": "5", "3,3": "6", "5,0": "7" },
    },
  ];
  for (const c of cases) {
    const page = await openGridHarness(env, t);
    await page.evaluate((table) => {
      const h = window.lattisHarness;
      const g = h.mount(h.table(table), { freezeRows: 1 });
      g.setColFilter(0, { op: "contains", value: "k" }); // row 2 left out
      g.rowGeom.setSize(4, 0);
      g.setColWidth(2, 0);
      g.setActive(1, 0);
      g.sel = { r0: 1, c0: 0, r1: 4, c1: 2 };
      g.render();
      g.focus();
    }, structuredClone(table));
    await c.act(page);
    const expected = structuredClone(table);
    for (const [key, v] of Object.entries(c.cells)) {
      const [r, col] = key.split(",").map(Number) as [number, number];
      expected[r]![col] = v;
    }
    assert.deepEqual((await state(page)).table, expected, c.name);
    await page.close();
  }
});

test("paste: at the active cell, cut at the grid's edges, one step, the pasted block selected", async (t) => {
  const cases: Array<{ name: string; setup: Setup; text: string; cells: Record<string, string>; sel: number[]; steps: number }> = [
    {
      name: "a block at the active cell, not the selection's top left",
      setup: { active: [3, 2], sel: [3, 2, 1, 1] },
      text: "1\t2\r\n3\t4\r\n",
      cells: { "3,2": "1", "3,3": "2", "4,2": "3", "4,3": "4" },
      sel: [3, 2, 4, 3],
      steps: 1,
    },
    {
      name: "three lines on the last-but-one row: the third dropped, so is the value past the last column",
      setup: { active: [3, 2] },
      text: "r1\tr1b\tgone\nr2\ngone\n",
      cells: { "3,2": "r1", "3,3": "r1b", "4,2": "r2" },
      sel: [3, 2, 4, 3],
      steps: 1,
    },
    {
      name: "one value into a 5 × 5 selection writes the active cell alone",
      setup: { active: [0, 0], sel: [0, 0, 4, 3] },
      text: "v",
      cells: { "0,0": "v" },
      sel: [0, 0, 0, 0],
      steps: 1,
    },
    {
      name: "two line endings: one more row of one empty value",
      setup: { active: [1, 0] },
      text: "z\r\n\r\n",
      cells: { "1,0": "z", "2,0": "" },
      sel: [1, 0, 2, 0],
      steps: 1,
    },
    {
      name: "quoted line breaks, a quote in the middle, an unclosed quote",
      setup: { active: [1, 1] },
      text: '"l1\r\nl2"\tmid"q\t"open\tstill\nopen',
      cells: { "1,1": "l1\r\nl2", "1,2": 'mid"q', "1,3": "open\tstill\nopen" },
      sel: [1, 1, 1, 3],
      steps: 1,
    },
    {
      name: "a paste that changes nothing leaves no step",
      setup: { active: [1, 0] },
      text: "a\tb",
      cells: {},
      sel: [1, 0, 1, 1],
      steps: 0,
    },
    { name: "read-only writes nothing", setup: { active: [1, 0], readOnly: true }, text: "w", cells: {}, sel: [1, 0, 1, 0], steps: 0 },
    // An image on the clipboard: the event holds no text, and the cell keeps its own.
    { name: "no text changes nothing", setup: { active: [1, 0] }, text: "", cells: {}, sel: [1, 0, 1, 0], steps: 0 },
  ];
  for (const c of cases) {
    const page = await open(t, c.setup);
    assert.deepEqual(await fire(page, "paste", c.text), { data: null, prevented: true }, c.name);
    const s = await state(page);
    assert.deepEqual(s.table, withCells(c.cells), c.name);
    assert.deepEqual([s.sel, s.steps], [c.sel, c.steps], c.name);
    assert.deepEqual(s.active, c.setup.active, `${c.name}: the active cell stays`);
    if (c.steps) {
      assert.equal(await undoAll(page), 1, `${c.name}: one undo`);
      assert.deepEqual((await state(page)).table, FIXTURE, c.name);
    }
    await page.close();
  }
});

test("with an edit open the events are the editor's", async (t) => {
  await env.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const page = await open(t, { active: [1, 0], edit: true });
  assert.deepEqual(await fire(page, "copy"), { data: "", prevented: false });
  assert.deepEqual(await fire(page, "cut"), { data: "", prevented: false });
  assert.equal((await fire(page, "paste", "p\tq")).prevented, false);
  // A real paste: the text goes into the edit as plain text, no other cell changes.
  await page.evaluate(() => navigator.clipboard.writeText("p\tq\r\nr"));
  await page.keyboard.press("Control+V");
  await page.keyboard.press("Enter");
  const s = await state(page);
  assert.deepEqual(s.table, withCells({ "1,0": "ap\tq\nr" }));
  assert.equal(s.steps, 1);
  // A copied cell comes with its line break, which a paste into an edit leaves
  // out: in a full edit and in a typing edit, one break only.
  for (const [keys, text, cell] of [
    [["F2"], "v\r\n", "bv"],
    [["w"], "\r\nv\n\n", "w\nv\n"],
  ] as const) {
    await page.evaluate((text) => navigator.clipboard.writeText(text), text);
    await page.keyboard.press("Tab");
    for (const key of keys) await page.keyboard.press(key);
    await page.keyboard.press("Control+V");
    await page.keyboard.press("Enter");
    assert.equal((await state(page)).table[1]![keys[0] === "F2" ? 1 : 2], cell, text);
  }
});

test("the menu's copy, cut and paste go through the asynchronous clipboard", async (t) => {
  await env.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const page = await open(t, { active: [1, 0], sel: [1, 0, 2, 1] });
  const readBack = () => page.evaluate(() => navigator.clipboard.readText());
  await page.evaluate(() => window.lattisHarness.grid!.copySelection(false));
  assert.equal(await readBack(), "a\tb\r\ne\t\"x\ny\"\r\n");

  await page.evaluate(() => window.lattisHarness.grid!.copySelection(true));
  assert.equal(await readBack(), "a\tb\r\ne\t\"x\ny\"\r\n");
  let s = await state(page);
  assert.deepEqual(s.table, withCells({ "1,0": "", "1,1": "", "2,0": "", "2,1": "" }));
  assert.equal(s.steps, 1, "a menu cut is one step");

  // Pasted where the selection was dragged to: at (4, 2).
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.setActive(4, 2);
    return g.pasteFromClipboard();
  });
  s = await state(page);
  assert.deepEqual(s.table[4], ["m", "n", "a", "b"]);
  assert.deepEqual([s.sel, s.steps], [[4, 2, 4, 3], 2]);

  // An empty read pastes nothing: the active cell keeps its value.
  await page.evaluate(() => navigator.clipboard.writeText(""));
  await page.evaluate(() => window.lattisHarness.grid!.pasteFromClipboard());
  s = await state(page);
  assert.deepEqual([s.table[4], s.steps], [["m", "n", "a", "b"], 2]);
  assert.equal(await undoAll(page), 2);
  assert.deepEqual((await state(page)).table, FIXTURE);
});

test("a large block shows the busy note first; its copy then goes through the asynchronous clipboard", async (t) => {
  await env.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const page = await openGridHarness(env, t);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    const table = Array.from({ length: 400 }, (_, r) => Array.from({ length: 300 }, (_, c) => `${r}:${c}`));
    const notes: Array<string | null> = [];
    (window as unknown as { notes: typeof notes }).notes = notes;
    const g = h.mount(h.table(table), {
      onBusy: async (what) => {
        notes.push(what);
      },
    });
    g.sel = { r0: 0, c0: 0, r1: 399, c1: 299 };
    g.focus();
  });
  const notes = () => page.evaluate(() => (window as unknown as { notes: Array<string | null> }).notes);
  assert.deepEqual(await fire(page, "copy"), { data: "", prevented: true }, "nothing given through the event");
  await page.waitForFunction(() => (window as unknown as { notes: unknown[] }).notes.length === 2);
  assert.deepEqual(await notes(), ["コピーしています…", null]);
  const text = await page.evaluate(() => navigator.clipboard.readText());
  const rows = Array.from({ length: 400 }, (_, r) => Array.from({ length: 300 }, (_, c) => `${r}:${c}`).join("\t"));
  assert.equal(text, rows.join("\r\n") + "\r\n");

  // Pasted back one row lower: written after the note, one step.
  await page.evaluate(() => window.lattisHarness.grid!.setActive(1, 0));
  assert.equal((await fire(page, "paste", text)).prevented, true);
  await page.waitForFunction(() => (window as unknown as { notes: unknown[] }).notes.length === 4);
  assert.deepEqual((await notes()).slice(2), ["貼り付けています…", null]);
  const s = await state(page);
  assert.deepEqual([s.table[1]?.[0], s.table[399]?.[299], s.steps, s.sel], ["0:0", "398:299", 1, [1, 0, 399, 299]]);
});
