// The grid component alone in Chromium, over sources made inside the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

const harness = (t: { after(fn: () => Promise<void>): void }, width?: number, height?: number): Promise<Page> =>
  openGridHarness(env, t, width, height);

// Sorted distinct numbers of an attribute over the items matching a selector.
function spread(page: Page, selector: string, attr: string): Promise<number[]> {
  return page.$$eval(selector, (els, a) => [...new Set(els.map((e) => Number(e.getAttribute(a))))].sort((x, y) => x - y), attr);
}

test("the body draws the rows and columns in view plus two of each on every side", async (t) => {
  const page = await harness(t);
  const expected = await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(1000, 40), { freezeRows: 1 });
    g.scroll.scrollTop = 28 * 100 + 10;
    g.scroll.scrollLeft = 110 * 10 + 50;
    g.render();
    const H = g.scroll.clientHeight;
    const W = g.scroll.clientWidth;
    const top = g.scroll.scrollTop;
    const left = g.scroll.scrollLeft;
    return {
      rows: [Math.floor((28 + top) / 28) - 2, Math.floor((28 + top + H) / 28) + 2],
      cols: [Math.floor(left / 110) - 2, Math.floor((left + W) / 110) + 2],
    };
  });
  const rows = await spread(page, ".lattis-cells .lattis-cell[data-r]", "data-r");
  const cols = await spread(page, ".lattis-cells .lattis-cell[data-c]", "data-c");
  assert.deepEqual([rows[0], rows.at(-1)], expected.rows);
  assert.deepEqual([cols[0], cols.at(-1)], expected.cols);
  assert.deepEqual(await spread(page, ".lattis-rowhdr .lattis-rh", "data-r"), rows);
  assert.deepEqual(await spread(page, ".lattis-colhdr:not(.lattis-colhdr-pin) .lattis-ch", "data-c"), cols);

  // At the top left the window starts at the first unfrozen row and column 0.
  await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    g.scroll.scrollTop = 0;
    g.scroll.scrollLeft = 0;
    g.render();
  });
  assert.equal((await spread(page, ".lattis-cells .lattis-cell[data-r]", "data-r"))[0], 1);
  assert.equal((await spread(page, ".lattis-cells .lattis-cell[data-c]", "data-c"))[0], 0);
  // Cells sit at their edges less the frozen height, with their sizes.
  const box = await page.evaluate(() => {
    const g = window.lattisHarness.grid!;
    const view = g.scroll.getBoundingClientRect();
    const cell = g.cells.querySelector('.lattis-cell[data-r="3"][data-c="2"]')!.getBoundingClientRect();
    return [cell.left - view.left, cell.top - view.top, cell.width, cell.height];
  });
  assert.deepEqual(box, [220, 56, 110, 28]);
});

