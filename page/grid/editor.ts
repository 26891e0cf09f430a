// The in-cell editor: its element and the size of the cell that holds it.
import type { Axis } from "./axis";

// A multi-line text field showing text exactly (its value is set directly,
// so a leading line feed is kept as it is).
export function createEditor(text: string): HTMLTextAreaElement {
  const editor = document.createElement("textarea");
  editor.spellcheck = false;
  editor.setAttribute("autocomplete", "off");
  editor.value = text;
  return editor;
}

// Shown lines stop growing the editor at this many; each line is LINE px.
const MAX_LINES = 8;
const LINE = 20;
// Room around the editor inside its cell, vertically and horizontally.
const PAD_Y = 8;
const PAD_X = 22;

export interface EditorBox {
  width: number; // of the cell
  height: number | null; // of the cell when taller than its row, else null
  editorHeight: number;
}

// colW and rowH: the cell's own size; room: from the cell's left edge to 6 px
// before its pane's right edge; lineWidths: measured width of each line.
export function editorBox(colW: number, rowH: number, room: number, lineWidths: number[]): EditorBox {
  const textW = Math.max(0, ...lineWidths);
  const width = Math.min(Math.max(colW, textW + PAD_X), Math.max(colW, room));
  const h = Math.min(lineWidths.length, MAX_LINES) * LINE + PAD_Y;
  return { width, height: h > rowH ? h : null, editorHeight: h - PAD_Y };
}

// What sizing the editing cell needs of the grid.
export interface EditorHost {
  readonly active: { r: number; c: number };
  readonly colGeom: Axis;
  readonly rowGeom: Axis;
  readonly bandCols: number;
  readonly scroll: HTMLElement;
  pinW(): number;
  textWidth(text: string): number;
}

// The editing cell as wide as the longest line of text (within its pane,
// never narrower than its column) and as tall as its lines, up to eight;
// back to the row's height when lines are removed.
export function sizeEditorCell(g: EditorHost, editor: HTMLTextAreaElement, text: string): void {
  const item = editor.parentElement;
  if (!item) return;
  const c = g.active.c;
  const cols = g.colGeom;
  const x = cols.start(c);
  const room = c < g.bandCols ? g.pinW() - x - 6 : g.pinW() + g.scroll.clientWidth - (x - g.scroll.scrollLeft) - 6;
  const widths = text.split("\n").map((line) => g.textWidth(line));
  const rowH = g.rowGeom.size(g.active.r);
  const box = editorBox(cols.size(c), rowH, room, widths);
  item.style.width = `${box.width}px`;
  item.style.height = `${box.height ?? rowH}px`;
  editor.style.height = `${box.editorHeight}px`;
}

// Focuses a text field without scrolling, with the caret after its last character.
export function focusAtEnd(field: HTMLTextAreaElement): void {
  field.focus({ preventScroll: true });
  const end = field.value.length;
  field.setSelectionRange(end, end);
}

// The key sink's text taken into the open edit: in a typing edit it is the
// whole buffer. A full edit normally types into its editor; characters that
// reach the sink instead (the editor was out of view) are added to the end
// of the buffer and the focus goes back to the editor. Without an edit the
// sink is emptied. Whether the edit's text changed.
export function takeKeySinkText(
  edit: { buf: string; useKeySink?: boolean } | null,
  editor: HTMLTextAreaElement | null,
  sink: HTMLTextAreaElement,
  composing: boolean,
): boolean {
  if (!edit || !editor) {
    sink.value = "";
    return false;
  }
  if (edit.useKeySink) {
    edit.buf = sink.value;
    editor.value = edit.buf;
    return true;
  }
  if (sink.value === "" || composing) return false;
  edit.buf += sink.value;
  editor.value = edit.buf;
  sink.value = "";
  if (editor.isConnected) focusAtEnd(editor);
  return true;
}

// Alt+Enter: a line feed at the editor's caret when the editor has the focus,
// else at the end of the text (and of the key sink's, in a typing edit).
export function addLineFeed(edit: { buf: string; useKeySink?: boolean }, editor: HTMLTextAreaElement, sink: HTMLTextAreaElement): void {
  if (editor.isConnected && document.activeElement === editor) {
    insertLineFeed(editor);
    edit.buf = editor.value;
  } else {
    edit.buf += "\n";
    editor.value = edit.buf;
    if (edit.useKeySink) sink.value = edit.buf;
  }
}

// Replaces the field's selection (or inserts at its caret) with a line feed
// and puts the caret after it.
export function insertLineFeed(field: HTMLTextAreaElement): void {
  const end = field.value.length;
  const from = field.selectionStart ?? end;
  const to = field.selectionEnd ?? from;
  field.setRangeText("\n", from, to, "end");
}

const BREAK = /\r\n|\r|\n/g;

// The edited text with the cell's own line breaks. The text fields hold every
// line break as a line feed; what the edit left as it was gets back the bytes
// the cell had there, and a line break the user added takes the cell's first
// kind (or, in a cell without any, `fallback`, the document's).
export function keepLineBreaks(original: string, edited: string, fallback: string): string {
  if (edited === original) return original;
  const was = original.replace(BREAK, "\n");
  const now = edited.replace(BREAK, "\n");
  if (was === now) return original;
  const kind = /\r\n|\r|\n/.exec(original)?.[0] ?? fallback;
  let head = 0;
  while (head < was.length && head < now.length && was[head] === now[head]) head++;
  let tail = 0;
  while (tail < was.length - head && tail < now.length - head && was[was.length - 1 - tail] === now[now.length - 1 - tail]) tail++;
  // The original's index of a place in its text with line feeds.
  const rawAt = (k: number): number => {
    let i = 0;
    for (let j = 0; j < k; j++) i += original[i] === "\r" && original[i + 1] === "\n" ? 2 : 1;
    return i;
  };
  const middle = now.slice(head, now.length - tail).replaceAll("\n", kind);
  return original.slice(0, rawAt(head)) + middle + original.slice(rawAt(was.length - tail));
}
