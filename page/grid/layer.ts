// The items of the grid's panes, kept from render to render.
//
// Scrolling by a row or a column redraws the whole window, but most of it is
// the same as before. An item drawn again under its key keeps its element,
// and only a class, style or text that changed is written. An item whose key
// left the window becomes an item that came into it: its element stays in
// place and gets the new key's text, data-r and data-c (and style, where that
// differs), so the browser neither builds nor removes elements while the view
// scrolls. Cells are grouped in rows placed by one translation each; a row
// that scrolls in reuses one that scrolled out, and its cells keep their
// columns, so scrolling down rewrites only texts.
//
// An item that leaves the window and is not taken again at once stays in
// the document as a spare: hidden, without data-r or data-c, under a class
// that lays it out exactly like a shown one. The browser lays out the whole
// page again when an element is added or removed, but only the changed item
// when one is hidden, shown or given a new text; so a column or row coming
// into view takes a spare instead of a new element. A few spares are kept
// per pool; more are removed.

interface Item {
  el: HTMLDivElement;
  cls: string;
  style: string;
  text: string | null; // null while the item holds an element instead
  node: Text | null; // the text node that shows text
  r: number;
  c: number;
  pass: number;
}

// Spares kept per pool: enough for the columns a sideways scroll brings in
// and takes out again.
const SPARES = 8;

// Keeps elements under numeric keys. begin(lo, hi) sets aside the ones whose
// keys lie outside lo..hi; take(key) gives the one under key, else one set
// aside, else a new one; end() shelves up to `keep` of what was neither kept
// nor taken (when the pool can) and removes the rest.
class Pool<T extends { el: HTMLElement; pass: number }> {
  private readonly live = new Map<number, T>();
  private spare: T[] = [];
  private pass = 0;

  constructor(
    private readonly make: () => T,
    private readonly shelve: ((v: T) => void) | null = null,
  ) {}

  begin(lo: number, hi: number): void {
    this.pass++;
    for (const [key, v] of this.live) {
      if (key < lo || key > hi) {
        this.live.delete(key);
        this.spare.push(v);
      }
    }
  }

  take(key: number): T {
    let v = this.live.get(key);
    if (!v) {
      v = this.spare.pop() ?? this.make();
      this.live.set(key, v);
    }
    v.pass = this.pass;
    return v;
  }

  end(keep = SPARES): void {
    for (const [key, v] of this.live) {
      if (v.pass !== this.pass) {
        this.live.delete(key);
        this.spare.push(v);
      }
    }
    keep = this.shelve ? Math.min(keep, this.spare.length) : 0;
    for (let i = keep; i < this.spare.length; i++) (this.spare[i] as T).el.remove();
    this.spare.length = keep;
    for (const v of this.spare) this.shelve?.(v);
  }
}

// Items whose spares are hidden under spareClass (null: no spares).
function itemPool(host: HTMLElement, spareClass: string | null): Pool<Item> {
  return new Pool(
    (): Item => {
      const el = document.createElement("div");
      host.append(el);
      return { el, cls: "", style: "", text: null, node: null, r: -1, c: -1, pass: 0 };
    },
    spareClass === null ? null : (item) => update(item, spareClass, item.style, -1, -1),
  );
}

function setIndex(el: HTMLElement, name: string, value: number): void {
  if (value >= 0) el.setAttribute(name, String(value));
  else el.removeAttribute(name);
}

// What assistive technology is told an item is: a cell (row and column), a
// row number, a column letter (with its column's place among the grid's),
// or, for an overflow cell and a spare, nothing (the cell under it is read).
function setRole(el: HTMLElement, r: number, c: number): void {
  const role = r >= 0 ? (c >= 0 ? "gridcell" : "rowheader") : c >= 0 ? "columnheader" : "";
  if ((el.getAttribute("role") ?? "") !== role) {
    if (role) {
      el.setAttribute("role", role);
      el.removeAttribute("aria-hidden");
    } else {
      el.removeAttribute("role");
      el.setAttribute("aria-hidden", "true");
    }
  }
  setIndex(el, "aria-colindex", c >= 0 ? c + 1 : -1);
}

// Writes what differs; r and c (when not negative) become data-r and data-c.
function update(item: Item, cls: string, style: string, r: number, c: number): void {
  if (item.cls !== cls) item.el.className = item.cls = cls;
  if (item.style !== style) item.el.setAttribute("style", (item.style = style));
  const placed = item.r !== r || item.c !== c;
  if (item.r !== r) setIndex(item.el, "data-r", (item.r = r));
  if (item.c !== c) setIndex(item.el, "data-c", (item.c = c));
  if (placed) setRole(item.el, r, c);
}

