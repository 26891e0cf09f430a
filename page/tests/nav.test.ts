// Selection, keyboard navigation and the in-cell editor of the grid, driven
// in Chromium through real key presses, mouse presses and input-method events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { servePage, launchChromium } from "./browser";

let server: Awaited<ReturnType<typeof servePage>>;
let chrome: Awaited<ReturnType<typeof launchChromium>>;

before(async () => {
  server = await servePage(join(process.cwd(), "build/harness"));
  chrome = await launchChromium();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

async function harness(t: { after(fn: () => Promise<void>): void }, width = 900, height = 500): Promise<Page> {
  const page = await chrome.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width, height });
  await page.goto(`${server.url}grid.harness.html`);
  await page.waitForFunction(() => window.lattisHarness !== undefined);
  t.after(async () => {
    await page.close();
    assert.deepEqual(errors, []);
  });
  return page;
}

// Five rows by four columns; row 0 is the frozen header row.
const FIXTURE = [
  ["h0", "h1", "h2", "h3"],
  ["a", "b", "", "d"],
  ["e", "", "", "h"],
  ["i", "j", "k", "l"],
  ["m", "n", "o", "p"],
];

interface Setup {
  table?: string[][];
  active?: [number, number];
  sel?: [number, number, number, number];
  readOnly?: boolean;
  freezeRows?: number;
  freezeCols?: number;
  noGrowth?: boolean;
}

// Mounts a grid over a copy of the table with the active cell, selection and
// switches of the setup, with the focus on the key sink.
async function mount(page: Page, setup: Setup = {}): Promise<void> {
  await page.evaluate((s) => {
    const h = window.lattisHarness;
    const source = h.table(structuredClone(s.table));
    if (s.noGrowth) Object.assign(source, { insertRows: undefined, insertCols: undefined });
    const edits: string[] = [];
    const g = h.mount(source, {
      freezeRows: s.freezeRows ?? 1,
      freezeCols: s.freezeCols ?? 0,
      onEdit: (r, c, text) => edits.push(`${r},${c},${text}`),
    });
    (window as unknown as { edits: string[] }).edits = edits;
    g.setReadOnly(s.readOnly ?? false);
    if (s.active) g.setActive(s.active[0], s.active[1]);
    if (s.sel) g.sel = { r0: s.sel[0], c0: s.sel[1], r1: s.sel[2], c1: s.sel[3] };
    g.render();
    g.focus();
  }, { ...setup, table: setup.table ?? FIXTURE });
}

// What a test compares: the active cell, the selection, the open edit, the
// table and the undo steps recorded.
async function state(page: Page) {
  return page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const source = g.source as unknown as { table: string[][]; cols: number; done: unknown[] };
    const s = g.selection;
    return {
      active: [g.activeCell.r, g.activeCell.c],
      sel: [s.r0, s.c0, s.r1, s.c1],
      edit: g.editing ? (g.editing.useKeySink ? "typing" : "full") : null,
      buf: g.editing?.buf ?? null,
      table: source.table.map((row) => Array.from({ length: source.cols }, (_, c) => row[c] ?? "")),
      steps: source.done.length,
      edits: (window as unknown as { edits: string[] }).edits,
    };
  });
}

// The fixture with some cells changed ("r,c" → text) and rows or columns added.
function changed(cells: Record<string, string> = {}, addRows = 0, addCols = 0): string[][] {
  const table = FIXTURE.map((row) => [...row, ...Array<string>(addCols).fill("")]);
  for (let i = 0; i < addRows; i++) table.push(Array<string>(4 + addCols).fill(""));
  for (const [key, text] of Object.entries(cells)) {
    const [r, c] = key.split(",").map(Number) as [number, number];
    (table[r] as string[])[c] = text;
  }
  return table;
}

