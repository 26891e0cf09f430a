// Selection, keyboard navigation and the in-cell editor of the grid, driven
// in Chromium through real key presses, mouse presses and input-method events.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

const harness = (t: { after(fn: () => Promise<void>): void }, width?: number, height?: number): Promise<Page> =>
  openGridHarness(env, t, width, height);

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

test("growth is one undoable step, and undo brings the active cell back inside at once", async (t) => {
  const page = await harness(t);
  await mount(page, { active: [4, 1] });
  await page.keyboard.press("ArrowDown");
  let got = await state(page);
  assert.deepEqual([got.active, got.table.length, got.steps, got.edits], [[5, 1], 6, 1, ["-1,-1,"]]);
  await page.keyboard.press("Control+z");
  got = await state(page);
  assert.deepEqual([got.active, got.sel, got.table], [[4, 1], [4, 1, 4, 1], FIXTURE]);
  // An edit opened now writes a cell the source holds.
  await page.keyboard.press("x");
  await page.keyboard.press("Enter");
  assert.deepEqual((await state(page)).table, changed({ "4,1": "x" }));

  // A column appended at the end and taken back by an undo: the selection
  // that reached into it is cut back with the active cell.
  await mount(page, { active: [2, 3] });
  await page.keyboard.press("ArrowRight");
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.sel = { r0: 1, c0: 2, r1: 3, c1: 4 };
  });
  await page.evaluate(() => window.lattisHarness.grid!.undo());
  got = await state(page);
  assert.deepEqual([got.active, got.sel, got.table], [[2, 3], [1, 2, 3, 3], FIXTURE]);
});

test("PageDown stops on the last row, and appends only when it lands one past it", async (t) => {
  const page = await harness(t);
  const rows = Array.from({ length: 40 }, (_, r) => [`r${r}`, "x"]);
  await mount(page, { table: rows });
  const k = await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    return Math.max(1, Math.floor(g.scroll.clientHeight / 28) - 1);
  });
  assert.ok(k >= 3, `page step ${k}`);
  await page.keyboard.press("PageDown");
  assert.deepEqual((await state(page)).active, [k, 0]);
  await page.keyboard.press("PageUp");
  assert.deepEqual((await state(page)).active, [0, 0]);

  await mount(page, { table: rows, active: [37, 0] });
  await page.keyboard.press("PageDown");
  let got = await state(page);
  assert.deepEqual([got.active, got.table.length], [[39, 0], 40], "an overshoot stops on the last row");

  await mount(page, { table: rows, active: [40 - k, 1] });
  await page.keyboard.press("PageDown");
  got = await state(page);
  assert.deepEqual([got.active, got.table.length, got.steps], [[40, 1], 41, 1], "landing one past the end appends");
});

test("Ctrl+arrow jumps over blocks; steps pass over hidden rows and columns", async (t) => {
  const page = await harness(t);
  const column = [["A"], [""], [""], ["B"], ["C"], [""]];
  await mount(page, { table: column, freezeRows: 0 });
  const landings: number[] = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Control+ArrowDown");
    landings.push((await state(page)).active[0] as number);
  }
  assert.deepEqual(landings, [3, 4, 5, 5], "A → B → C → the last row, and no growth");
  await page.keyboard.press("Control+ArrowUp");
  assert.deepEqual((await state(page)).active, [4, 0]);

  // Rows 2 and 3 hidden, column 2 hidden.
  const hide = (rowsToHide: number[], colsToHide: number[]) =>
    page.evaluate(
      ({ rs, cs }) => {
        const g = window.lattisHarness.grid!;
        for (const r of rs) g.rowGeom.setSize(r, 0);
        for (const c of cs) g.setColWidth(c, 0);
      },
      { rs: rowsToHide, cs: colsToHide },
    );
  await mount(page, { active: [1, 1] });
  await hide([2, 3], [2]);
  const walk: number[][] = [];
  for (const key of ["ArrowDown", "ArrowRight", "ArrowUp", "ArrowLeft", "Control+ArrowUp"]) {
    await page.keyboard.press(key);
    walk.push((await state(page)).active);
  }
  assert.deepEqual(walk, [[4, 1], [4, 3], [1, 3], [1, 1], [0, 1]]);
  // A jump that ends on a hidden row is carried past it in its direction.
  await mount(page, { active: [0, 0], table: [["a"], ["b"], ["c"], ["d"], ["e"]] });
  await hide([3], []);
  await page.keyboard.press("Control+ArrowDown");
  await page.keyboard.press("Control+ArrowUp");
  assert.deepEqual((await state(page)).active, [0, 0]);
  await mount(page, { active: [4, 0], table: [["a"], ["b"], ["c"], ["d"], ["e"]] });
  await hide([0], []);
  await page.keyboard.press("Control+ArrowUp");
  assert.deepEqual((await state(page)).active, [0, 0], "passing up over hidden row 0 stops at the edge");

  // All rows after the active one hidden: the step reaches one past the end and appends.
  await mount(page, { active: [2, 0] });
  await hide([3, 4], []);
  await page.keyboard.press("ArrowDown");
  const got = await state(page);
  assert.deepEqual([got.active, got.table.length], [[5, 0], 6]);
});

