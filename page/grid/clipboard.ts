// Copy, cut and paste of blocks of cells as tab-separated text.
//
// Two routes reach the clipboard: the keyboard's copy, cut and paste events,
// answered through the event's own data, and the menu's, through the
// platform's asynchronous clipboard. Copies take the visible rows and columns
// of the selection; pastes land at the active cell.
//
// A source that can copy, paste or clear a whole block in one call (the
// document does it in its core) is asked to; other sources are read and
// written cell by cell with the helpers below.
import { largeCellBytes, mayReplaceBlock } from "./edit-guard";
import type { GridView } from "./view";

// A value holding one of these is enclosed in double quotes on the clipboard.
export function needsTsvQuote(value: string): boolean {
  return /[\t\r\n"]/.test(value);
}

function tsvValue(value: string): string {
  return needsTsvQuote(value) ? `"${value.replaceAll('"', '""')}"` : value;
}

// One line per row, values joined by a TAB, every line ended by CRLF (no
// rows at all give one CRLF).
export function toTsv(rows: readonly (readonly string[])[]): string {
  return rows.map((row) => row.map(tsvValue).join("\t")).join("\r\n") + "\r\n";
}

// Clipboard text as rows of values. One line ending at the end is dropped;
// a quote opens a quoted value only at the start of a field, where TABs and
// line breaks belong to the value and a doubled quote is one quote; after the
// closing quote the rest of the field is kept as it stands, and a quote never
// closed takes the rest of the text. There is always one row of one value.
export function parseTsv(text: string): string[][] {
  if (text.endsWith("\r\n")) text = text.slice(0, -2);
  else if (text.endsWith("\n") || text.endsWith("\r")) text = text.slice(0, -1);
  const rows: string[][] = [[]];
  const n = text.length;
  let at = 0;
  const plainRun = (): string => {
    const from = at;
    while (at < n && !"\t\r\n".includes(text[at] as string)) at++;
    return text.slice(from, at);
  };
  for (;;) {
    let value: string;
    if (text[at] === '"') {
      value = "";
      at++;
      while (at < n) {
        const quote = text.indexOf('"', at);
        const end = quote < 0 ? n : quote;
        value += text.slice(at, end);
        at = end;
        if (at === n) break;
        if (text[at + 1] === '"') {
          value += '"';
          at += 2;
          continue;
        }
        at++;
        value += plainRun();
        break;
      }
    } else {
      value = plainRun();
    }
    (rows[rows.length - 1] as string[]).push(value);
    if (at >= n) return rows;
    if (text[at] === "\t") {
      at++;
    } else {
      at += text[at] === "\r" && text[at + 1] === "\n" ? 2 : 1;
      rows.push([]);
    }
  }
}

// The items from..to (inclusive) that take room, as runs: pairs (from, to)
// of half-open ranges.
export function visibleRuns(from: number, to: number, room: (i: number) => number): Uint32Array {
  const runs: number[] = [];
  for (let i = from; i <= to; i++) {
    if (room(i) === 0) continue;
    if (runs.length && runs[runs.length - 1] === i) runs[runs.length - 1] = i + 1;
    else runs.push(i, i + 1);
  }
  return Uint32Array.from(runs);
}

// Blocks of more cells than this are copied and pasted with the page's busy
// note shown first, so that the window does not stand still without a word.
export const LARGE_BLOCK = 100_000;
export const busyTexts = { copying: "コピーしています…", pasting: "貼り付けています…" };

// The selection rectangle, cut to the cells the source holds.
function heldBounds(view: GridView) {
  const b = view.selBounds();
  return { ...b, r1: Math.min(b.r1, view.source.rows - 1), c1: Math.min(b.c1, view.source.cols - 1) };
}

function blockCells(view: GridView): number {
  const b = heldBounds(view);
  return Math.max(0, b.r1 - b.r0 + 1) * Math.max(0, b.c1 - b.c0 + 1);
}

// The clipboard text of the selection: its rows of visible height and its
// columns of non-zero width.
export function selectionTsv(view: GridView): string {
  const { rows, cols } = shownRuns(view);
  const src = view.source;
  if (src.copyTsv) return src.copyTsv(rows, cols);
  const values: string[][] = [];
  for (let i = 0; i < rows.length; i += 2) {
    for (let r = rows[i] as number; r < (rows[i + 1] as number); r++) {
      const row: string[] = [];
      for (let j = 0; j < cols.length; j += 2)
        for (let c = cols[j] as number; c < (cols[j + 1] as number); c++) row.push(src.get(r, c));
      values.push(row);
    }
  }
  return toTsv(values);
}

// The selection's shown rows and columns as runs: what a copy takes, and the
// only cells a cut or Delete empties.
export function shownRuns(view: GridView): { rows: Uint32Array; cols: Uint32Array } {
  const b = heldBounds(view);
  return {
    rows: visibleRuns(b.r0, b.r1, (r) => view.rowGeom.room(r)),
    cols: visibleRuns(b.c0, b.c1, (c) => view.colGeom.size(c)),
  };
}

// The numbers the runs include, in order.
function* runItems(runs: Uint32Array): Generator<number> {
  for (let i = 0; i + 1 < runs.length; i += 2) for (let k = runs[i] as number; k < (runs[i + 1] as number); k++) yield k;
}

// Up to `most` shown items of the axis from `from` on, as runs.
export function shownFrom(axis: { count: number; nextShown(i: number, dir: number): number }, from: number, most: number): Uint32Array {
  const runs: number[] = [];
  for (let i = axis.nextShown(from, 1), n = 0; i < axis.count && n < most; i = axis.nextShown(i + 1, 1), n++) {
    if (runs.length && runs[runs.length - 1] === i) runs[runs.length - 1] = i + 1;
    else runs.push(i, i + 1);
  }
  return Uint32Array.from(runs);
}

// Empties the shown cells of the selection (a hidden or filtered-out cell is
// never written): as one history step, or each changed cell as its own.
// Nothing while read-only.
export function clearSelected(view: GridView, oneStep: boolean): void {
  if (view.readOnly) return;
  const { rows, cols } = shownRuns(view);
  if (rows.length === 0 || cols.length === 0) return;
  const src = view.source;
  if (!mayReplaceBlock(src, rows, cols)) return;
  if (src.clearRuns) {
    if (src.clearRuns(rows, cols, oneStep) > 0) view.cellsChanged(rows[0], rows[rows.length - 1]! - 1);
    return;
  }
  const clear = () => {
    for (const r of runItems(rows)) for (const c of runItems(cols)) view.setCell(r, c, "");
  };
  if (oneStep && src.transact) src.transact(clear);
  else clear();
}

// How many rows the text can hold at most (every line break ending one).
function mostRows(text: string): number {
  let n = 1;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 10 || ch === 13) n++;
  }
  return n;
}