test("cells reused while scrolling show their own row and column", async (t) => {
  const page = await harness(t, 900, 500);
  // Stops in content pixels [top, left]: small steps both ways, a jump back to
  // the left edge, a jump far down (every row reused), an edit and a new
  // selection in between.
  const stops = [[0, 0], [61, 45], [122, 90], [183, 0], [100, 0], [28 * 300 + 5, 500], [28 * 300 + 66, 455], [28 * 12, 0]];
  const faults = await page.evaluate((stops) => {
    const h = window.lattisHarness;
    const table = Array.from({ length: 400 }, (_, r) =>
      Array.from({ length: 30 }, (_, c) => (c % 5 === 3 || (r + c) % 11 === 0 ? "" : c === 4 ? `r${r}\nc${c}` : `r${r}c${c}`)),
    );
    const src = h.table(table);
    const g = h.mount(src, { freezeRows: 1, freezeCols: 1 });
    const faults: string[] = [];
    stops.forEach(([top, left], i) => {
      if (i === 3) g.setCell(8, 2, "edited");
      if (i === 4) g.sel = { r0: 5, c0: 1, r1: 9, c1: 3 };
      g.setBodyScrollTop(top!);
      g.scroll.scrollLeft = left!;
      g.render();
      const view = g.scroll.getBoundingClientRect();
      const seen = new Set<string>();
      const b = g.selBounds();
      for (const el of g.cells.querySelectorAll<HTMLElement>(".lattis-cell[data-r]")) {
        const r = Number(el.dataset.r);
        const c = Number(el.dataset.c);
        const text = src.get(r, c);
        const box = el.getBoundingClientRect();
        const where = [Math.round(box.left - view.left), Math.round(box.top - view.top), box.width, box.height];
        const want = [110 * c - 110 - left!, 28 * r - 28 - top!, 110, 28];
        const inRange = r >= b.r0 && r <= b.r1 && c >= b.c0 && c <= b.c1;
        const cls = ["lattis-cell", text === "" && "empty", src.isDirty(r, c) ? "dirty" : inRange && "inrange"];
        if (r === g.active.r && c === g.active.c) cls.push("active");
        const fault = [
          seen.has(`${r},${c}`) && "drawn twice",
          el.textContent !== text.replace(/\n/g, "\\n") && `text ${el.textContent}`,
          where.join() !== want.join() && `at ${where}`,
          el.className !== cls.filter(Boolean).join(" ") && `class ${el.className}`,
        ].filter(Boolean);
        if (fault.length) faults.push(`stop ${i} cell ${r},${c}: ${fault.join("; ")}`);
        seen.add(`${r},${c}`);
      }
      // Every cell of the window is there: rows and columns in view plus two.
      const rows = [Math.floor((28 + top!) / 28) - 2, Math.floor((28 + top! + g.scroll.clientHeight) / 28) + 2];
      const cols = [Math.floor((110 + left!) / 110) - 2, Math.floor((110 + left! + g.scroll.clientWidth) / 110) + 2];
      const want = (Math.min(399, rows[1]!) - Math.max(1, rows[0]!) + 1) * (Math.min(29, cols[1]!) - Math.max(1, cols[0]!) + 1);
      if (seen.size !== want) faults.push(`stop ${i}: ${seen.size} cells, want ${want}`);
      // Each overflow cell starts at a non-empty cell of its own row.
      for (const el of g.cells.querySelectorAll<HTMLElement>(".ghost")) {
        const box = el.getBoundingClientRect();
        const r = Math.round(box.top - view.top + top!) / 28 + 1;
        const c = Math.round(box.left - view.left + left!) / 110 + 1;
        if (el.textContent !== src.get(r, c).replace(/\n/g, "\\n") || src.get(r, c + 1) !== "") faults.push(`stop ${i} ghost at ${r},${c}`);
      }
      for (const el of g.rowhdr.inner.querySelectorAll<HTMLElement>(".lattis-rh")) {
        const r = Number(el.dataset.r);
        const top2 = Math.round(el.getBoundingClientRect().top - view.top);
        if (el.textContent !== String(r + 1) || top2 !== 28 * r - 28 - top!) faults.push(`stop ${i} row header ${r} at ${top2}`);
      }
      // Items kept for later are hidden, answer no pointer and name no cell.
      for (const el of g.root.querySelectorAll<HTMLElement>('[class$="spare"]')) {
        const style = getComputedStyle(el);
        if (style.visibility !== "hidden" || style.pointerEvents !== "none" || el.hasAttribute("data-r") || el.hasAttribute("data-c"))
          faults.push(`stop ${i} spare ${el.className} shown or named`);
      }
    });
    return faults;
  }, stops);
  assert.deepEqual(faults, []);
});