test("Delete on a 3 by 3 block is nine history steps", async (t) => {
  const page = await harness(t);
  await mount(page, { active: [2, 1], sel: [2, 1, 4, 3] });
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    for (let r = 2; r <= 4; r++) for (let c = 1; c <= 3; c++) g.setCell(r, c, `v${r}${c}`);
  });
  const filled = (await state(page)).table;
  const before = (await state(page)).steps;
  await page.keyboard.press("Delete");
  const cleared = await state(page);
  assert.equal(cleared.steps - before, 9);
  assert.ok(cleared.table.slice(2).every((row) => row.slice(1).every((v) => v === "")));
  for (let i = 0; i < 8; i++) await page.keyboard.press("Control+z");
  assert.notDeepEqual((await state(page)).table, filled, "eight undos are not enough");
  await page.keyboard.press("Control+z");
  assert.deepEqual((await state(page)).table, filled);
});

// The box of an element relative to the scroll area's viewport, and that viewport.
function boxes(page: Page, selector: string) {
  return page.evaluate((sel) => {
    const g = window.lattisHarness.grid!;
    const view = g.scroll.getBoundingClientRect();
    const el = g.root.querySelector(sel)?.getBoundingClientRect();
    return {
      H: g.scroll.clientHeight,
      W: g.scroll.clientWidth,
      left: g.scroll.scrollLeft,
      cell: el ? { top: el.top - view.top, bottom: el.bottom - view.top, left: el.left - view.left, right: el.right - view.left } : null,
    };
  }, selector);
}

test("the active cell is scrolled into view with one row or column to spare", async (t) => {
  const page = await harness(t);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    h.mount(h.formula(300, 40), { freezeRows: 1, freezeCols: 1 }).focus();
  });
  // Down past the bottom of the view: one row-height stays visible below.
  for (let i = 0; i < 20; i++) await page.keyboard.press("ArrowDown");
  let b = await boxes(page, '.lattis-cells [data-r="20"][data-c="1"]');
  assert.equal(b.cell?.bottom, b.H - 28);
  // Back up above the view: one row-height stays visible above.
  await page.evaluate(() => window.lattisHarness.grid!.setActive(200, 5));
  for (let i = 0; i < 30; i++) await page.keyboard.press("ArrowUp");
  b = await boxes(page, '.lattis-cells [data-r="170"][data-c="5"]');
  assert.equal(b.cell?.top, 28);
  // Right past the view, then into the pinned column.
  for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowRight");
  b = await boxes(page, '.lattis-cells [data-r="170"][data-c="15"]');
  assert.equal(b.cell?.right, b.W - 110);
  await page.keyboard.press("Home");
  b = await boxes(page, '.lattis-pincells [data-r="170"][data-c="0"]');
  assert.equal(b.left, 0);
  // Frozen rows never scroll the body.
  const top = await page.evaluate(() => window.lattisHarness.grid!.bodyScrollTop());
  await page.evaluate(() => window.lattisHarness.grid!.setActive(0, 0));
  assert.equal(await page.evaluate(() => window.lattisHarness.grid!.bodyScrollTop()), top);
});