// Writes clipboard text at the active cell, one history step, onto the shown
// rows and columns from there on (hidden and filtered-out ones are passed
// over, so that no unseen cell is written), and selects the block it
// covered (cut at the grid's edges). Nothing while read-only.
export function pasteTsv(view: GridView, text: string): void {
  if (view.readOnly) return;
  const { r, c } = view.active;
  const src = view.source;
  const rowRuns = shownFrom(view.rowGeom, r, Math.min(mostRows(text), src.rows));
  const colRuns = shownFrom(view.colGeom, c, src.cols);
  if (!mayPasteOver(src, rowRuns, colRuns, text)) return;
  let rows: number;
  let width: number;
  if (src.pasteTsvInto) {
    const out = src.pasteTsvInto(rowRuns, colRuns, text);
    ({ rows, width } = out);
    if (out.changed > 0 && rowRuns.length > 0) view.cellsChanged(rowRuns[0], rowRuns[rowRuns.length - 1]! - 1);
  } else {
    const parsed = parseTsv(text);
    rows = parsed.length;
    width = Math.max(...parsed.map((row) => row.length));
    const rowAt = [...runItems(rowRuns)];
    const colAt = [...runItems(colRuns)];
    const write = () => {
      parsed.forEach((row, i) =>
        row.forEach((value, j) => {
          if (i < rowAt.length && j < colAt.length) view.setCell(rowAt[i]!, colAt[j]!, value);
        }),
      );
    };
    if (src.transact) src.transact(write);
    else write();
  }
  // The last shown row and column the block reached.
  const reach = (runs: Uint32Array, n: number, at: number) => {
    for (let i = 0; i + 1 < runs.length; i += 2) {
      const len = runs[i + 1]! - runs[i]!;
      if (n <= len) return runs[i]! + n - 1;
      n -= len;
    }
    return runs.length ? runs[runs.length - 1]! - 1 : at;
  };
  view.sel = { r0: r, c0: c, r1: Math.max(r, reach(rowRuns, rows, r)), c1: Math.max(c, reach(colRuns, width, c)) };
  view.render();
}

// Asks before a paste goes over a cell of more than a megabyte or an unclosed
// quote's field. The block the text covers is known once it is parsed; it is
// parsed here only when the runs it may reach hold such a cell (seldom).
function mayPasteOver(src: GridView["source"], rowRuns: Uint32Array, colRuns: Uint32Array, text: string): boolean {
  if (!src.largeCellIn?.(rowRuns, colRuns, largeCellBytes)) return true;
  const parsed = parseTsv(text);
  const width = Math.max(0, ...parsed.map((row) => row.length));
  return mayReplaceBlock(src, firstItems(rowRuns, parsed.length), firstItems(colRuns, width));
}