test("frozen rows and pinned columns are drawn whole in their own panes", async (t) => {
  const page = await harness(t);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(500, 30), { freezeRows: 2, freezeCols: 2 });
    g.scroll.scrollTop = 2000;
    g.scroll.scrollLeft = 800;
    g.render();
  });
  const pane = (cls: string) => `.${cls} .lattis-cell[data-r]`;
  assert.deepEqual(await spread(page, pane("lattis-frzcells-pin"), "data-r"), [0, 1]);
  assert.deepEqual(await spread(page, pane("lattis-frzcells-pin"), "data-c"), [0, 1]);
  assert.deepEqual(await spread(page, pane("lattis-frzcells:not(.lattis-frzcells-pin)"), "data-r"), [0, 1]);
  assert.deepEqual(await spread(page, pane("lattis-pincells"), "data-c"), [0, 1]);
  const bodyRows = await spread(page, pane("lattis-cells"), "data-r");
  const bodyCols = await spread(page, pane("lattis-cells"), "data-c");
  assert.ok((bodyRows[0] as number) > 60 && (bodyCols[0] as number) > 6, "the body is scrolled");
  assert.deepEqual(await spread(page, pane("lattis-pincells"), "data-r"), bodyRows);
  assert.deepEqual(await spread(page, pane("lattis-frzcells:not(.lattis-frzcells-pin)"), "data-c"), bodyCols);
  assert.deepEqual(await spread(page, ".lattis-frzrowhdr .lattis-rh", "data-r"), [0, 1]);
  assert.deepEqual(await spread(page, ".lattis-colhdr-pin .lattis-ch", "data-c"), [0, 1]);
  assert.equal(await page.$eval(".lattis-gridwrap", (e) => (e as HTMLElement).style.gridTemplateColumns), "auto 220px 1fr");

  const layouts = await page.evaluate(() => {
    const h = window.lattisHarness;
    const shown = (g: InstanceType<typeof h.GridView>) => ({
      frozen: !g.frz.el.hidden,
      frzRowhdr: !g.frzRowhdr.el.hidden,
      pinned: !g.pin.el.hidden,
      pinHeader: !g.colhdrPin.el.hidden,
      frzPin: !g.frzPin.el.hidden,
      columns: g.wrap.style.gridTemplateColumns,
      sizerHeight: g.sizer.style.height,
      bodyCells: g.cells.querySelectorAll(".lattis-cell").length,
    });
    // More frozen rows than rows: everything frozen, the body empty.
    const allFrozen = shown(h.mount(h.table([["a", "b"], ["c", "d"], ["e", "f"]]), { freezeRows: 5 }));
    // The one pinned column hidden: the pinned panes go and take no room.
    const g = h.mount(h.table([["a", "b"], ["c", "d"]]), { freezeRows: 1, freezeCols: 1 });
    g.setColWidth(0, 0);
    const hiddenPin = shown(g);
    g.setFreezeRows(0);
    g.setColWidth(0, 50);
    const noFrozen = { ...shown(g), frzPinCells: g.frzPin.inner.querySelectorAll(".lattis-row").length };
    g.setFreezeRows(99.7);
    g.setFreezeCols(-3);
    return { allFrozen, hiddenPin, noFrozen, clamped: [g.freezeRows, g.freezeCols] };
  });
  assert.deepEqual(layouts.allFrozen, {
    frozen: true, frzRowhdr: true, pinned: false, pinHeader: false, frzPin: false,
    columns: "auto 0px 1fr", sizerHeight: "0px", bodyCells: 0,
  });
  assert.deepEqual(layouts.hiddenPin, {
    frozen: true, frzRowhdr: true, pinned: false, pinHeader: false, frzPin: false,
    columns: "auto 0px 1fr", sizerHeight: "28px", bodyCells: 1,
  });
  assert.deepEqual(layouts.noFrozen, {
    frozen: false, frzRowhdr: false, pinned: true, pinHeader: true, frzPin: false,
    columns: "auto 50px 1fr", sizerHeight: "56px", bodyCells: 2, frzPinCells: 0,
  });
  assert.deepEqual(layouts.clamped, [64, 0]);
});

