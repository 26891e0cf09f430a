// What the grid tells assistive technology: the root is a grid of rows and
// cells (their roles and indexes are written where the cells are drawn,
// layer.ts), and the active cell's address and text are the name of the key
// sink, which holds the focus, and the text of a polite live region, so that
// a screen reader says them each time they change.
import { shownText } from "./cell-text";
import { cellAddress, flattenBreaks } from "./labels";
import type { GridSource } from "./source";

// The longest stretch of a cell's text said.
const SAID = 200;
const GRID_NAME = "表";
const EMPTY = "空白";

export interface AriaView {
  readonly root: HTMLElement;
  readonly keysink: HTMLTextAreaElement;
  readonly source: GridSource;
  readonly active: { r: number; c: number };
  readonly editing: unknown;
}

// The grid's role and name, and the live region (kept inside the root,
// invisible but not hidden from assistive technology).
export function ariaSetup(g: AriaView): HTMLDivElement {
  g.root.setAttribute("role", "grid");
  g.root.setAttribute("aria-label", GRID_NAME);
  g.root.setAttribute("aria-multiselectable", "true");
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
  if (g.root.getAttribute("aria-rowcount") !== rows) g.root.setAttribute("aria-rowcount", rows);
  if (g.root.getAttribute("aria-colcount") !== cols) g.root.setAttribute("aria-colcount", cols);
  if (g.editing) return;
  const saying = activeSaying(g.source, g.active.r, g.active.c);
  if (g.keysink.getAttribute("aria-label") === saying) return;
  g.keysink.setAttribute("aria-label", saying);
  live.textContent = saying;
}