// The first n items of runs, as runs.
function firstItems(runs: Uint32Array, n: number): Uint32Array {
  const out: number[] = [];
  for (let i = 0; i + 1 < runs.length && n > 0; i += 2) {
    const take = Math.min(n, runs[i + 1]! - runs[i]!);
    out.push(runs[i]!, runs[i]! + take);
    n -= take;
  }
  return Uint32Array.from(out);
}

// Runs work at once for a small block; for a large one the page's busy note
// is shown (and painted) first and taken down afterwards.
async function busyWhile(view: GridView, what: string, cells: number, work: () => void): Promise<void> {
  const busy = cells > LARGE_BLOCK ? view.opts.onBusy : undefined;
  if (!busy) return work();
  await busy(what);
  try {
    work();
  } finally {
    await busy(null);
  }
}

// The platform's asynchronous clipboard, where it has one.
function systemClipboard(): Clipboard | null {
  return typeof navigator !== "undefined" && navigator.clipboard ? navigator.clipboard : null;
}

// The keyboard's copy and cut. While an edit is open the event is the
// editor's. Otherwise the selection's text becomes the event's data; a cut
// then clears the selection cell by cell. A large block is written through
// the asynchronous clipboard after the busy note has been shown, since the
// event's data can only be given while the event lasts.
export function onCopyOrCut(view: GridView, e: ClipboardEvent, cut: boolean): void {
  if (view.editing) return;
  e.preventDefault();
  const clipboard = systemClipboard();
  if (view.opts.onBusy && clipboard && blockCells(view) > LARGE_BLOCK) {
    void copyAsync(view, clipboard, cut, false);
    return;
  }
  e.clipboardData?.setData("text/plain", selectionTsv(view));
  if (!cut) return;
  clearSelected(view, false);
  view.render();
}

// Clipboard text without one line break at its end (a copied cell's CRLF).
export function withoutFinalBreak(text: string): string {
  if (text.endsWith("\r\n")) return text.slice(0, -2);
  return text.endsWith("\n") || text.endsWith("\r") ? text.slice(0, -1) : text;
}

// A paste into the open edit's field (the editor, or the key sink of a typing
// edit) takes the text without its final line break, through the field's own
// input so that the edit and the field's undo follow it.
function pasteIntoEdit(e: ClipboardEvent): void {
  const field = e.target;
  const text = e.clipboardData?.getData("text/plain") ?? "";
  const trimmed = withoutFinalBreak(text);
  if (trimmed === text || !(field instanceof HTMLTextAreaElement)) return;
  e.preventDefault();
  if (trimmed === "" || document.execCommand("insertText", false, trimmed)) return;
  field.setRangeText(trimmed, field.selectionStart, field.selectionEnd, "end");
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

// The keyboard's paste. While an edit is open the text goes into the edit;
// a clipboard without text (an image) changes nothing.
export function onPaste(view: GridView, e: ClipboardEvent): void {
  if (view.editing) return pasteIntoEdit(e);
  e.preventDefault();
  const text = e.clipboardData?.getData("text/plain") ?? "";
  if (view.readOnly || text === "") return;
  if (text.length > LARGE_BLOCK * 4 && view.opts.onBusy) {
    void busyWhile(view, busyTexts.pasting, Infinity, () => pasteTsv(view, text));
    return;
  }
  pasteTsv(view, text);
}

async function copyAsync(view: GridView, clipboard: Clipboard | null, cut: boolean, oneStep: boolean): Promise<void> {
  await busyWhile(view, busyTexts.copying, blockCells(view), () => {
    // The write is not awaited: a refused one changes nothing here.
    clipboard?.writeText(selectionTsv(view)).catch(() => {});
    if (!cut) return;
    clearSelected(view, oneStep);
    view.render();
  });
}

// The menu's copy and cut: the text goes to the asynchronous clipboard, and a
// cut clears the selection at once, as one history step.
export function copySelection(view: GridView, cut: boolean): Promise<void> {
  return copyAsync(view, systemClipboard(), cut, true);
}

// The menu's paste: the clipboard's text, when it arrives, goes to the active
// cell of the source current then. A refused or failed read does nothing, and
// so does an empty one: the web view reads only a plain-text offer and gives
// "" for a clipboard that holds text in another form, which must not clear
// the cell.
export async function pasteFromClipboard(view: GridView): Promise<void> {
  const clipboard = systemClipboard();
  const read = view.opts.readClipboardText ?? (clipboard ? () => clipboard.readText() : null);
  if (!read) return;
  let text: string | null;
  try {
    text = await read();
  } catch {
    return;
  }
  if (text === null || text === "") return;
  await busyWhile(view, busyTexts.pasting, text.length / 4, () => pasteTsv(view, text));
}