// A new text goes into the item's own text node: the browser then shapes
// that text again instead of building the item's layout anew.
function setText(item: Item, text: string): void {
  if (item.text === text) return;
  if (item.node) item.node.data = text;
  else item.el.replaceChildren((item.node = document.createTextNode(text)));
  item.text = text;
}

// Moves the given element in when it is not there yet (an element that stays
// keeps its focus and caret).
function setNode(item: Item, node: HTMLElement): void {
  if (item.text !== null || node.parentElement !== item.el) {
    item.el.replaceChildren(node);
    item.text = null;
    item.node = null;
  }
}

// Items keyed by their row or column alone: the row and column headers.
export class Layer {
  private readonly items: Pool<Item>;

  // spareClass must lay an item out as the classes it is drawn with do.
  constructor(
    readonly host: HTMLElement,
    spareClass: string,
  ) {
    this.items = itemPool(host, spareClass);
  }

  // Starts a render of the keys lo..hi.
  begin(lo: number, hi: number): void {
    this.items.begin(lo, hi);
  }

  // Draws one item; r and c (when not negative) become data-r and data-c.
  put(key: number, cls: string, style: string, text: string, r: number, c: number): void {
    const item = this.items.take(key);
    update(item, cls, style, r, c);
    setText(item, text);
  }

  // Removes the items not drawn since begin().
  end(): void {
    this.items.end();
  }
}

// One row of cells: an element placed by one translation, holding its cells
// by column, its overflow cells by the column they start at, and the editor.
export interface Row {
  el: HTMLDivElement;
  r: number;
  cls: string;
  style: string;
  pass: number;
  cells: Pool<Item>;
  ghosts: Pool<Item>;
  edit: Pool<Item>;
}

// A spare row keeps all its cells as spares; the editor's holder goes.
// A row already shelved is left as it is until it is taken again.
function shelveRow(row: Row): void {
  if (row.cls === "lattis-row-spare") return;
  row.el.className = row.cls = "lattis-row-spare";
  for (const pool of [row.cells, row.ghosts, row.edit]) {
    pool.begin(0, -1);
    pool.end(Infinity);
  }
}

// The cells of one pane, in rows.
export class RowLayer {
  private readonly rows: Pool<Row>;
  private c0 = 0;
  private c1 = -1;

  constructor(readonly host: HTMLElement) {
    this.rows = new Pool(() => {
      const el = document.createElement("div");
      el.setAttribute("role", "row");
      host.append(el);
      return {
        el,
        r: -1,
        cls: "",
        style: "",
        pass: 0,
        cells: itemPool(el, "lattis-spare"),
        ghosts: itemPool(el, "lattis-spare"),
        edit: itemPool(el, null),
      };
    }, shelveRow);
  }

  // Starts a render of rows r0..r1 by columns c0..c1.
  begin(r0: number, r1: number, c0: number, c1: number): void {
    this.rows.begin(r0, r1);
    this.c0 = c0;
    this.c1 = c1;
  }

  // The row r, placed by its class and style.
  row(r: number, cls: string, style: string): Row {
    const row = this.rows.take(r);
    if (row.r !== r) row.el.setAttribute("aria-rowindex", String((row.r = r) + 1));
    if (row.cls !== cls) row.el.className = row.cls = cls;
    if (row.style !== style) row.el.setAttribute("style", (row.style = style));
    row.cells.begin(this.c0, this.c1);
    row.ghosts.begin(this.c0, this.c1);
    row.edit.begin(this.c0, this.c1);
    return row;
  }

  // Draws the cell of column c, with data-r and data-c.
  put(row: Row, c: number, cls: string, style: string, text: string): void {
    const item = row.cells.take(c);
    update(item, cls, style, row.r, c);
    setText(item, text);
  }

  // Draws the overflow cell that starts at column c (no data-r or data-c:
  // presses go to the cells under it).
  putGhost(row: Row, c: number, cls: string, style: string, text: string): void {
    const item = row.ghosts.take(c);
    update(item, cls, style, -1, -1);
    setText(item, text);
  }

  // Draws the cell of column c as the holder of the given editor element.
  putEditor(row: Row, c: number, cls: string, style: string, editor: HTMLElement): HTMLDivElement {
    const item = row.edit.take(c);
    update(item, cls, style, row.r, c);
    setNode(item, editor);
    return item.el;
  }

  // Ends the row: removes its cells not drawn since row().
  endRow(row: Row): void {
    row.cells.end();
    row.ghosts.end();
    row.edit.end();
  }

  // Removes the rows not drawn since begin().
  end(): void {
    this.rows.end();
  }
}