test("rows beyond the browser's height limit are reached by keys and placed exactly", async (t) => {
  const page = await harness(t, 900, 600);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    h.mount(h.formula(10_000_000, 20), { freezeRows: 1 }).focus();
  });
  await page.keyboard.press("Control+End");
  let b = await boxes(page, '.lattis-cells [data-r="9999999"][data-c="19"]');
  assert.equal(b.cell?.bottom, b.H, "the last row ends at the bottom of the view");
  for (const row of [1_300_000, 5_000_000, 9_999_000]) {
    await page.evaluate(() => window.lattisHarness.grid!.setActive(1, 0));
    await page.evaluate((r) => window.lattisHarness.grid!.setActive(r - 1, 0), row);
    await page.keyboard.press("ArrowDown");
    b = await boxes(page, `.lattis-cells [data-r="${row}"][data-c="0"]`);
    assert.equal(b.cell?.bottom, b.H - 28, `row ${row + 1}`);
    await page.keyboard.press("PageUp");
    const k = Math.floor(b.H / 28) - 1;
    b = await boxes(page, `.lattis-cells [data-r="${row - k}"][data-c="0"]`);
    assert.equal(b.cell?.top, 28, `row ${row - k + 1}`);
  }
});

// The centre of a cell item in the given pane.
async function centre(page: Page, r: number, c: number, paneClass = "lattis-cells"): Promise<{ x: number; y: number }> {
  const box = await page.locator(`.${paneClass} [data-r="${r}"][data-c="${c}"]`).boundingBox();
  assert.ok(box, `cell ${r},${c} is drawn`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test("presses select one cell, drags stretch the selection, a secondary press keeps it", async (t) => {
  const page = await harness(t);
  await mount(page, { freezeCols: 1 });
  const press = async (r: number, c: number, pane?: string, modifiers: Array<"Shift" | "Control"> = []) => {
    const at = await centre(page, r, c, pane);
    for (const m of modifiers) await page.keyboard.down(m);
    await page.mouse.click(at.x, at.y);
    for (const m of modifiers) await page.keyboard.up(m);
  };
  await press(2, 1);
  let got = await state(page);
  assert.deepEqual([got.active, got.sel], [[2, 1], [2, 1, 2, 1]]);
  assert.ok(await page.evaluate(() => document.activeElement === window.lattisHarness.grid!.keysink));

  // Drag from C3 over D4 to D5: the active cell stays where the drag began.
  const from = await centre(page, 2, 2);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const [r, c] of [[3, 3], [4, 3]] as const) {
    const at = await centre(page, r, c);
    await page.mouse.move(at.x, at.y, { steps: 3 });
  }
  await page.mouse.up();
  const away = await centre(page, 1, 1);
  await page.mouse.move(away.x, away.y);
  got = await state(page);
  assert.deepEqual([got.active, got.sel], [[2, 2], [2, 2, 4, 3]], "the release ends the drag");
  await page.waitForFunction(() => window.lattisHarness.grid!.cells.querySelector('[data-r="4"][data-c="3"].inrange') !== null);
  assert.deepEqual(
    await page.$$eval(".lattis-rowhdr .lattis-rh.sel, .lattis-colhdr .lattis-ch.sel", (els) => els.map((e) => e.textContent)),
    ["C", "D", "3", "4", "5"],
  );

  // A secondary press inside the block changes nothing.
  const inside = await centre(page, 3, 2);
  await page.mouse.click(inside.x, inside.y, { button: "right" });
  got = await state(page);
  assert.deepEqual([got.active, got.sel], [[2, 2], [2, 2, 4, 3]]);
  // It opened the context menu, which would take the presses below it.
  await page.evaluate(() => window.lattisHarness.grid!.closeMenu());

  // Shift or Ctrl with a press selects the pressed cell alone, in any cell pane.
  await press(4, 2, undefined, ["Shift"]);
  assert.deepEqual((await state(page)).sel, [4, 2, 4, 2]);
  await press(3, 0, "lattis-pincells", ["Control"]);
  assert.deepEqual((await state(page)).sel, [3, 0, 3, 0]);
  await press(0, 2, "lattis-frzcells:not(.lattis-frzcells-pin)");
  await press(0, 0, "lattis-frzcells-pin");
  got = await state(page);
  assert.deepEqual([got.active, got.sel, got.edit], [[0, 0], [0, 0, 0, 0], null]);

  // A press on another cell, or on a column's grip, commits an open edit first.
  await page.keyboard.type("1");
  await press(2, 2);
  await page.keyboard.type("2");
  const grip = (await page.locator('.lattis-colhdr:not(.lattis-colhdr-pin) .lattis-ch[data-c="3"]').boundingBox())!;
  await page.mouse.click(grip.x + grip.width - 2, grip.y + grip.height / 2);
  got = await state(page);
  assert.deepEqual([got.active, got.edit, got.table], [[2, 2], null, changed({ "0,0": "1", "2,2": "2" })]);
});

test("two presses on one cell open the editor when under 450 ms apart", async (t) => {
  const page = await harness(t);
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await mount(page, { freezeRows: 0 });
  const pressTwice = async (first: [number, number], second: [number, number], gap: number) => {
    await page.evaluate(() => window.lattisHarness.grid!.cancelEdit());
    await page.clock.runFor(1000);
    const a = await centre(page, ...first);
    await page.mouse.click(a.x, a.y);
    await page.clock.runFor(gap);
    const b = await centre(page, ...second);
    await page.mouse.click(b.x, b.y);
    return (await state(page)).edit;
  };
  assert.equal(await pressTwice([1, 1], [1, 1], 449), "full");
  assert.deepEqual(await page.evaluate(() => document.activeElement?.tagName), "TEXTAREA");
  assert.equal(await pressTwice([1, 1], [1, 1], 450), null);
  assert.equal(await pressTwice([1, 1], [1, 2], 10), null, "presses on two cells");
  await page.evaluate(() => window.lattisHarness.grid!.setReadOnly(true));
  assert.equal(await pressTwice([2, 1], [2, 1], 100), null, "read-only");
});

// The open editor: its cell's size, its own height, its text and caret.
function editorState(page: Page) {
  return page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const editor = g.root.querySelector<HTMLTextAreaElement>(".lattis-cell.editing > textarea");
    const item = editor?.parentElement;
    return {
      cell: item ? [item.getBoundingClientRect().width, item.getBoundingClientRect().height] : null,
      editorHeight: editor?.getBoundingClientRect().height ?? null,
      value: editor?.value ?? null,
      caret: editor ? [editor.selectionStart, editor.selectionEnd] : null,
      focused: document.activeElement === editor ? "editor" : document.activeElement === g.keysink ? "keysink" : "other",
    };
  });
}

