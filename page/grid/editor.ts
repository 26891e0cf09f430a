// The in-cell editor: its element and the size of the cell that holds it.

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
