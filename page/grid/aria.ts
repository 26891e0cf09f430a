// What the grid tells assistive technology: the panes are a grid of rows and
// cells (their roles and indexes are written where the cells are drawn,
// layer.ts). The key sink, which holds the focus, names the active cell as
// its active descendant, so that a screen reader finds the focus there; that
// cell is named by its address and text ("B3 東京"), and so is the key sink,
// for when the cell is out of view. A polite live region says the same. The
// key sink, the find bar, the filter dialog and the live region lie outside
// the grid's element: a grid offers only its rows to assistive technology.
import { shownText } from "./cell-text";
import { cellAddress, flattenBreaks } from "./labels";
import type { GridSource } from "./source";

// The longest stretch of a cell's text said.
const SAID = 200;
const GRID_NAME = "表";
const EMPTY = "空白";

// The active cell's element carries an id of its grid, row and column while
// it is drawn: a new id for each cell, so that the key sink's reference to it
// changes with every move (a reference that stays the same is not followed
// to another element).
let grids = 0;

export interface AriaView {
  readonly root: HTMLElement;
  readonly table: HTMLElement;
  readonly keysink: HTMLTextAreaElement;
  readonly source: GridSource;
  readonly active: { r: number; c: number };
  readonly editing: unknown;
}

// The grid's role and name, and the live region (kept inside the root,
// invisible but not hidden from assistive technology).
export function ariaSetup(g: AriaView): HTMLDivElement {
  g.table.dataset.ariaId = `lattis${++grids}`;
  g.table.setAttribute("role", "grid");
  g.table.setAttribute("aria-label", GRID_NAME);
  g.table.setAttribute("aria-multiselectable", "true");
  g.keysink.setAttribute("aria-roledescription", "セル");
  const live = document.createElement("div");
  live.className = "lattis-live";
  live.setAttribute("role", "status");
  live.setAttribute("aria-live", "polite");
  live.setAttribute("aria-atomic", "true");
  g.root.append(live);
  return live;
}

// What is said of the active cell: "B3 東京", or "B3 空白".
export function activeSaying(source: GridSource, r: number, c: number): string {
  const holds = r < source.rows && c < source.cols;
  const text = holds ? flattenBreaks(shownText(source, r, c)).slice(0, SAID) : "";
  return `${cellAddress(r, c)} ${text === "" ? EMPTY : text}`;
}

// After a render: the counts, and the saying when it changed. While an edit
// is open the field being typed into speaks for itself.
export function ariaUpdate(g: AriaView, live: HTMLElement): void {
  const rows = String(g.source.rows);
  const cols = String(g.source.cols);
  if (g.table.getAttribute("aria-rowcount") !== rows) g.table.setAttribute("aria-rowcount", rows);
  if (g.table.getAttribute("aria-colcount") !== cols) g.table.setAttribute("aria-colcount", cols);
  if (g.editing) return;
  const { r, c } = g.active;
  const saying = activeSaying(g.source, r, c);
  markActiveCell(g, r, c, saying);
  if (g.keysink.getAttribute("aria-label") === saying) return;
  g.keysink.setAttribute("aria-label", saying);
  // The web view tells assistive technology of a focus change, but not of a
  // changed name or active descendant: the key sink takes the focus anew, so
  // that a screen reader hears of the move and reads the new name.
  if (document.activeElement === g.keysink) {
    g.keysink.blur();
    g.keysink.focus({ preventScroll: true });
  }
  // A new element each time: assistive technology is told of an element
  // added to a live region, not of a text changed inside one.
  const said = document.createElement("span");
  said.textContent = saying;
  live.replaceChildren(said);
}

// The id and name move with the active cell; the key sink points at it.
function markActiveCell(g: AriaView, r: number, c: number, saying: string): void {
  const id = `${g.table.dataset.ariaId}-r${r}c${c}`;
  const was = g.keysink.getAttribute("aria-activedescendant") ?? "";
  const held = was ? document.getElementById(was) : null;
  const holds = (e: HTMLElement | null) => !!e && e.id === id && e.dataset.r === String(r) && e.dataset.c === String(c);
  let cell = holds(held) ? held : null;
  if (!cell) {
    held?.removeAttribute("id");
    held?.removeAttribute("aria-label");
    // A pane that is not shown may still hold the cells it showed last.
    const drawn = g.table.querySelectorAll<HTMLElement>(`.lattis-cell[data-r="${r}"][data-c="${c}"]`);
    cell = [...drawn].find((e) => !e.closest("[hidden]")) ?? null;
    if (cell) cell.id = id;
  }
  if (cell && cell.getAttribute("aria-label") !== saying) cell.setAttribute("aria-label", saying);
  const target = cell ? id : "";
  if (was !== target) {
    if (target) g.keysink.setAttribute("aria-activedescendant", target);
    else g.keysink.removeAttribute("aria-activedescendant");
  }
}