test("only a text too long for its cell overflows, over empty cells that show no state", async (t) => {
  const page = await harness(t, 1200, 400);
  // Each case: a row, what is selected, active or dirty, and the expected
  // overflow cells of that row as [text, width]. Columns are 100 px (a text
  // of twelve characters does not fit, one of four does), the row is padded
  // with "p" to eight columns, and A is pinned in the last case.
  const long = "long-text-12";
  const cases = [
    { name: "over an empty run, stopping at a non-empty cell", row: [long, "", "", "D", "x"], want: [[long, 300]] },
    { name: "a text that fits stays in its cell", row: ["long", "", "", "D"], want: [] },
    { name: "no run, no overflow", row: ["a", long, "", "c"], want: [[long, 200]] },
    { name: "empty cells never overflow", row: ["", "", long, ""], want: [[long, 200]] },
    { name: "a run crosses hidden columns at no width", row: [long, "", "", "", "D"], hide: 2, want: [[long, 300]] },
    { name: "not from the selection", row: [long, "", "", "D"], sel: [1, 0, 1, 1], want: [] },
    { name: "not from the active cell", row: ["e", long, "", "D"], active: 1, want: [] },
    { name: "not from a dirty cell", row: [long, "", "", "D"], dirty: [0], want: [] },
    { name: "never over a selected cell", row: [long, "", "", "", "D"], sel: [1, 2, 1, 3], want: [[long, 200]] },
    { name: "never over the active cell", row: [long, "", "", "D"], active: 2, want: [[long, 200]] },
    { name: "never over an edited cell", row: [long, "", "", "D"], dirty: [2], want: [[long, 200]] },
    { name: "never from a pinned column into the unpinned ones", row: [long, "", "", "D"], pin: 1, want: [] },
  ];
  for (const tc of cases) {
    const ghosts = await page.evaluate((tc) => {
      const h = window.lattisHarness;
      const source = h.table([["", "", "", "", "", "", "", ""], [...tc.row, ...Array(8 - tc.row.length).fill("p")]]);
      for (const c of tc.dirty ?? []) source.dirtyCells.add(`1,${c}`);
      const g = h.mount(source, { colWidth: 100, freezeRows: 1, freezeCols: tc.pin ?? 0 });
      g.active = { r: 0, c: 7 };
      g.sel = { r0: 0, c0: 7, r1: 0, c1: 7 };
      if (tc.active !== undefined) g.active = { r: 1, c: tc.active };
      if (tc.sel) g.sel = { r0: tc.sel[0]!, c0: tc.sel[1]!, r1: tc.sel[2]!, c1: tc.sel[3]! };
      if (tc.active !== undefined) g.sel = { r0: 1, c0: tc.active, r1: 1, c1: tc.active };
      if (tc.hide !== undefined) g.setColWidth(tc.hide, 0);
      else g.render();
      const all = [...g.root.querySelectorAll<HTMLElement>(".ghost")];
      return all.map((e) => [e.textContent, parseFloat(e.style.width), e.className]);
    }, tc);
    assert.deepEqual(ghosts.map(([text, width]) => [text, width]), tc.want, tc.name);
    for (const [, , cls] of ghosts) assert.equal(cls, "lattis-cell ghost", tc.name);
  }
});

test("cell classes come in their fixed order", async (t) => {
  const page = await harness(t);
  const classes = await page.evaluate(() => {
    const h = window.lattisHarness;
    const source = h.table([
      ["", "", ""],
      ["a", "", "b"],
      ["c", "d", ""],
    ]);
    source.dirtyCells.add("1,0");
    source.dirtyCells.add("2,1");
    const g = h.mount(source, { freezeRows: 0 });
    g.setRowColor(1, 3);
    g.active = { r: 1, c: 0 };
    g.sel = { r0: 1, c0: 0, r1: 2, c1: 0 };
    g.render();
    const of = (r: number, c: number) => g.cells.querySelector(`[data-r="${r}"][data-c="${c}"]`)?.className;
    const before = { active: of(1, 0), inRowColour: of(1, 1), selected: of(2, 0), dirty: of(2, 1), empty: of(0, 0) };
    g.keysink.dispatchEvent(new KeyboardEvent("keydown", { key: "F2", bubbles: true }));
    return { ...before, editing: of(1, 0), rowHeader: g.rowhdr.inner.querySelector('[data-r="1"]')?.className };
  });
  assert.deepEqual(classes, {
    active: "lattis-cell rc3 dirty active",
    inRowColour: "lattis-cell rc3 empty",
    selected: "lattis-cell inrange",
    dirty: "lattis-cell dirty",
    empty: "lattis-cell empty",
    editing: "lattis-cell rc3 dirty editing",
    rowHeader: "lattis-rh sel rc3",
  });
});