test("the key map: moves, growth, Tab order, jumps, clearing, edits, undo and redo", async (t) => {
  const page = await harness(t);
  // Each case: setup, keys pressed in order ("(read-only)" switches the grid
  // to read-only), then the expected active cell, selection (collapsed on the
  // active cell unless given), open edit, table and number of undo steps.
  const cases: Array<{
    name: string;
    setup: Setup;
    keys: string[];
    active: [number, number];
    sel?: [number, number, number, number];
    edit?: "full" | "typing" | null;
    buf?: string;
    table?: string[][];
    steps?: number;
  }> = [
    { name: "ArrowDown", setup: { active: [1, 1] }, keys: ["ArrowDown"], active: [2, 1] },
    { name: "ArrowRight, ArrowLeft, ArrowUp", setup: { active: [2, 1] }, keys: ["ArrowRight", "ArrowRight", "ArrowLeft", "ArrowUp"], active: [1, 2] },
    { name: "Shift+ArrowDown moves and collapses the selection", setup: { active: [1, 1], sel: [1, 1, 2, 3] }, keys: ["Shift+ArrowDown"], active: [2, 1] },
    { name: "Alt+ArrowRight is a plain step", setup: { active: [1, 1] }, keys: ["Alt+ArrowRight"], active: [1, 2] },
    { name: "at the top left edges nothing moves", setup: { active: [0, 0] }, keys: ["ArrowUp", "ArrowLeft"], active: [0, 0] },
    {
      name: "ArrowDown on the last row appends a row",
      setup: { active: [4, 2] }, keys: ["ArrowDown"], active: [5, 2], table: changed({}, 1), steps: 1,
    },
    {
      name: "ArrowRight on the last column appends a column",
      setup: { active: [2, 3] }, keys: ["ArrowRight"], active: [2, 4], table: changed({}, 0, 1), steps: 1,
    },
    { name: "no growth while read-only", setup: { active: [4, 3], readOnly: true }, keys: ["ArrowDown", "ArrowRight", "Tab"], active: [4, 3] },
    { name: "no growth without insertion in the source", setup: { active: [4, 3], noGrowth: true }, keys: ["ArrowDown", "ArrowRight", "Tab"], active: [4, 3] },
    { name: "Tab to the next row's first column", setup: { active: [1, 3] }, keys: ["Tab"], active: [2, 0] },
    { name: "Shift+Tab to the previous row's last column", setup: { active: [2, 0] }, keys: ["Shift+Tab"], active: [1, 3] },
    { name: "Shift+Tab on A1 does nothing", setup: { active: [0, 0], sel: [0, 0, 2, 2] }, keys: ["Shift+Tab"], active: [0, 0], sel: [0, 0, 2, 2] },
    {
      name: "Tab on the last cell appends a row and goes to its first column",
      setup: { active: [4, 3] }, keys: ["Tab"], active: [5, 0], table: changed({}, 1), steps: 1,
    },
    { name: "Home and End stay in the row", setup: { active: [2, 2] }, keys: ["Home"], active: [2, 0] },
    { name: "End", setup: { active: [2, 1] }, keys: ["End"], active: [2, 3] },
    { name: "Ctrl+End and Ctrl+Home", setup: { active: [2, 1] }, keys: ["Control+End"], active: [4, 3] },
    { name: "Ctrl+Home", setup: { active: [3, 2] }, keys: ["Control+Home"], active: [0, 0] },
    { name: "Ctrl+ArrowDown through a block to its end", setup: { active: [0, 0] }, keys: ["Control+ArrowDown"], active: [4, 0] },
    { name: "Ctrl+ArrowRight from an empty cell to the next filled one", setup: { active: [2, 1] }, keys: ["Control+ArrowRight"], active: [2, 3] },
    { name: "Ctrl+Shift+ArrowLeft jumps too", setup: { active: [2, 3] }, keys: ["Control+Shift+ArrowLeft"], active: [2, 0] },
    {
      name: "Delete clears the selection, one step per written cell",
      setup: { active: [1, 0], sel: [1, 0, 2, 1] }, keys: ["Delete"], active: [1, 0], sel: [1, 0, 2, 1],
      table: changed({ "1,0": "", "1,1": "", "2,0": "" }), steps: 3,
    },
    {
      name: "Backspace clears too",
      setup: { active: [3, 3] }, keys: ["Backspace"], active: [3, 3], table: changed({ "3,3": "" }), steps: 1,
    },
    { name: "clearing writes nothing while read-only", setup: { active: [3, 3], readOnly: true }, keys: ["Delete"], active: [3, 3] },
    { name: "Enter opens a full edit with the cell's text", setup: { active: [1, 3] }, keys: ["Enter"], active: [1, 3], edit: "full", buf: "d" },
    { name: "F2 too", setup: { active: [1, 0] }, keys: ["F2"], active: [1, 0], edit: "full", buf: "a" },
    { name: "Enter and F2 open nothing while read-only", setup: { active: [1, 0], readOnly: true }, keys: ["Enter", "F2"], active: [1, 0] },
    {
      name: "a letter replaces the text; Enter commits and stays",
      setup: { active: [1, 0] }, keys: ["x", "Enter"], active: [1, 0], table: changed({ "1,0": "x" }), steps: 1,
    },
    {
      name: "F2, a letter and Enter append to the text",
      setup: { active: [1, 0] }, keys: ["F2", "x", "Enter"], active: [1, 0], table: changed({ "1,0": "ax" }), steps: 1,
    },
    { name: "a letter opens a typing edit", setup: { active: [2, 2] }, keys: ["q"], active: [2, 2], edit: "typing", buf: "q" },
    { name: "typing is discarded while read-only", setup: { active: [2, 2], readOnly: true }, keys: ["q", "w"], active: [2, 2] },
    { name: "Escape leaves the document alone", setup: { active: [1, 0] }, keys: ["x", "y", "Escape"], active: [1, 0] },
    { name: "committing the same text writes nothing", setup: { active: [1, 0] }, keys: ["F2", "Enter"], active: [1, 0] },
    {
      name: "in a typing edit ArrowDown commits and moves",
      setup: { active: [1, 1] }, keys: ["z", "ArrowDown"], active: [2, 1], table: changed({ "1,1": "z" }), steps: 1,
    },
    { name: "in a full edit ArrowDown stays in the editor", setup: { active: [1, 1] }, keys: ["F2", "ArrowDown", "ArrowLeft"], active: [1, 1], edit: "full", buf: "b" },
    {
      name: "in an edit Tab commits and moves on",
      setup: { active: [1, 3] }, keys: ["F2", "!", "Tab"], active: [2, 0], table: changed({ "1,3": "d!" }), steps: 1,
    },
    {
      name: "in an edit Shift+Tab commits and moves back",
      setup: { active: [1, 1] }, keys: ["v", "Shift+Tab"], active: [1, 0], table: changed({ "1,1": "v" }), steps: 1,
    },
    { name: "Ctrl+Z undoes a commit", setup: { active: [1, 0] }, keys: ["x", "Enter", "Control+z"], active: [1, 0] },
    {
      name: "Ctrl+Y and Ctrl+Shift+Z redo",
      setup: { active: [1, 0] }, keys: ["x", "Tab", "y", "Tab", "Control+z", "Control+z", "Control+y", "Control+Shift+Z"],
      active: [1, 2], table: changed({ "1,0": "x", "1,1": "y" }), steps: 2,
    },
    {
      name: "Ctrl+Z in an open edit goes to the editor, not the document",
      setup: { active: [1, 0] }, keys: ["x", "Enter", "ArrowDown", "q", "Control+z"], active: [2, 0], edit: "typing", buf: "",
      table: changed({ "1,0": "x" }), steps: 1,
    },
    {
      name: "undo is ignored while read-only",
      setup: { active: [1, 0] }, keys: ["x", "Enter", "(read-only)", "Control+z"], active: [1, 0], table: changed({ "1,0": "x" }), steps: 1,
    },
  ];
  for (const tc of cases) {
    await mount(page, tc.setup);
    for (const key of tc.keys) {
      if (key === "(read-only)") await page.evaluate(() => window.lattisHarness.grid!.setReadOnly(true));
      else await page.keyboard.press(key);
    }
    const got = await state(page);
    const [r, c] = tc.active;
    assert.deepEqual(
      { active: got.active, sel: got.sel, edit: got.edit, buf: got.buf, table: got.table, steps: got.steps },
      {
        active: tc.active,
        sel: tc.sel ?? [r, c, r, c],
        edit: tc.edit ?? null,
        buf: tc.buf ?? null,
        table: tc.table ?? FIXTURE,
        steps: tc.steps ?? 0,
      },
      tc.name,
    );
  }
});
