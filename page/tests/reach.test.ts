// What the grid keeps in reach in Chromium: header rows and pinned columns
// that would not fit, the wheel over ten million rows, the key sink (where
// an input method composes) over the active cell, and the context menu from
// the keyboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

const harness = (t: { after(fn: () => Promise<void>): void }, width?: number, height?: number): Promise<Page> =>
  openGridHarness(env, t, width, height);

// Whether cell (r, c) is drawn wholly inside the part of the view its pane shows.
function cellInView(page: Page, r: number, c: number): Promise<boolean> {
  return page.evaluate(
    ([r, c]) => {
      const g = window.lattisHarness.grid!;
      const cell = [...g.root.querySelectorAll<HTMLElement>(`[data-r="${r}"][data-c="${c}"]`)].find((e) => e.checkVisibility());
      if (!cell) return false;
      const box = cell.getBoundingClientRect();
      const pane = cell.closest(".lattis-scroll, .lattis-frzcells, .lattis-pincells")!.getBoundingClientRect();
      return box.top >= pane.top - 0.5 && box.bottom <= pane.bottom + 0.5 && box.left >= pane.left - 0.5 && box.right <= pane.right + 0.5;
    },
    [r, c],
  );
}

test("header rows and pinned columns that do not fit leave the body a row and scroll with it", async (t) => {
  const page = await harness(t, 900, 500);
  const layout = await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(200, 40), { freezeRows: 30, freezeCols: 12 });
    const host = document.getElementById("host")!.getBoundingClientRect();
    const root = g.root.getBoundingClientRect();
    return {
      counts: [g.freezeRows, g.freezeCols],
      rootInHost: root.bottom <= host.bottom + 0.5 && root.right <= host.right + 0.5,
      bodyHeight: g.scroll.clientHeight,
      bodyWidth: g.scroll.clientWidth,
    };
  });
  // The counts stay as set (sorting and filters keep treating 30 rows as
  // headers); the panes hold only what leaves the body one row and column.
  assert.deepEqual(layout.counts, [30, 12]);
  assert.ok(layout.rootInHost, "the grid stays inside its host");
  assert.ok(layout.bodyHeight >= 28, `body ${layout.bodyHeight} px high`);
  assert.ok(layout.bodyWidth >= 110, `body ${layout.bodyWidth} px wide`);

  // Every header row, every pinned column and what lies past them is reached
  // by the keys and shown whole.
  await page.evaluate(() => window.lattisHarness.grid!.focus());
  const unreached: string[] = [];
  for (let r = 1; r <= 40; r++) {
    await page.keyboard.press("ArrowDown");
    if (!(await cellInView(page, r, 0))) unreached.push(`row ${r}`);
  }
  for (let c = 1; c <= 14; c++) {
    await page.keyboard.press("ArrowRight");
    if (!(await cellInView(page, 40, c))) unreached.push(`column ${c}`);
  }
  assert.deepEqual(unreached, []);

  // A taller and wider window holds the whole band again.
  await page.setViewportSize({ width: 2000, height: 1100 });
  await page.waitForFunction(() => {
    const g = window.lattisHarness.grid!;
    return g.bandRows === 30 && g.bandCols === 12;
  });
  assert.equal(await page.$eval(".lattis-gridwrap", (e) => (e as HTMLElement).style.gridTemplateColumns), "auto 1320px 1fr");
});

test("a wheel notch moves as many rows in ten million rows as in a thousand", async (t) => {
  const page = await harness(t, 900, 500);
  const rowsMoved = async (rows: number, notches: number): Promise<number> => {
    await page.evaluate((rows) => {
      const h = window.lattisHarness;
      const g = h.mount(h.formula(rows, 10), { freezeRows: 1 });
      g.setBodyScrollTop(28 * (rows / 2));
    }, rows);
    const top = () => page.evaluate(() => window.lattisHarness.grid!.bodyScrollTop());
    const before = await top();
    const box = (await page.$(".lattis-scroll"))!;
    const at = (await box.boundingBox())!;
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    for (let i = 0; i < notches; i++) await page.mouse.wheel(0, 100);
    // The platform's scrolling may be animated: wait for it to settle.
    let now = await top();
    for (let last = NaN; now !== last; ) {
      last = now;
      await page.waitForTimeout(150);
      now = await top();
    }
    return (now - before) / 28;
  };
  const short = await rowsMoved(1000, 3);
  const long = await rowsMoved(10_000_000, 3);
  assert.ok(short > 0, `a thousand rows: ${short}`);
  assert.ok(Math.abs(long - short) < 0.5, `ten million rows moved ${long} rows, a thousand ${short}`);
});

