// Column filters of the grid in Chromium: the rules through a source without
// the bulk call (the grid's own loop), the dialog driven by real keys and
// clicks, and navigation over the rows a filter hides.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

// Row numbers shown in the row headers (frozen and body), as the user reads them.
function shownRows(page: Page): Promise<number[]> {
  return page.$$eval(".lattis-frzrowhdr .lattis-rh, .lattis-rowhdr .lattis-rh", (els) =>
    els.filter((e) => e.checkVisibility()).map((e) => Number(e.textContent)).sort((a, b) => a - b),
  );
}

// Column B of rows 2 .. 8: xABCx, abc, ABC, (empty), (missing), x, ABCx; D empty except in row 6.
const TABLE = [
  ["名前", "B", "C", "D"],
  ["1", "xABCx", "", ""],
  ["2", "abc", "", ""],
  ["3", "ABC", "", ""],
  ["4", "", "", ""],
  ["5"],
  ["6", "x", "", "d"],
  ["7", "ABCx", "", ""],
];

test("conditions hide exactly the rows that fail them, header rows never", async (t) => {
  const page = await openGridHarness(env, t);
  const results = await page.evaluate((table) => {
    const h = window.lattisHarness;
    const counts: number[] = [];
    const g = h.mount(h.table(table.map((r) => [...r])), { freezeRows: 1, onFilterChange: (n) => counts.push(n) });
    const shown = () => Array.from({ length: g.source.rows }, (_, r) => r).filter((r) => g.rowGeom.room(r) > 0).map((r) => r + 1);
    const out: Record<string, unknown> = {};
    const cases: Array<[string, number, string, string]> = [
      ["contains, letter case ignored", 1, "contains", "abc"],
      ["contains nothing keeps every row", 1, "contains", ""],
      ["equals is exact", 1, "equals", "abc"],
      ["equals nothing keeps the empty cells", 1, "equals", ""],
      ["empty", 1, "empty", "ignored"],
      ["nonempty", 1, "nonempty", ""],
      ["an unknown op tests as contains", 1, "like", "X"],
    ];
    for (const [name, c, op, value] of cases) {
      g.setColFilter(c, { op, value });
      out[name] = shown();
    }
    g.setColFilter(1, { op: "contains", value: "x" });
    g.setColFilter(3, { op: "empty", value: "" });
    out["B contains x and D empty"] = shown();
    out["count after two columns"] = g.filterCount;
    g.setColFilter(9, { op: "empty", value: "" });
    g.setColFilter(-1, { op: "empty", value: "" });
    out["columns outside are ignored"] = g.filterCount;
    g.setFreezeRows(3);
    g.render();
    out["three header rows are exempt"] = shown();
    g.setFreezeRows(1);
    g.setColFilter(3, null);
    out["removing D's condition"] = shown();
    g.clearFilters();
    out["cleared"] = shown();
    out.counts = counts;
    return out;
  }, TABLE);
  assert.deepEqual(results, {
    "contains, letter case ignored": [1, 2, 3, 4, 8],
    "contains nothing keeps every row": [1, 2, 3, 4, 5, 6, 7, 8],
    "equals is exact": [1, 3],
    "equals nothing keeps the empty cells": [1, 5, 6],
    empty: [1, 5, 6],
    nonempty: [1, 2, 3, 4, 7, 8],
    "an unknown op tests as contains": [1, 2, 7, 8],
    "B contains x and D empty": [1, 2, 8],
    "count after two columns": 2,
    "columns outside are ignored": 2,
    "three header rows are exempt": [1, 2, 3, 8],
    "removing D's condition": [1, 2, 7, 8],
    cleared: [1, 2, 3, 4, 5, 6, 7, 8],
    // The count of columns, not of rows, after each change; the ignored ones report nothing.
    counts: [1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 0],
  });
});

