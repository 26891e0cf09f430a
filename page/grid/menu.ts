// The grid's context menu: which entries a right click offers on a cell, a
// row number or a column letter, and the menu element itself (placed at the
// pointer inside the grid, closed by a choice, a press outside it or the
// first scroll).

import { dedupeRows } from "./dedupe";
import { cellAt, headerItemAt, selectWhole } from "./headers";
import { anyHidden, showAllHidden } from "./hidden";
import { openColumnStats } from "./stats";
import type { GridSource } from "./source";
import { runsLength, shownRowRuns } from "./structure";
import type { GridView } from "./view";

// One entry: a command, the row of colour buttons, or a separator.
export type MenuItem = { label: string; fn: () => void } | { swatch: (k: number) => void } | "sep";

export type MenuTarget = "cell" | "row" | "col";

// What the entries depend on. r0 .. r1 and c0 .. c1 are the selection's ranges.
export interface MenuContext {
  target: MenuTarget;
  readOnly: boolean;
  rows: number;
  cols: number;
  r0: number;
  r1: number;
  c0: number;
  c1: number;
  // How many of the rows r0 .. r1 are shown: the ones a deletion takes.
  shownRows?: number;
  canUndo: boolean;
  canRedo: boolean;
  // Whether column c has a filter condition, and whether any column has one.
  filtered(c: number): boolean;
  anyFilter: boolean;
}

// What the entries do. A missing operation leaves its entries out.
export interface MenuActions {
  copy?(clear: boolean): void;
  paste?(): void;
  insertRowsAt?(at: number, n: number): void;
  deleteRowsSel?(): void;
  insertColsAt?(at: number, n: number): void;
  deleteColsSel?(): void;
  sortBy?(c: number, desc: boolean, numeric: boolean): void;
  moveColsSel?(dir: number): void;
  undo(): void;
  redo(): void;
  hideRowsSel(): void;
  unhideRowsSel(): void;
  setRowColorsSel(k: number): void;
  hideColsSel(): void;
  unhideColsSel(): void;
  openFilterDialog?(c: number): void;
  clearFilters?(): void;
  // Duplicate rows removed, by the key columns (every column for none).
  dedupe?(keys: number[]): void;
  // The statistics panel for these columns.
  columnStats?(cols: number[]): void;
}

const rowsSuffix = (n: number) => (n > 1 ? `（${n}行）` : "");
const colsSuffix = (n: number) => (n > 1 ? `（${n}列）` : "");