test("the editor grows with its lines up to eight and with its longest line up to the pane's edge", async (t) => {
  const page = await harness(t);
  await mount(page, { active: [1, 1] });
  await page.keyboard.press("F2");
  let ed = await editorState(page);
  assert.deepEqual([ed.cell, ed.editorHeight, ed.focused], [[110, 28], 20, "editor"], "one line keeps the row height");
  for (const line of ["2", "3"]) {
    await page.keyboard.press("Alt+Enter");
    await page.keyboard.type(line);
  }
  ed = await editorState(page);
  assert.deepEqual([ed.cell, ed.editorHeight, ed.value], [[110, 68], 60, "b\n2\n3"]);
  for (let i = 0; i < 4; i++) await page.keyboard.press("Backspace");
  ed = await editorState(page);
  assert.deepEqual([ed.cell, ed.editorHeight, ed.value], [[110, 28], 20, "b"], "removing the lines shrinks it back");
  await page.evaluate(() => window.lattisHarness.grid!.render());
  assert.deepEqual((await editorState(page)).cell, [110, 28], "also after a render");
  for (let i = 2; i <= 12; i++) {
    await page.keyboard.press("Alt+Enter");
    await page.keyboard.type(String(i));
  }
  ed = await editorState(page);
  assert.deepEqual([ed.cell, ed.editorHeight], [[110, 168], 160], "twelve lines stop at eight");
  await page.keyboard.press("Escape");

  // A long line: as wide as the text plus 22 px, up to 6 px before the pane's right edge.
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("F2");
  await page.keyboard.type("wide text");
  const fitted = await page.evaluate(() => window.lattisHarness.grid!.textWidth("wide text") + 22);
  ed = await editorState(page);
  assert.equal(ed.cell?.[0], Math.max(110, fitted));
  await page.keyboard.type(" and more".repeat(20));
  ed = await editorState(page);
  const b = await boxes(page, ".lattis-cell.editing");
  assert.equal(b.cell?.right, b.W - 6);
  await page.keyboard.press("Enter");
  const item = await boxes(page, '.lattis-cells [data-r="1"][data-c="2"]');
  assert.equal(item.cell!.right - item.cell!.left, 110, "the cell is back to its column's width");
});