test("edits re-evaluate at the next render except a commit from the editor; conditions follow their columns", async (t) => {
  const page = await openGridHarness(env, t);
  await page.evaluate((table) => {
    const h = window.lattisHarness;
    const counts: number[] = [];
    (window as unknown as { counts: number[] }).counts = counts;
    const g = h.mount(h.table(table.map((r) => [...r])), { freezeRows: 1, onFilterChange: (n) => counts.push(n) });
    g.setColFilter(1, { op: "contains", value: "abc" });
    g.setActive(2, 1);
    g.focus();
  }, TABLE);
  // Row 3 (abc) edited in place to "zzz" stays visible...
  await page.keyboard.press("F2");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("zzz");
  await page.keyboard.press("Enter");
  assert.deepEqual(await shownRows(page), [1, 2, 3, 4, 8]);
  // ... until something else makes the marks stale: Delete on row 4 (ABC) hides both.
  await page.evaluate(() => window.lattisHarness.grid!.setActive(3, 1));
  await page.keyboard.press("Delete");
  assert.deepEqual(await shownRows(page), [1, 2, 8]);
  // Undo brings row 4 back.
  await page.keyboard.press("Control+z");
  assert.deepEqual(await shownRows(page), [1, 2, 4, 8]);

  const moved = await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.setColFilter(3, { op: "empty", value: "" });
    const keys = () => [...g.filters.keys()];
    const out: Record<string, number[]> = {};
    const counts = (window as unknown as { counts: number[] }).counts;
    counts.length = 0;
    g.filtersForInsertedCols(1, 2);
    out.inserted = keys();
    g.filtersForMovedCols(3, 1, 0);
    out.moved = keys();
    g.filtersForDeletedCols(0, 0);
    out.deleted = keys();
    out.counts = [...counts];
    return out;
  });
  // B and D become D and F; moving D to the front makes it A (F stays F);
  // deleting A drops that condition and F becomes E. The map keeps its order.
  // Only the deletion reports the count again.
  assert.deepEqual(moved, { inserted: [3, 5], moved: [0, 5], deleted: [4], counts: [1] });
});