test("the key sink stands over the active cell in every pane, and inside the view", async (t) => {
  const page = await harness(t, 900, 500);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(500, 30), { freezeRows: 2, freezeCols: 2 });
    g.scroll.scrollLeft = 700;
    g.setBodyScrollTop(28 * 100);
    g.render();
  });
  // [row, column, pane]: frozen and pinned, frozen, pinned, body.
  const places = await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const out: Array<[string, number[]]> = [];
    const top = g.rowAtY(56 + g.bodyScrollTop()) + 3;
    const left = g.colAtX(220 + g.scroll.scrollLeft) + 2;
    for (const [r, c] of [[1, 1], [0, left], [top, 0], [top, left]]) {
      g.active = { r: r!, c: c! };
      g.render();
      const cell = [...g.root.querySelectorAll<HTMLElement>(`[data-r="${r}"][data-c="${c}"]`)].find((e) => e.checkVisibility())!;
      const a = cell.getBoundingClientRect();
      const b = g.keysink.getBoundingClientRect();
      out.push([`${r},${c}`, [b.left - a.left, b.top - a.top, b.width - a.width, b.height - a.height].map(Math.round)]);
    }
    return out;
  });
  for (const [cell, offsets] of places) assert.deepEqual(offsets, [0, 0, 0, 0], `cell ${cell}`);

  // An active cell scrolled out of view leaves the sink at the view's edge.
  const inside = await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.active = { r: 450, c: 25 };
    g.render();
    const b = g.keysink.getBoundingClientRect();
    const v = g.scroll.getBoundingClientRect();
    return b.top >= v.top && b.bottom <= v.bottom && b.left >= v.left && b.right <= v.right;
  });
  assert.ok(inside, "the sink is inside the body's view");
});

test("the Menu key and Shift+F10 open the context menu at the active cell, worked by the keys", async (t) => {
  const page = await harness(t, 900, 500);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.table([["a", "b", "c"], ["d", "e", "f"], ["g", "h", "i"]]), { freezeRows: 0 });
    g.setActive(1, 1);
    g.focus();
  });
  const menu = () =>
    page.evaluate(() => {
      const g = window.lattisHarness.grid!;
      const m = g.root.querySelector<HTMLElement>(".lattis-menu");
      if (!m) return null;
      const cell = g.root.querySelector<HTMLElement>('.lattis-cells [data-r="1"][data-c="1"]')!.getBoundingClientRect();
      const box = m.getBoundingClientRect();
      return {
        at: [Math.round(box.left - cell.left), Math.round(box.top - cell.bottom)],
        current: m.querySelector(".current")?.textContent ?? null,
        last: [...m.querySelectorAll(".lattis-menu-item")].at(-1)?.textContent,
        focused: m.contains(document.activeElement),
      };
    });
  for (const key of ["ContextMenu", "Shift+F10"]) {
    await page.keyboard.press(key);
    const opened = await menu();
    assert.deepEqual({ ...opened, last: undefined }, { at: [0, 0], current: null, focused: true, last: undefined }, key);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal((await menu())?.current, "切り取り", key);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.equal((await menu())?.current, opened?.last, `${key}: up from the first wraps to the last`);
    await page.keyboard.press("Escape");
    assert.equal(await menu(), null, key);
    // The keys are the grid's again: the arrows move.
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await page.evaluate(() => window.lattisHarness.grid!.activeCell), { r: 1, c: 2 }, key);
    await page.keyboard.press("ArrowLeft");
  }
  // Enter chooses: a row inserted above (the fourth entry), and the grid keeps the keys.
  await page.keyboard.press("ContextMenu");
  for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowDown");
  assert.equal((await menu())?.current, "上に行を挿入");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.lattisHarness.grid!.source.get(2, 1) === "e");
  assert.equal(await menu(), null);
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await page.evaluate(() => window.lattisHarness.grid!.activeCell), { r: 2, c: 1 });
});