// The entries for a right click, in order. Entries that do not apply are left
// out (never shown disabled); separators stand where they always stand, so a
// menu may hold two in a row or end with one.
export function menuItems(ctx: MenuContext, act: MenuActions): MenuItem[] {
  const items: MenuItem[] = [];
  const ed = !ctx.readOnly;
  const add = (when: unknown, label: string, fn: (() => void) | undefined | false) => {
    if (when && fn) items.push({ label, fn });
  };
  const nr = ctx.r1 - ctx.r0 + 1;
  const nc = ctx.c1 - ctx.c0 + 1;
  const { copy, paste } = act;

  const clipboard = () => {
    add(true, "コピー", copy && (() => copy(false)));
    add(ed, "切り取り", copy && (() => copy(true)));
    add(ed, "貼り付け", paste && (() => paste()));
    items.push("sep");
  };
  const rowEdits = () => {
    const { insertRowsAt: ins, deleteRowsSel: del } = act;
    add(ed, "上に行を挿入" + rowsSuffix(nr), ins && (() => ins(ctx.r0, nr)));
    add(ed, "下に行を挿入" + rowsSuffix(nr), ins && (() => ins(ctx.r1 + 1, nr)));
    add(ed, "末尾に行を追加", ins && (() => ins(ctx.rows, 1)));
    add(ed, "行を削除" + rowsSuffix(ctx.shownRows ?? nr), del && (() => del()));
  };
  const colEdits = () => {
    const { moveColsSel: move, insertColsAt: ins, deleteColsSel: del } = act;
    add(ed && ctx.c0 > 0, "列を左へ移動" + colsSuffix(nc), move && (() => move(-1)));
    add(ed && ctx.c1 < ctx.cols - 1, "列を右へ移動" + colsSuffix(nc), move && (() => move(1)));
    add(ed, "左に列を挿入" + colsSuffix(nc), ins && (() => ins(ctx.c0, nc)));
    add(ed, "末尾に列を追加", ins && (() => ins(ctx.cols, 1)));
    add(ed, "列を削除" + colsSuffix(nc), del && (() => del()));
  };
  const history = () => {
    items.push("sep");
    add(ed && ctx.canUndo, "元に戻す", () => act.undo());
    add(ed && ctx.canRedo, "やり直し", () => act.redo());
  };

  if (ctx.target === "cell") {
    clipboard();
    rowEdits();
    colEdits();
  } else if (ctx.target === "row") {
    clipboard();
    rowEdits();
    add(true, "行を隠す", () => act.hideRowsSel());
    add(true, "行を再表示", () => act.unhideRowsSel());
    items.push({ swatch: (k) => act.setRowColorsSel(k) });
    add(ed, "重複行を削除…", act.dedupe && (() => act.dedupe?.([])));
  } else {
    const c = ctx.c0;
    const sort = act.sortBy;
    if (ed && sort) {
      add(true, "昇順でソート", () => sort(c, false, false));
      add(true, "降順でソート", () => sort(c, true, false));
      add(true, "数値として昇順", () => sort(c, false, true));
      add(true, "数値として降順", () => sort(c, true, true));
      items.push("sep");
    }
    const open = act.openFilterDialog;
    add(true, "この列でフィルタ…" + (ctx.filtered(c) ? "（設定中）" : ""), open && (() => open(c)));
    add(true, "列を隠す", () => act.hideColsSel());
    add(true, "列を再表示", () => act.unhideColsSel());
    add(ctx.anyFilter, "フィルタ解除（全列）", act.clearFilters && (() => act.clearFilters?.()));
    const picked = Array.from({ length: nc }, (_, i) => ctx.c0 + i);
    add(true, "列の統計…" + colsSuffix(nc), act.columnStats && (() => act.columnStats?.(picked)));
    add(ed, "重複行を削除…" + colsSuffix(nc), act.dedupe && (() => act.dedupe?.(nc === ctx.cols ? [] : picked)));
    colEdits();
  }
  history();
  return items;
}

// A right click on a row number, a column letter or a cell: outside the
// selection it selects what was clicked first, inside it the menu acts on the
// whole selection. Anywhere else the web view handles it.
export function openContextMenu(g: GridView, e: MouseEvent): void {
  const header = headerItemAt(g.root, e);
  const cell = header ? null : cellAt(g.root, e);
  if (!header && !cell) return void openCornerMenu(g, e);
  e.preventDefault();
  g.commit();
  if (header?.kind === "row" && !g.inSelRow(header.i)) selectWhole(g, "row", header.i);
  else if (header?.kind === "col" && !g.inSelCol(header.i)) selectWhole(g, "col", header.i);
  else if (cell && !g.inRange(cell.r, cell.c)) {
    g.active = { ...cell };
    g.sel = { r0: cell.r, c0: cell.c, r1: cell.r, c1: cell.c };
  }
  g.showMenu(e.clientX, e.clientY, gridMenuItems(g, header ? header.kind : "cell"));
  g.render();
}

// The selection's rows that are shown, without walking them where none is hidden.
function shownRowCount(g: GridView): number {
  const b = g.selBounds();
  const last = Math.min(b.r1, g.source.rows - 1);
  const rows = g.rowGeom;
  if (rows.skippedCount() === 0 && rows.sizes.runs === 0) return Math.max(0, last - b.r0 + 1);
  return runsLength(shownRowRuns(rows, b.r0, last));
}

// A right click on the corner, which is there when every row or column is
// hidden: showing them again, and dropping the filters.
function openCornerMenu(g: GridView, e: MouseEvent): void {
  if (!(e.target as Element | null)?.closest?.(".lattis-corner")) return;
  const items: MenuItem[] = [];
  if (anyHidden(g.rowGeom) || anyHidden(g.colGeom)) items.push({ label: "隠した行と列をすべて再表示", fn: () => showAllHidden(g) });
  if (g.filterCount > 0) items.push({ label: "フィルタ解除（全列）", fn: () => g.clearFilters() });
  if (items.length === 0) return;
  e.preventDefault();
  g.showMenu(e.clientX, e.clientY, items);
}