test("Alt+Enter: at the caret in a full edit, at the end in a typing edit", async (t) => {
  const page = await harness(t);
  await mount(page, { table: [["abcd", "abcd", ""]], freezeRows: 0 });
  await page.keyboard.press("F2");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Alt+Enter");
  let ed = await editorState(page);
  assert.deepEqual([ed.value, ed.caret], ["ab\ncd", [3, 3]], "split at the caret, caret at the start of the second line");
  await page.keyboard.press("Enter");

  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("F2");
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Alt+Enter");
  ed = await editorState(page);
  assert.deepEqual([ed.value, ed.caret], ["a\n", [2, 2]], "the line feed replaces the selected stretch");
  await page.keyboard.press("Enter");

  await page.keyboard.press("ArrowRight");
  await page.keyboard.type("xy");
  await page.keyboard.press("Alt+Enter");
  await page.keyboard.type("z");
  ed = await editorState(page);
  assert.deepEqual([ed.value, ed.focused], ["xy\nz", "keysink"]);
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("w");
  await page.keyboard.press("Enter");
  assert.deepEqual((await state(page)).table, [["ab\ncd", "a\n", "xyw"]], "the line feed is an ordinary character of the buffer");
});

test("a text beginning with a line feed is edited as it is", async (t) => {
  const page = await harness(t);
  await mount(page, { table: [["\nsecond", "x"]], freezeRows: 0 });
  await page.keyboard.press("F2");
  const ed = await editorState(page);
  assert.deepEqual([ed.value, ed.cell?.[1]], ["\nsecond", 48]);
  await page.keyboard.press("Enter");
  const got = await state(page);
  assert.deepEqual([got.steps, got.edits, got.table], [0, [], [["\nsecond", "x"]]], "committing unchanged writes nothing");
});

test("an edit survives its cell leaving the view; keys typed meanwhile are kept", async (t) => {
  const page = await harness(t);
  const rows = Array.from({ length: 200 }, (_, r) => [`r${r}`, "x"]);
  await mount(page, { table: rows, active: [2, 0] });
  await page.keyboard.press("F2");
  await page.keyboard.type("+1");
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.scroll.scrollTop = 3000;
    g.render();
  });
  let ed = await editorState(page);
  assert.deepEqual([ed.value, ed.focused], [null, "keysink"], "no editor drawn; the grid keeps the keys");
  await page.keyboard.type("+2");
  assert.deepEqual((await state(page)).buf, "r2+1+2");
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.scroll.scrollTop = 0;
    g.render();
  });
  ed = await editorState(page);
  assert.deepEqual([ed.value, ed.focused, ed.caret], ["r2+1+2", "editor", [6, 6]]);
  await page.keyboard.press("Enter");
  assert.equal((await state(page)).table[2]?.[0], "r2+1+2");
});

test("a printable key with the focus on the grid's root opens a typing edit that keeps the character", async (t) => {
  const page = await harness(t);
  await mount(page, { active: [1, 0] });
  await page.evaluate(() => window.lattisHarness.grid!.root.focus());
  await page.keyboard.type("gh");
  await page.keyboard.press("Enter");
  assert.deepEqual((await state(page)).table, changed({ "1,0": "gh" }));
});

test("Enter that confirms an input-method conversion does not commit; the next Enter does", async (t) => {
  const page = await harness(t);
  const cdp = await page.context().newCDPSession(page);
  // An input method's key press: key code 229, no text of its own.
  const imeKey = async (key: string) => {
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key, code: key === "Enter" ? "Enter" : "", windowsVirtualKeyCode: 229 });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key, code: key === "Enter" ? "Enter" : "", windowsVirtualKeyCode: 229 });
  };
  const compose = (text: string) => cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });

  // A typing edit: the first key goes to the input method ("Process").
  await mount(page, { active: [1, 1] });
  await imeKey("Process");
  await compose("に");
  await compose("にほんご");
  let got = await state(page);
  assert.deepEqual([got.edit, got.buf], ["typing", "にほんご"], "the composition shows in the buffer");
  await compose("日本語");
  await imeKey("Enter");
  await cdp.send("Input.insertText", { text: "日本語" });
  got = await state(page);
  assert.deepEqual([got.edit, got.buf, got.steps], ["typing", "日本語", 0]);
  await page.keyboard.press("Enter");
  got = await state(page);
  assert.deepEqual([got.edit, got.table, got.steps], [null, changed({ "1,1": "日本語" }), 1]);

  // A full edit: the composition takes place in the editor.
  await page.keyboard.press("F2");
  await compose("かな");
  await imeKey("Enter");
  await cdp.send("Input.insertText", { text: "仮名" });
  got = await state(page);
  assert.deepEqual([got.edit, got.buf], ["full", "日本語仮名"]);
  await page.keyboard.press("Enter");
  assert.deepEqual((await state(page)).table, changed({ "1,1": "日本語仮名" }));

  // A composition that begins without a key press the grid saw still opens a typing edit.
  await page.keyboard.press("ArrowDown");
  await compose("え");
  await cdp.send("Input.insertText", { text: "絵" });
  await page.keyboard.press("Enter");
  assert.deepEqual((await state(page)).table, changed({ "1,1": "日本語仮名", "2,1": "絵" }));

  // Read-only: the composed text is discarded.
  await page.evaluate(() => window.lattisHarness.grid!.setReadOnly(true));
  await imeKey("Process");
  await compose("む");
  await cdp.send("Input.insertText", { text: "無" });
  got = await state(page);
  assert.deepEqual([got.edit, got.table.at(2), await page.evaluate(() => window.lattisHarness.grid!.keysink.value)], [null, ["e", "絵", "", "h"], ""]);
});