test("hidden runs are marked between their neighbours' headers and a press there shows them", async (t) => {
  const page = await harness(t, 900, 500);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    const rows = Array.from({ length: 8 }, (_, r) => Array.from({ length: 6 }, (_, c) => `${r}${c}`));
    rows[5]![4] = "";
    h.mount(h.table(rows), { freezeRows: 0 });
  });
  // The marks of the shown header items, as "index:classes".
  const marks = () =>
    page.$$eval(".lattis-ch[data-c], .lattis-rh[data-r]", (els) =>
      els
        .filter((e) => e.checkVisibility() && /hid-|filtered/.test(e.className))
        .map((e) => `${(e as HTMLElement).dataset.c ?? "r" + (e as HTMLElement).dataset.r}:${e.className.split(" ").filter((k: string) => /hid-|filtered/.test(k)).join(" ")}`),
    );
  // Presses a header item this far from its left (or top) edge; negative from its right (or bottom).
  const pressEdge = async (selector: string, at: number) => {
    const box = (await page.$(selector))!;
    const b = (await box.boundingBox())!;
    const rowHeader = selector.includes("lattis-rh");
    const x = rowHeader ? b.x + b.width / 2 : at >= 0 ? b.x + at : b.x + b.width + at;
    const y = rowHeader ? (at >= 0 ? b.y + at : b.y + b.height + at) : b.y + b.height / 2;
    await page.mouse.click(x, y);
  };
  const widths = () => page.evaluate(() => Array.from({ length: 6 }, (_, c) => window.lattisHarness.grid!.colWidth(c)));
  const heights = () => page.evaluate(() => Array.from({ length: 8 }, (_, r) => window.lattisHarness.grid!.rowHeightOf(r)));

  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.sel = { r0: 0, c0: 1, r1: 0, c1: 2 };
    g.hideColsSel();
    g.sel = { r0: 0, c0: 5, r1: 0, c1: 5 };
    g.hideColsSel();
    g.sel = { r0: 2, c0: 0, r1: 3, c1: 0 };
    g.hideRowsSel();
    // Row 5 is left out by a filter, not hidden: row 6 gets no mark.
    g.setColFilter(4, { op: "nonempty", value: "" });
  });
  assert.deepEqual((await marks()).sort(), ["3:hid-before", "4:filtered hid-after", "r4:hid-before"]);
  // A press in the middle of a marked item only selects it.
  await pressEdge('.lattis-ch[data-c="3"]', 55);
  assert.deepEqual(await widths(), [110, 0, 0, 110, 110, 0]);
  await pressEdge('.lattis-ch[data-c="3"]', 2);
  assert.deepEqual(await widths(), [110, 110, 110, 110, 110, 0]);
  await pressEdge('.lattis-ch[data-c="4"]', -2);
  assert.deepEqual(await widths(), [110, 110, 110, 110, 110, 110]);
  await pressEdge('.lattis-rh[data-r="4"]', 2);
  assert.deepEqual(await heights(), [28, 28, 28, 28, 28, 28, 28, 28]);
  assert.deepEqual(await marks(), ["4:filtered"]);
  assert.equal(await page.$eval('.lattis-rh[data-r="5"]', (e) => e.checkVisibility()).catch(() => false), false, "row 5 is filtered out");
  assert.equal(await page.$eval('.lattis-ch[data-c="4"]', (e) => getComputedStyle(e, "::after").content), '" ▾"');

  // Every column hidden: the corner is marked, its menu and its press show them.
  const hideAll = () =>
    page.evaluate(() => {
      const g = window.lattisHarness.grid!;
      g.sel = { r0: 0, c0: 0, r1: 0, c1: 5 };
      g.hideColsSel();
      return g.corner.className;
    });
  assert.equal(await hideAll(), "lattis-corner hid-all");
  await page.click(".lattis-corner", { button: "right" });
  const entries = await page.$$eval(".lattis-menu-item", (els) => els.map((e) => e.textContent));
  assert.deepEqual(entries, ["隠した行と列をすべて再表示", "フィルタ解除（全列）"]);
  await page.click(".lattis-menu-item");
  assert.deepEqual(await widths(), [110, 110, 110, 110, 110, 110]);
  assert.equal(await page.$eval(".lattis-corner", (e) => e.className), "lattis-corner");
  await hideAll();
  await page.click(".lattis-corner");
  assert.deepEqual(await widths(), [110, 110, 110, 110, 110, 110]);
});
