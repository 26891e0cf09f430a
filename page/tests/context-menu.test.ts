// The grid's context menu and header presses in Chromium, over sources made
// inside the page; events are dispatched at the elements a user would hit.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedChromium, openGridHarness } from "./browser";

const env = servedChromium("build/harness");

// Page helpers: a right click (or a press) at an element, optionally at other
// client coordinates, and the open menu's entries.
const helpers = `
  window.at = (el, type, init = {}) => {
    const r = el.getBoundingClientRect();
    const e = new MouseEvent(type, { bubbles: true, cancelable: true, button: type === "contextmenu" ? 2 : 0,
      clientX: r.x + r.width / 2 - 8, clientY: r.y + r.height / 2, ...init });
    el.dispatchEvent(e);
    return e.defaultPrevented;
  };
  window.q = (s) => window.lattisHarness.grid.root.querySelector(s);
  window.entries = () => [...document.querySelectorAll(".lattis-menu > *")].map((e) =>
    e.classList.contains("lattis-menu-sep") ? "-" : e.classList.contains("lattis-menu-swatches") ? "swatch" : e.textContent);
  window.tick = () => new Promise((resolve) => setTimeout(resolve, 0));
`;

declare global {
  interface Window {
    at(el: Element | null, type: string, init?: MouseEventInit): boolean;
    q(selector: string): Element | null;
    entries(): string[];
    tick(): Promise<void>;
  }
}

test("a right click selects what it lands on outside the selection and keeps a selection it lands in", async (t) => {
  const page = await openGridHarness(env, t);
  await page.addScriptTag({ content: helpers });
  const seen = await page.evaluate(() => {
    const h = window.lattisHarness;
    const table = Array.from({ length: 20 }, (_, r) => Array.from({ length: 5 }, (_, c) => `${r}:${c}`));
    const g = h.mount(h.table(table), { freezeRows: 0 });
    const out: Record<string, unknown> = {};
    g.sel = { r0: 2, c0: 0, r1: 4, c1: 4 };
    g.render();
    out.inside = [window.at(window.q('.lattis-rh[data-r="3"]'), "contextmenu"), g.selection, window.entries()];
    out.outside = [window.at(window.q('.lattis-rh[data-r="8"]'), "contextmenu"), g.selection, g.activeCell, window.entries()];
    // Columns B to D: the menu of D's letter hides B to D.
    g.sel = { r0: 0, c0: 1, r1: 19, c1: 3 };
    g.render();
    window.at(window.q('.lattis-ch[data-c="3"]'), "contextmenu");
    const hide = [...document.querySelectorAll<HTMLElement>(".lattis-menu-item")].find((e) => e.textContent === "列を隠す");
    hide?.click();
    out.widths = [0, 1, 2, 3, 4].map((c) => g.colWidth(c));
    g.sel = { r0: 2, c0: 4, r1: 7, c1: 4 };
    out.cellInside = (window.at(window.q('.lattis-cell[data-r="5"][data-c="4"]'), "contextmenu"), g.selection);
    out.cellOutside = (window.at(window.q('.lattis-cell[data-r="9"][data-c="4"]'), "contextmenu"), [g.selection, g.activeCell]);
    out.corner = [window.at(window.q(".lattis-corner"), "contextmenu"), window.entries()];
    return out;
  });
  // The table source inserts rows but cannot delete them: no 行を削除.
  const rowMenu = ["コピー", "切り取り", "貼り付け", "-", "上に行を挿入（3行）", "下に行を挿入（3行）", "末尾に行を追加", "行を隠す", "行を再表示", "swatch", "-"];
  assert.deepEqual(seen.inside, [true, { r0: 2, c0: 0, r1: 4, c1: 4 }, rowMenu]);
  assert.deepEqual(seen.outside, [
    true,
    { r0: 8, c0: 0, r1: 8, c1: 4 },
    { r: 8, c: 0 },
    ["コピー", "切り取り", "貼り付け", "-", "上に行を挿入", "下に行を挿入", "末尾に行を追加", "行を隠す", "行を再表示", "swatch", "-"],
  ]);
  assert.deepEqual(seen.widths, [110, 0, 0, 0, 110]);
  assert.deepEqual(seen.cellInside, { r0: 2, c0: 4, r1: 7, c1: 4 });
  assert.deepEqual(seen.cellOutside, [{ r0: 9, c0: 4, r1: 9, c1: 4 }, { r: 9, c: 4 }]);
  // With columns hidden, the corner offers to show them.
  assert.deepEqual(seen.corner, [true, ["隠した行と列をすべて再表示"]]);
});