test("cells show one line of literal text; headers show letters and row numbers", async (t) => {
  const page = await harness(t, 3000, 400);
  const shown = await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.table([["a\r\nb", "x<y&z", "<b>bold</b>", "tab\there  two", "1\r2\n3"]], 30), { freezeRows: 0 });
    const cells = [...g.cells.querySelectorAll<HTMLElement>('[data-r="0"][data-c]')].slice(0, 5);
    return {
      texts: cells.map((e) => e.textContent),
      elements: cells.map((e) => e.childElementCount),
      letters: [...g.colhdr.inner.children].map((e) => e.textContent).slice(24, 28),
      corner: g.corner.textContent,
      rowNumber: g.rowhdr.inner.textContent,
    };
  });
  assert.deepEqual(shown.texts, ["a\\nb", "x<y&z", "<b>bold</b>", "tab\there  two", "1\\n2\\n3"]);
  assert.deepEqual(shown.elements, [0, 0, 0, 0, 0]);
  assert.deepEqual(shown.letters, ["Y", "Z", "AA", "AB"]);
  assert.equal(shown.corner, "A1");
  assert.equal(shown.rowNumber, "1");
});

test("a column grip resizes down to 4 px and a double click fits the column", async (t) => {
  const page = await harness(t);
  await page.evaluate(() => {
    const h = window.lattisHarness;
    const wide = "あ".repeat(80);
    h.mount(h.table([["short", "x", "2"], ["a bit longer text", "y", wide]]), { freezeRows: 0 });
  });
  const grip = async (c: number) => {
    const box = (await page.locator(`.lattis-colhdr .lattis-ch[data-c="${c}"]`).boundingBox())!;
    return { x: box.x + box.width - 2, y: box.y + box.height / 2 };
  };
  const width = (c: number) => page.evaluate((c) => window.lattisHarness.grid!.colWidth(c), c);

  let at = await grip(1);
  await page.mouse.move(at.x, at.y);
  assert.equal(await page.$eval(".lattis-colhdr:not(.lattis-colhdr-pin)", (e) => (e as HTMLElement).style.cursor), "col-resize");
  await page.mouse.down();
  await page.mouse.move(at.x + 40, at.y);
  assert.equal(await width(1), 150);
  await page.mouse.move(at.x - 500, at.y);
  assert.equal(await width(1), 4);
  await page.mouse.up();
  await page.mouse.move(at.x + 200, at.y);
  assert.equal(await width(1), 4, "the release ends the resize");

  // Double clicks on the grips of A (fits its longest value) and C (capped).
  at = await grip(0);
  await page.mouse.dblclick(at.x, at.y);
  const fitted = await page.evaluate(() => window.lattisHarness.grid!.textWidth("a bit longer text") + 20);
  assert.equal(await width(0), fitted);
  at = await grip(2);
  await page.mouse.dblclick(at.x, at.y);
  assert.equal(await width(2), 600);
  const narrow = await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.table([["", ""]]), { freezeRows: 0 });
    g.textMeasurer = false; // no measurer: 8 px per code unit
    g.autofitCol(0);
    return [g.colWidth(0), g.textWidth("日本語")];
  });
  assert.deepEqual(narrow, [28, 24], "the letter 'A' at 8 px plus 20");
});

test("auto-fit samples every step-th row, step = floor(rows / 3000)", async (t) => {
  const page = await harness(t);
  const sampled = await page.evaluate(() => {
    const h = window.lattisHarness;
    const runs: Record<number, number[]> = {};
    for (const rows of [5999, 6000, 9000]) {
      // Column 99 lies far outside the view, so only auto-fit reads it.
      const source = h.table(Array.from({ length: rows }, (_, r) => [String(r)]), 100);
      const g = h.mount(source, { freezeRows: 0 });
      source.recordReads = true;
      g.autofitCol(99);
      runs[rows] = source.reads.filter(([, c]) => c === 99).map(([r]) => r);
    }
    return runs;
  });
  const every = (n: number, step: number) => Array.from({ length: Math.ceil(n / step) }, (_, i) => i * step);
  assert.deepEqual(sampled[5999], every(5999, 1));
  assert.deepEqual(sampled[6000], every(6000, 2));
  assert.deepEqual(sampled[9000], every(9000, 3));
});