// The Menu key or Shift+F10: the menu at the active cell (where the key sink
// stands, inside the view), for the whole rows or columns when those are
// what is selected, else for the cells.
export function openMenuAtActive(g: GridView): void {
  g.commit();
  const b = g.selBounds();
  const { rows, cols } = g.source;
  const allCols = b.c0 === 0 && b.c1 >= cols - 1;
  const allRows = b.r0 === 0 && b.r1 >= rows - 1;
  const target: MenuTarget = allCols && !allRows ? "row" : allRows && !allCols ? "col" : "cell";
  const at = g.keysink.getBoundingClientRect();
  g.showMenu(at.left, at.bottom, gridMenuItems(g, target));
}

// The entries for the grid's own state and the operations its source offers.
function gridMenuItems(g: GridView, target: MenuTarget): MenuItem[] {
  const src = g.source;
  const offers = (op: keyof GridSource) => typeof src[op] === "function";
  const ctx: MenuContext = {
    target,
    readOnly: g.readOnly,
    rows: src.rows,
    cols: src.cols,
    ...g.selBounds(),
    shownRows: target === "col" ? undefined : shownRowCount(g),
    canUndo: src.canUndo?.() ?? false,
    canRedo: src.canRedo?.() ?? false,
    filtered: (c) => g.filters.has(c),
    anyFilter: g.filterCount > 0,
  };
  return menuItems(ctx, {
    copy: (cut) => void g.copySelection(cut),
    paste: () => void g.pasteFromClipboard(),
    insertRowsAt: offers("insertRows") ? (at, n) => g.insertRowsAt(at, n) : undefined,
    deleteRowsSel: offers("deleteRows") ? () => g.deleteRowsSel() : undefined,
    insertColsAt: offers("insertCols") ? (at, n) => g.insertColsAt(at, n) : undefined,
    deleteColsSel: offers("deleteCols") ? () => g.deleteColsSel() : undefined,
    sortBy: offers("sortRows") ? (c, desc, numeric) => g.sortBy(c, desc, numeric) : undefined,
    moveColsSel: offers("moveCols") ? (dir) => g.moveColsSel(dir) : undefined,
    undo: () => g.undo(),
    redo: () => g.redo(),
    hideRowsSel: () => g.hideRowsSel(),
    unhideRowsSel: () => g.unhideRowsSel(),
    setRowColorsSel: (k) => g.setRowColorsSel(k),
    hideColsSel: () => g.hideColsSel(),
    unhideColsSel: () => g.unhideColsSel(),
    openFilterDialog: (c) => g.openFilterDialog(c),
    clearFilters: () => g.clearFilters(),
    dedupe: src.dedupe ? (keys) => void dedupeRows(g, keys) : undefined,
    columnStats: (cols) => openColumnStats(g, cols),
  });
}