test("hiding the active cell's column or row, or filtering its row out, moves it to the nearest shown one", async (t) => {
  const page = await harness(t);
  const cases: Array<{ name: string; active: [number, number]; sel: [number, number, number, number]; hide: () => void; to: [number, number] }> = [
    { name: "a column: the next one", active: [2, 1], sel: [2, 1, 3, 1], hide: () => window.lattisHarness.grid!.hideColsSel(), to: [2, 2] },
    { name: "the last columns: the one before", active: [1, 3], sel: [1, 2, 1, 3], hide: () => window.lattisHarness.grid!.hideColsSel(), to: [1, 1] },
    { name: "a row: the next one", active: [2, 0], sel: [2, 0, 2, 3], hide: () => window.lattisHarness.grid!.hideRowsSel(), to: [3, 0] },
    {
      name: "a filter that leaves the row out: the nearest row it shows",
      active: [2, 0],
      sel: [2, 0, 4, 1],
      hide: () => window.lattisHarness.grid!.setColFilter(0, { op: "contains", value: "i" }),
      to: [3, 0],
    },
  ];
  for (const c of cases) {
    await mount(page, { active: c.active, sel: c.sel });
    await page.evaluate(c.hide);
    const got = await state(page);
    assert.deepEqual([got.active, got.sel], [c.to, [...c.to, ...c.to]], c.name);
    // Typing and Delete then change the shown cell, never the hidden one.
    await page.keyboard.type("w");
    await page.keyboard.press("Enter");
    assert.deepEqual((await state(page)).table, changed({ [`${c.to[0]},${c.to[1]}`]: "w" }), c.name);
  }
});

test("a typing edit keeps a first character beyond the basic plane", async (t) => {
  const page = await harness(t);
  await mount(page, { active: [1, 0] });
  // What a key press of 𠮷 gives: the key event, then the character in the key sink.
  await page.evaluate(() => {
    const sink = window.lattisHarness.grid!.keysink;
    sink.dispatchEvent(new KeyboardEvent("keydown", { key: "𠮷", bubbles: true, cancelable: true }));
    sink.value += "𠮷";
    sink.dispatchEvent(new InputEvent("input", { bubbles: true, data: "𠮷", inputType: "insertText" }));
  });
  await page.keyboard.insertText("野家");
  await page.keyboard.press("Enter");
  assert.deepEqual((await state(page)).table, changed({ "1,0": "𠮷野家" }));
});

test("middle and other non-primary presses change nothing, on cells and headers alike", async (t) => {
  const page = await harness(t);
  await mount(page, { active: [1, 1] });
  const before = await state(page);
  for (const target of ['.lattis-scroll [data-r="3"][data-c="2"]', '.lattis-colhdr .lattis-ch[data-c="2"]', '.lattis-rowhdr .lattis-rh[data-r="3"]']) {
    const box = (await page.locator(target).first().boundingBox())!;
    await page.mouse.click(box.x + 5, box.y + 5, { button: "middle" });
    const got = await state(page);
    assert.deepEqual([got.active, got.sel, got.table, got.edit], [before.active, before.sel, before.table, null], target);
  }
});