test("themes set the colours; os follows the colour-scheme preference", async (t) => {
  const page = await harness(t);
  await page.emulateMedia({ colorScheme: "light" });
  const look = () =>
    page.evaluate(() => {
      const g = window.lattisHarness.grid!;
      const cell = g.cells.querySelector<HTMLElement>(".lattis-cell:not(.active)")!;
      return [g.root.getAttribute("data-theme"), getComputedStyle(cell).backgroundColor, getComputedStyle(g.corner).color];
    });
  await page.evaluate(() => {
    const h = window.lattisHarness;
    h.mount(h.formula(50, 5), { freezeRows: 0 });
  });
  // The preference's change notification arrives a moment after the switch.
  const settled = (theme: string) =>
    page.waitForFunction((t) => window.lattisHarness.grid!.root.getAttribute("data-theme") === t, theme);
  const light = ["light", "rgb(255, 255, 255)", "rgb(37, 99, 235)"];
  const dark = ["dark", "rgb(22, 24, 29)", "rgb(110, 159, 255)"];
  assert.deepEqual(await look(), light);
  await page.emulateMedia({ colorScheme: "dark" });
  await settled("dark");
  assert.deepEqual(await look(), dark, "os follows the switch without any call");
  await page.evaluate(() => window.lattisHarness.grid!.setTheme("quiet"));
  assert.deepEqual(await look(), ["quiet", "rgb(246, 245, 241)", "rgb(125, 138, 160)"]);
  await page.emulateMedia({ colorScheme: "light" });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal((await look())[0], "quiet", "a chosen theme ignores the preference");
  await page.evaluate(() => window.lattisHarness.grid!.setTheme("sepia"));
  assert.deepEqual(await look(), ["sepia", ...light.slice(1)], "an unknown theme shows the light colours");
  await page.evaluate(() => window.lattisHarness.grid!.setTheme("os"));
  await settled("light");
  await page.evaluate(() => window.lattisHarness.grid!.setTheme("light"));
  await page.emulateMedia({ colorScheme: "dark" });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.deepEqual(await look(), light);
});

test("scroll notifications render once per animation frame", async (t) => {
  const page = await harness(t);
  const renders = await page.evaluate(async () => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(1000, 10), { freezeRows: 1 });
    let count = 0;
    const render = g.render.bind(g);
    g.render = () => {
      count++;
      render();
    };
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    await frame();
    count = 0;
    for (let i = 0; i < 10; i++) g.scroll.dispatchEvent(new Event("scroll"));
    await frame();
    await frame();
    const afterScrolls = count;
    count = 0;
    for (let i = 0; i < 10; i++) g.deferRender();
    await frame();
    await frame();
    return [afterScrolls, count];
  });
  assert.deepEqual(renders, [1, 1]);
});

test("every row of ten million is reached by scrolling, and a set position holds exactly", async (t) => {
  const page = await harness(t, 900, 600);
  const bottom = await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(10_000_000, 20), { freezeRows: 1 });
    g.scroll.scrollTop = g.scroll.scrollHeight;
    g.render();
    const last = g.cells.querySelector<HTMLElement>('[data-r="9999999"][data-c="0"]');
    const view = g.scroll.getBoundingClientRect();
    const box = last?.getBoundingClientRect();
    return {
      sizer: g.scroll.scrollHeight,
      text: last?.textContent,
      header: g.rowhdr.inner.querySelector('[data-r="9999999"]')?.textContent,
      lastRowBottom: box ? Math.round(box.bottom - (view.top + g.scroll.clientHeight)) : null,
      nodes: g.root.querySelectorAll("*").length,
    };
  });
  assert.equal(bottom.sizer, 15_000_000);
  assert.equal(bottom.text, "行9999999");
  assert.equal(bottom.header, "10000000");
  assert.equal(bottom.lastRowBottom, 0, "the last row ends at the bottom of the view");
  assert.ok(bottom.nodes < 1000);

  // Any row brought to the top by the grid's own scrolling sits exactly there,
  // in the body and in the row header alike.
  for (const row of [1_234_567, 5_000_000, 9_999_980]) {
    const placed = await page.evaluate((row) => {
      const g = window.lattisHarness.grid!;
      g.setBodyScrollTop((row - 1) * 28);
      g.render();
      const view = g.scroll.getBoundingClientRect();
      const cell = g.cells.querySelector(`[data-r="${row}"][data-c="0"]`)?.getBoundingClientRect();
      const head = g.rowhdr.inner.querySelector(`[data-r="${row}"]`)?.getBoundingClientRect();
      return [g.bodyScrollTop(), cell && cell.top - view.top, head && head.top - view.top];
    }, row);
    assert.deepEqual(placed, [(row - 1) * 28, 0, 0], `row ${row + 1}`);
  }
});