function el(tag: string, className: string, text?: string): HTMLElement {
  const e = document.createElement(tag);
  e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// The one open menu of a grid root. Opening another replaces it. The menu
// takes the focus: the arrows, Home and End go through its entries, Enter or
// Space chooses one and Escape closes it; closing gives the focus back.
export class ContextMenu {
  menuEl: HTMLDivElement | null = null;
  menuCloser: ((e: Event) => void) | null = null;
  private onScroll: (() => void) | null = null;
  private pending = 0;

  constructor(
    private readonly root: HTMLElement,
    private readonly scrollArea: HTMLElement,
    private readonly refocus: () => void = () => {},
  ) {}

  // The entry the keys stand on, or null.
  get current(): HTMLElement | null {
    return this.menuEl?.querySelector<HTMLElement>(".lattis-menu-item.current") ?? null;
  }

  private step(d: number, to?: "first" | "last"): void {
    const entries = [...(this.menuEl?.querySelectorAll<HTMLElement>(".lattis-menu-item") ?? [])];
    if (entries.length === 0) return;
    const at = entries.findIndex((e) => e.classList.contains("current"));
    let next = to === "first" ? 0 : to === "last" ? entries.length - 1 : at < 0 ? (d > 0 ? 0 : entries.length - 1) : at + d;
    next = (next + entries.length) % entries.length;
    entries[at]?.classList.remove("current");
    entries[next]?.classList.add("current");
  }

  private onKey(e: KeyboardEvent): void {
    // Shortcuts with Ctrl stay the page's; every other key is the menu's.
    if (e.ctrlKey || e.metaKey) return;
    e.stopPropagation();
    const moves: Record<string, () => void> = {
      ArrowDown: () => this.step(1),
      ArrowUp: () => this.step(-1),
      Home: () => this.step(0, "first"),
      End: () => this.step(0, "last"),
      Enter: () => this.current?.click(),
      " ": () => this.current?.click(),
      Escape: () => this.close(),
      Tab: () => this.close(),
    };
    const move = moves[e.key];
    if (!move) return;
    e.preventDefault();
    move();
  }

  show(x: number, y: number, items: MenuItem[]): void {
    this.close();
    const menu = el("div", "lattis-menu") as HTMLDivElement;
    const choose = (fn: () => void) => (e: Event) => {
      e.stopPropagation();
      this.close();
      fn();
    };
    for (const item of items) {
      if (item === "sep") {
        menu.append(el("div", "lattis-menu-sep"));
      } else if ("swatch" in item) {
        const row = el("div", "lattis-menu-swatches");
        row.append(el("span", "lattis-menu-label", "行の色"));
        for (let k = 1; k <= 5; k++) {
          const b = el("button", `rc${k}`);
          b.addEventListener("click", choose(() => item.swatch(k)));
          row.append(b);
        }
        const none = el("button", "clear", "なし");
        none.addEventListener("click", choose(() => item.swatch(0)));
        row.append(none);
        menu.append(row);
      } else {
        const entry = el("div", "lattis-menu-item", item.label);
        entry.addEventListener("click", choose(item.fn));
        menu.append(entry);
      }
    }
    // A press on the menu must not reach the grid below it (nor move the focus).
    menu.addEventListener("mousedown", (e) => {
      e.stopPropagation();
      e.preventDefault();
    });
    menu.addEventListener("contextmenu", (e) => {
      e.stopPropagation();
      e.preventDefault();
    });
    menu.addEventListener("keydown", (e) => this.onKey(e));
    menu.addEventListener("mouseover", (e) => {
      const entry = (e.target as Element | null)?.closest?.(".lattis-menu-item");
      if (entry && !entry.classList.contains("current")) {
        this.current?.classList.remove("current");
        entry.classList.add("current");
      }
    });
    menu.tabIndex = -1;
    menu.setAttribute("role", "menu");
    for (const entry of menu.querySelectorAll(".lattis-menu-item")) entry.setAttribute("role", "menuitem");
    this.root.append(menu);
    const box = this.root.getBoundingClientRect();
    const left = Math.max(0, Math.min(x - box.left, box.width - menu.offsetWidth - 4));
    const top = Math.max(0, Math.min(y - box.top, box.height - menu.offsetHeight - 4));
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
    this.menuEl = menu;
    menu.focus({ preventScroll: true });
    // Installed on the next turn, so that the press that opened the menu does
    // not close it.
    this.pending = window.setTimeout(() => {
      this.pending = 0;
      const closer = (e: Event) => {
        if (!menu.contains(e.target as Node | null)) this.close();
      };
      const onScroll = () => this.close();
      window.addEventListener("mousedown", closer, true);
      this.scrollArea.addEventListener("scroll", onScroll, { once: true });
      this.menuCloser = closer;
      this.onScroll = onScroll;
    }, 0);
  }

  close(): void {
    if (this.pending) clearTimeout(this.pending);
    this.pending = 0;
    const hadFocus = !!this.menuEl?.contains(document.activeElement);
    this.menuEl?.remove();
    if (hadFocus) this.refocus();
    this.menuEl = null;
    if (this.menuCloser) window.removeEventListener("mousedown", this.menuCloser, true);
    if (this.onScroll) this.scrollArea.removeEventListener("scroll", this.onScroll);
    this.menuCloser = null;
    this.onScroll = null;
  }
}