test("the dialog edits one column's condition with the keyboard and the mouse", async (t) => {
  const page = await openGridHarness(env, t);
  await page.evaluate((table) => {
    const h = window.lattisHarness;
    const g = h.mount(h.table(table.map((r) => [...r])), { freezeRows: 1 });
    g.openFilterDialog(1);
  }, TABLE);
  const state = () =>
    page.evaluate(() => {
      const g = window.lattisHarness.grid!;
      const op = g.root.querySelector<HTMLSelectElement>(".fd-op")!;
      const val = g.root.querySelector<HTMLInputElement>(".fd-val")!;
      return {
        shown: g.filterdlg.checkVisibility(),
        op: op.selectedOptions[0]?.textContent,
        value: val.value,
        disabled: val.disabled,
        focus: document.activeElement?.className,
        filters: [...g.filters],
      };
    });
  assert.deepEqual(await state(), { shown: true, op: "含む", value: "", disabled: false, focus: "fd-op", filters: [] });

  // Typed into the value, Enter applies; the grid sees none of the keys (no edit opens).
  await page.click(".fd-val");
  await page.keyboard.type("ab");
  await page.keyboard.press("Enter");
  assert.deepEqual(await state(), {
    shown: false, op: "含む", value: "ab", disabled: false, focus: "lattis-keysink", filters: [[1, { op: "contains", value: "ab" }]],
  });
  assert.equal(await page.evaluate(() => window.lattisHarness.grid!.editing), null);
  assert.deepEqual(await shownRows(page), [1, 2, 3, 4, 8]);

  // "空" with text in the value keeps the text, disabled; reopening shows both.
  await page.evaluate(() => window.lattisHarness.grid!.openFilterDialog(1));
  await page.selectOption(".fd-op", "empty");
  assert.equal((await state()).disabled, true);
  await page.click(".fd-ok");
  await page.evaluate(() => window.lattisHarness.grid!.openFilterDialog(1));
  assert.deepEqual(await state(), {
    shown: true, op: "空", value: "ab", disabled: true, focus: "fd-op", filters: [[1, { op: "empty", value: "ab" }]],
  });
  assert.deepEqual(await shownRows(page), [1, 5, 6]);
  // Escape in the select closes without a change; × too; 解除 removes the condition.
  await page.keyboard.press("Escape");
  assert.equal((await state()).shown, false);
  await page.evaluate(() => window.lattisHarness.grid!.openFilterDialog(1));
  await page.click(".fd-x");
  assert.equal((await state()).filters.length, 1);
  await page.evaluate(() => window.lattisHarness.grid!.openFilterDialog(1));
  await page.click(".fd-clear");
  assert.deepEqual((await state()).filters, []);
  assert.deepEqual(await shownRows(page), [1, 2, 3, 4, 5, 6, 7, 8]);
  // The dialog names its column (with its header row's text) and floats at
  // the top right below the column letters, clear of the find bar's close button.
  const placed = async () =>
    page.evaluate(() => {
      const g = window.lattisHarness.grid!;
      g.openFilterDialog(2);
      const root = g.root.getBoundingClientRect();
      const dlg = g.filterdlg.getBoundingClientRect();
      const letters = g.colhdr.el.getBoundingClientRect();
      const close = g.findbar.querySelector(".fb-close")!.getBoundingClientRect();
      const overlaps = !g.findbar.hidden && dlg.left < close.right && close.left < dlg.right && dlg.top < close.bottom && close.top < dlg.bottom;
      return {
        title: g.filterdlg.querySelector(".fd-col")!.textContent,
        right: Math.round(root.right - dlg.right),
        belowLetters: dlg.top >= letters.bottom,
        overlaps,
        z: getComputedStyle(g.filterdlg).zIndex,
      };
    });
  const want = { title: `C列「${TABLE[0]![2]}」`, right: 8, belowLetters: true, overlaps: false, z: "20" };
  assert.deepEqual(await placed(), want);
  await page.evaluate(() => window.lattisHarness.grid!.openFind());
  assert.deepEqual(await placed(), want, "with the find bar open");
});

test("arrows and page steps pass over filtered rows on ten million rows; a cell write evaluates its row alone", async (t) => {
  const page = await openGridHarness(env, t);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    // Column 1 holds "keep" only on rows 0, 5, 4,000,000 and 9,999,999.
    const src = h.formula(10_000_000, 3);
    const keep = new Set([0, 5, 4_000_000, 9_999_999]);
    const get = src.get.bind(src);
    const w = window as unknown as { reads: number };
    w.reads = 0;
    src.get = (r: number, c: number) => {
      w.reads++;
      return c === 1 ? (keep.has(r) ? "keep" : "drop") : get(r, c);
    };
    const g = h.mount(src, { freezeRows: 1 });
    g.setColFilter(1, { op: "equals", value: "keep" });
    g.setActive(0, 0);
    g.focus();
  });
  const active = () => page.evaluate(() => window.lattisHarness.grid!.activeCell.r);
  const steps: Array<[string, number]> = [
    ["ArrowDown", 5],
    ["ArrowDown", 4_000_000],
    ["ArrowDown", 9_999_999],
    ["ArrowUp", 4_000_000],
    ["ArrowUp", 5],
    // A page lands on a hidden row and goes on to the next shown one.
    ["PageDown", 4_000_000],
    ["PageUp", 5],
  ];
  for (const [key, row] of steps) {
    await page.keyboard.press(key);
    assert.equal(await active(), row, key);
  }
  assert.deepEqual(await shownRows(page), [1, 6, 4_000_001, 10_000_000]);
  // Clearing a cell evaluates its row again, not the ten million.
  const reads = await page.evaluate(() => {
    const w = window as unknown as { reads: number };
    w.reads = 0;
    window.lattisHarness.grid!.setCell(5, 1, "");
    window.lattisHarness.grid!.render();
    return w.reads;
  });
  assert.ok(reads < 1000, `${reads} reads`);
});