test("below the limit the scroll bar is the content", async (t) => {
  const page = await harness(t);
  const placed = await page.evaluate(() => {
    const h = window.lattisHarness;
    const g = h.mount(h.formula(100_000, 20), { freezeRows: 1 });
    g.scroll.scrollTop = 28 * 5000 + 13;
    g.render();
    const view = g.scroll.getBoundingClientRect();
    const cell = g.cells.querySelector<HTMLElement>('[data-r="5001"][data-c="0"]')!.getBoundingClientRect();
    const head = g.rowhdr.inner.querySelector<HTMLElement>('[data-r="5001"]')!.getBoundingClientRect();
    return [g.scroll.scrollHeight, g.bodyScrollTop(), cell.top - view.top, head.top - view.top, g.rowhdr.inner.style.transform];
  });
  // Row 5002 starts 140000 px into the content, 13 px above the view's top.
  assert.deepEqual(placed, [2_799_972, 140013, -13, -13, "translateY(-140013px)"]);
});

test("setSource resets the view state and keeps the freeze counts; destroy removes everything", async (t) => {
  const page = await harness(t);
  const state = await page.evaluate(() => {
    const h = window.lattisHarness;
    const filterCounts: number[] = [];
    const actives: string[] = [];
    const g = h.mount(h.formula(1000, 30), {
      freezeRows: 2,
      freezeCols: 1,
      onFilterChange: (n) => filterCounts.push(n),
      onActiveChange: (r, c) => actives.push(`${r},${c}`),
    });
    g.setColWidth(3, 300);
    g.setRowColor(5, 2);
    g.active = { r: 40, c: 7 };
    g.sel = { r0: 40, c0: 7, r1: 44, c1: 9 };
    g.scroll.scrollTop = 900;
    g.scroll.scrollLeft = 400;
    g.render();
    g.setSource(h.table([["x", "y"], ["z", "w"], ["v", "u"]]));
    const after = {
      widths: [g.colWidth(0), g.colWidth(1)],
      rowColor: g.rowColor.runs,
      active: g.activeCell,
      selection: g.selection,
      scroll: [g.scroll.scrollTop, g.scroll.scrollLeft],
      freeze: [g.freezeRows, g.freezeCols],
      focused: document.activeElement === g.keysink,
      filterCounts,
      lastActive: actives.at(-1),
      body: [...g.cells.querySelectorAll(".lattis-cell")].map((e) => e.textContent),
    };
    g.destroy();
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: 5 }));
    return { ...after, removed: document.querySelector(".lattis") === null };
  });
  assert.deepEqual(state, {
    widths: [110, 110],
    rowColor: 0,
    active: { r: 0, c: 0 },
    selection: { r0: 0, c0: 0, r1: 0, c1: 0 },
    scroll: [0, 0],
    freeze: [2, 1],
    focused: true,
    filterCounts: [0],
    lastActive: "0,0",
    body: ["u"],
    removed: true,
  });
});

test("refresh brings the active cell inside a smaller source and reports a change", async (t) => {
  const page = await harness(t);
  const result = await page.evaluate(() => {
    const h = window.lattisHarness;
    const edits: string[] = [];
    const rows = Array.from({ length: 20 }, () => ["a", "b", "c", "d"]);
    const source = h.table(rows);
    const g = h.mount(source, { onEdit: (r, c, text) => edits.push(`${r},${c},${text}`) });
    g.active = { r: 15, c: 3 };
    g.sel = { r0: 12, c0: 1, r1: 15, c1: 3 };
    rows.length = 10;
    for (const row of rows) row.length = 2;
    (source as { cols: number }).cols = 2;
    g.refresh();
    return { active: g.activeCell, sel: g.selection, edits, drawnRows: g.rowhdr.inner.querySelectorAll(".lattis-rh").length + 1 };
  });
  assert.deepEqual(result, {
    active: { r: 9, c: 1 },
    sel: { r0: 9, c0: 1, r1: 9, c1: 1 },
    edits: ["-1,-1,"],
    drawnRows: 10,
  });
});