test("the menu stays inside the grid and closes on a choice, a press outside or a scroll, not on Escape", async (t) => {
  const page = await openGridHarness(env, t, 900, 500);
  await page.addScriptTag({ content: helpers });
  const seen = await page.evaluate(async () => {
    const h = window.lattisHarness;
    const table = Array.from({ length: 200 }, (_, r) => Array.from({ length: 12 }, (_, c) => `${r}:${c}`));
    const g = h.mount(h.table(table), { freezeRows: 1 });
    const out: Record<string, unknown> = {};
    const root = g.root.getBoundingClientRect();
    const open = () => window.at(window.q('.lattis-cell[data-r="3"][data-c="2"]'), "contextmenu", { clientX: root.right - 2, clientY: root.bottom - 2 });
    open();
    const menu = (document.querySelector(".lattis-menu") as HTMLElement).getBoundingClientRect();
    out.corner = [root.right - menu.right, root.bottom - menu.bottom, menu.width >= 160];
    g.root.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await window.tick();
    out.afterEscape = !!document.querySelector(".lattis-menu");
    window.at(window.q(".lattis-menu-item"), "mousedown");
    out.pressInside = !!document.querySelector(".lattis-menu");
    window.at(window.q('.lattis-cell[data-r="5"][data-c="5"]'), "mousedown");
    out.pressOutside = !!document.querySelector(".lattis-menu");
    open();
    await window.tick();
    g.scroll.scrollTop = 100;
    g.scroll.dispatchEvent(new Event("scroll"));
    out.scrolled = !!document.querySelector(".lattis-menu");
    g.scroll.scrollTop = 0;
    g.render();
    // Colours from the row header's swatches, then hiding the row.
    window.at(window.q('.lattis-rh[data-r="4"]'), "contextmenu");
    (document.querySelector(".lattis-menu-swatches .rc2") as HTMLElement).click();
    out.afterSwatch = !!document.querySelector(".lattis-menu");
    out.coloured = [g.rowColorOf(4), window.q('.lattis-rh[data-r="4"]')?.classList.contains("rc2"),
      window.q('.lattis-cell[data-r="4"][data-c="3"]')?.classList.contains("rc2")];
    window.at(window.q('.lattis-rh[data-r="4"]'), "contextmenu");
    const hide = [...document.querySelectorAll<HTMLElement>(".lattis-menu-item")].find((e) => e.textContent === "行を隠す");
    hide?.click();
    out.hidden = [g.rowHeightOf(4), !!window.q('.lattis-rh[data-r="4"]')];
    return out;
  });
  assert.deepEqual(seen.corner, [4, 4, true]);
  assert.equal(seen.afterEscape, true);
  assert.equal(seen.pressInside, true);
  assert.equal(seen.pressOutside, false);
  assert.equal(seen.scrolled, false);
  assert.equal(seen.afterSwatch, false);
  assert.deepEqual(seen.coloured, [2, true, true]);
  assert.deepEqual(seen.hidden, [0, false]);
});

test("a press on a column letter selects the column and a drag over letters extends it", async (t) => {
  const page = await openGridHarness(env, t);
  await page.addScriptTag({ content: helpers });
  const seen = await page.evaluate(() => {
    const h = window.lattisHarness;
    const table = Array.from({ length: 30 }, (_, r) => Array.from({ length: 8 }, (_, c) => `${r}:${c}`));
    const g = h.mount(h.table(table), { freezeRows: 1 });
    const out: unknown[] = [];
    window.at(window.q('.lattis-ch[data-c="1"]'), "mousedown", { button: 2 });
    out.push(g.selection);
    window.at(window.q('.lattis-ch[data-c="1"]'), "mousedown");
    out.push(g.selection, g.activeCell);
    window.at(window.q('.lattis-ch[data-c="3"]'), "mouseover");
    window.at(window.q('.lattis-rh[data-r="6"]'), "mouseover");
    out.push(g.selection);
    window.dispatchEvent(new MouseEvent("mouseup"));
    window.at(window.q('.lattis-ch[data-c="5"]'), "mouseover");
    out.push(g.selection);
    return out;
  });
  assert.deepEqual(seen, [
    { r0: 0, c0: 0, r1: 0, c1: 0 },
    { r0: 0, c0: 1, r1: 29, c1: 1 },
    { r: 0, c: 1 },
    { r0: 0, c0: 1, r1: 29, c1: 3 },
    { r0: 0, c0: 1, r1: 29, c1: 3 },
  ]);
});
