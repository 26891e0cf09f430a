// The grid component: nine panes around a scrolling body, of which only the
// cells in view (plus two rows and two columns on every side) exist as markup.
import "./grid.css";
import { Axis } from "./axis";
import { isEmptyCell, textMeasurer } from "./cell-text";
import { CellPainter } from "./cells";
import * as clipboard from "./clipboard";
import { addLineFeed, createEditor, focusAtEnd, keepLineBreaks, sizeEditorCell, takeKeySinkText } from "./editor";
import { ariaSetup, ariaUpdate } from "./aria";
import { fitBand } from "./band";
import { ViewFilters, type ColumnFilter, type FilterMap } from "./filter";
import { FilterDialog } from "./filter-dialog";
import { cellHover, cellPress, ignoreOtherButtons } from "./cell-input";
import { drawColHeaders, drawRowHeaders, fitWidth, HeaderInput } from "./headers";
import { fillDown } from "./fill";
import { FindBar } from "./find";
import { keepActiveShown, sizeSelection } from "./hide";
import { markCorner, showAllHidden } from "./hidden";
import { keyCommand, type KeyCommand } from "./keymap";
import { placeKeySink } from "./keysink";
import { cellAddress, columnLabel } from "./labels";
import { Layer, RowLayer } from "./layer";
import { ContextMenu, openContextMenu, openMenuAtActive, type MenuItem } from "./menu";
import { gotoTarget, jumpTarget, offsetToShow, pageRows, passHidden, tabTarget } from "./navigate";
import { RunMap } from "./runs";
import { ScrollRange } from "./scroll";
import type { GridOptions, GridSource } from "./source";
import * as structure from "./structure";
import { mayReplace } from "./edit-guard";
import { onWheel } from "./wheel";

export interface CellRef {
  r: number;
  c: number;
}

export interface SelRect {
  r0: number;
  c0: number;
  r1: number;
  c1: number;
}

// The open edit of the active cell: the text a commit writes, and whether the
// edit was started by typing (its characters then arrive through the key sink).
export interface EditState {
  buf: string;
  useKeySink?: boolean;
}

// Drawn beyond the view on every side, in shown rows and columns.
const MARGIN = 2;
// Content pixels the scaled view may move before body items are re-placed.
const REANCHOR = 1_000_000;

function clamp(n: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, n));
}

function div(className: string, area?: string): HTMLDivElement {
  const el = document.createElement("div");
  el.className = className;
  if (area) el.style.gridArea = area;
  return el;
}

// A pane, the element inside it that follows the scroll position, and the
// items drawn into that element.
interface Pane<L> {
  el: HTMLDivElement;
  inner: HTMLDivElement;
  items: L;
}

function pane<L>(className: string, area: string, layer: (host: HTMLElement) => L): Pane<L> {
  const el = div(className, area);
  const inner = div("lattis-inner");
  el.append(inner);
  return { el, inner, items: layer(inner) };
}

const colHeaders = (host: HTMLElement) => new Layer(host, "lattis-ch-spare");
const rowHeaders = (host: HTMLElement) => new Layer(host, "lattis-rh-spare");
const cellRows = (host: HTMLElement) => new RowLayer(host);

export class GridView {
  source: GridSource;
  readonly opts: GridOptions;
  readonly cw: number;
  readonly rh: number;
  // Column widths (0 = hidden) and left edges; row heights and top edges over
  // the room each row takes (0 when hidden or filtered out).
  readonly colGeom: Axis;
  readonly rowGeom: Axis;
  // Colour index per row (0 = none), as runs.
  readonly rowColor = new RunMap(0);
  // Column filters (filter.ts); the row axis holds the rows they reject as
  // rows of no room.
  readonly filterState = new ViewFilters();
  freezeN: number;
  readonly maxFreeze: number;
  freezeC: number;
  readonly maxFreezeC: number;
  // Of those, the header rows and pinned columns the panes hold (band.ts).
  bandRows = 0;
  bandCols = 0;
  active: CellRef = { r: 0, c: 0 };
  sel: SelRect = { r0: 0, c0: 0, r1: 0, c1: 0 };
  editing: EditState | null = null;
  dragging: CellRef | null = null;
  lastDown = { r: -1, c: -1, t: 0 };
  roFlag = false;
  theme: string;
  readonly mq: MediaQueryList | null;
  raf = 0;
  deferredRender = false;
  structuralBusy = false;
  readonly ro: ResizeObserver | null;
  textMeasurer: CanvasRenderingContext2D | null | false = null;

  readonly root: HTMLDivElement;
  // A multi-line field, so that a line feed typed into an edit stays in it.
  readonly keysink: HTMLTextAreaElement;
  readonly findbar: HTMLDivElement;
  readonly finder: FindBar;
  readonly filterdlg: HTMLDivElement;
  readonly filterDialog: FilterDialog;
  readonly wrap: HTMLDivElement;
  // The panes, as the grid that assistive technology reads (aria.ts).
  readonly table = div("lattis-table");
  readonly corner: HTMLDivElement;
  readonly colhdrPin: Pane<Layer>;
  readonly colhdr: Pane<Layer>;
  readonly frzRowhdr: Pane<Layer>;
  readonly frzPin: Pane<RowLayer>;
  readonly frz: Pane<RowLayer>;
  readonly rowhdr: Pane<Layer>;
  readonly pin: Pane<RowLayer>;
  readonly scroll: HTMLDivElement;
  readonly sizer: HTMLDivElement;
  readonly cells: HTMLDivElement;
  private readonly body: RowLayer;
  private readonly painter = new CellPainter();
  // The open edit's text field, kept from render to render while the edit
  // lasts (so that a render keeps its focus, caret and composition).
  editor: HTMLTextAreaElement | null = null;
  private composing = false;
  private opened = false;

  readonly yRange = new ScrollRange();
  // While the scroll range is scaled, body items are placed relative to this
  // content offset, which changes only when the view has moved far from it;
  // the rest of the offset goes into one translation of their container.
  private anchorY = 0;
  private readonly transforms = new Map<HTMLElement, string>();
  private readonly unbind: Array<() => void> = [];
  private readonly headers = new HeaderInput(this);
  private readonly menu: ContextMenu;
  private readonly live: HTMLDivElement;

  constructor(host: HTMLElement, source: GridSource, options: GridOptions = {}) {
    this.source = source;
    this.opts = options;
    this.cw = options.colWidth ?? 110;
    this.rh = options.rowHeight ?? 28;
    this.colGeom = new Axis(this.cw);
    this.rowGeom = new Axis(this.rh);
    this.maxFreeze = options.maxFreezeRows ?? 64;
    this.maxFreezeC = options.maxFreezeCols ?? 64;
    this.freezeN = clamp(Math.trunc(options.freezeRows ?? 1), 0, this.maxFreeze);
    this.freezeC = clamp(Math.trunc(options.freezeCols ?? 0), 0, this.maxFreezeC);
    this.theme = options.theme ?? "os";

    this.root = div("lattis");
    this.root.tabIndex = 0;
    this.keysink = document.createElement("textarea");
    this.keysink.className = "lattis-keysink";
    this.keysink.setAttribute("autocomplete", "off");
    this.keysink.spellcheck = false;
    this.findbar = div("lattis-findbar");
    this.findbar.hidden = true;
    this.finder = new FindBar(this.findbar, this);
    this.filterdlg = div("lattis-filterdlg");
    this.filterdlg.style.display = "none";
    this.filterDialog = new FilterDialog(this.filterdlg, this);
    this.wrap = div("lattis-gridwrap");
    this.corner = div("lattis-corner", "1 / 1");
    this.colhdrPin = pane("lattis-colhdr lattis-colhdr-pin", "1 / 2", colHeaders);
    this.colhdr = pane("lattis-colhdr", "1 / 3", colHeaders);
    this.frzRowhdr = pane("lattis-frzrowhdr", "2 / 1", rowHeaders);
    this.frzPin = pane("lattis-frzcells lattis-frzcells-pin", "2 / 2", cellRows);
    this.frz = pane("lattis-frzcells", "2 / 3", cellRows);
    this.rowhdr = pane("lattis-rowhdr", "3 / 1", rowHeaders);
    this.pin = pane("lattis-pincells", "3 / 2", cellRows);
    this.scroll = div("lattis-scroll", "3 / 3");
    this.sizer = div("lattis-sizer");
    this.cells = div("lattis-cells");
    this.body = new RowLayer(this.cells);
    this.menu = new ContextMenu(this.root, this.scroll, () => this.focus());
    this.sizer.append(this.cells);
    this.scroll.append(this.sizer);
    this.table.append(
      this.corner,
      this.colhdrPin.el,
      this.colhdr.el,
      this.frzRowhdr.el,
      this.frzPin.el,
      this.frz.el,
      this.rowhdr.el,
      this.pin.el,
      this.scroll,
    );
    this.wrap.append(this.keysink, this.filterdlg, this.table);
    this.root.append(this.findbar, this.wrap);
    this.live = ariaSetup(this);
    host.append(this.root);

    this.listen(this.scroll, "scroll", () => this.scheduleRender());
    this.listen(this.scroll, "wheel", (e) => onWheel(this, e as WheelEvent));
    this.listen(this.root, "keydown", (e) => this.onKeydown(e as KeyboardEvent));
    this.listen(this.keysink, "input", () => this.onKeySinkInput());
    this.listen(this.root, "compositionstart", (e) => this.onCompositionStart(e));
    this.listen(this.root, "compositionend", (e) => this.onCompositionEnd(e));
    // Copying and pasting inside the find bar or the filter dialog is theirs.
    this.listen(this.root, "copy", (e) => this.fromPanel(e) || this.onCopy(e as ClipboardEvent));
    this.listen(this.root, "cut", (e) => this.fromPanel(e) || this.onCut(e as ClipboardEvent));
    this.listen(this.root, "paste", (e) => this.fromPanel(e) || this.onPaste(e as ClipboardEvent));
    // WebKit offers copy and cut only where text is selected, unless these
    // are answered: the key sink is empty, and the grid copies cells.
    for (const type of ["beforecopy", "beforecut"])
      this.listen(this.root, type, (e) => {
        if (!this.editing) e.preventDefault();
      });
    for (const cellPane of [this.scroll, this.frz.el, this.pin.el, this.frzPin.el]) this.bindCellArea(cellPane);
    const listen = this.listen.bind(this);
    for (const header of [this.colhdr, this.colhdrPin, this.rowhdr, this.frzRowhdr]) this.headers.bind(header.el, listen);
    this.listen(this.root, "contextmenu", (e) => this.onContextMenu(e as MouseEvent));
    ignoreOtherButtons(this.root, listen);
    this.listen(this.corner, "mousedown", (e) => (e as MouseEvent).button === 0 && this.corner.classList.contains("hid-all") && showAllHidden(this));
    this.listen(window, "mousemove", (e) => this.headers.onWindowMove(e as MouseEvent));
    this.listen(window, "mouseup", () => {
      this.headers.onWindowRelease();
      this.dragging = null;
    });

    this.ro = typeof ResizeObserver === "function" ? new ResizeObserver(() => this.scheduleRender()) : null;
    this.ro?.observe(this.scroll);
    this.mq = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null;
    if (this.mq) this.listen(this.mq, "change", () => this.applyTheme());

    this.applyTheme();
    this.applyFreeze();
  }

  // ---- public surface -------------------------------------------------

  get freezeRows(): number {
    return this.freezeN;
  }

  get freezeCols(): number {
    return this.freezeC;
  }

  get readOnly(): boolean {
    return this.roFlag;
  }

  get activeCell(): CellRef {
    return { ...this.active };
  }

  get selection(): SelRect {
    return { ...this.sel };
  }

  setFreezeRows(n: number): void {
    this.freezeN = clamp(Math.trunc(n) || 0, 0, this.maxFreeze);
    // Header rows are exempt from the filters.
    this.filterState.markStale();
    this.applyFreeze();
  }

  setFreezeCols(n: number): void {
    this.freezeC = clamp(Math.trunc(n) || 0, 0, this.maxFreezeC);
    this.applyFreeze();
  }

  setReadOnly(flag: boolean): void {
    this.roFlag = flag;
    if (flag && this.editing) this.cancelEdit();
    else this.render();
  }

  undo(): void {
    if (!this.roFlag) this.doUndo();
  }

  redo(): void {
    if (!this.roFlag) this.doRedo();
  }

  focus(): void {
    this.keysink.focus({ preventScroll: true });
  }

  setTheme(name: string): void {
    this.theme = name;
    this.applyTheme();
  }

  // The theme in effect: "os" follows the platform's colour-scheme preference.
  applyTheme(): void {
    const effective = this.theme === "os" ? (this.mq?.matches ? "dark" : "light") : this.theme;
    this.root.setAttribute("data-theme", effective);
  }

  // Shows another source with the view state of the last one forgotten; the
  // freeze counts, the read-only switch and the theme stay.
  setSource(source: GridSource): void {
    this.endEdit();
    this.keysink.value = "";
    this.dragging = null;
    this.headers.reset();
    this.closeMenu();
    this.source = source;
    this.opened = true;
    this.finder.matchesStale = true;
    this.colGeom.reset(source.cols);
    this.rowGeom.reset(source.rows);
    this.rowColor.clear();
    this.filterState.reset();
    this.active = { r: 0, c: 0 };
    this.sel = { r0: 0, c0: 0, r1: 0, c1: 0 };
    this.yRange.forget();
    this.scroll.scrollTop = 0;
    this.scroll.scrollLeft = 0;
    this.applyFreeze();
    this.focus();
    this.opts.onFilterChange?.(0);
  }

  // Re-reads the source after a change made outside the grid.
  refresh(): void {
    this.afterStructural();
  }

  // After the source changed its shape: the active cell and the selection
  // back inside it, the page told, the layout re-applied. The view stays.
  afterStructural(): void {
    structure.bringInside(this);
    this.finder.matchesStale = true;
    this.opts.onEdit?.(-1, -1, "");
    this.filterState.markStale();
    this.applyFreeze();
  }

  // ---- structural edits ------------------------------------------------
  // Row colours and heights stay with their rows, widths with their columns.

  insertRowsAt(at: number, n: number): void {
    structure.run(this, "行を挿入しています…", () => structure.insertRows(this, at, n));
  }

  deleteRowsSel(): void {
    structure.deleteRowsSel(this);
  }

  insertColsAt(at: number, n: number): void {
    structure.run(this, "列を挿入しています…", () => structure.insertCols(this, at, n));
  }

  deleteColsSel(): void {
    structure.deleteColsSel(this);
  }

  // The rows below the header rows, by column c.
  sortBy(c: number, desc: boolean, numeric: boolean): void {
    structure.run(this, "並べ替えています…", () => structure.sortRows(this, c, desc, numeric, this.freezeN));
  }

  moveColsSel(dir: number): void {
    structure.moveColsSel(this, dir);
  }

  // ---- context menu ----------------------------------------------------

  showMenu(x: number, y: number, items: MenuItem[]): void {
    this.menu.show(x, y, items);
  }

  closeMenu(): void {
    this.menu.close();
  }

  onContextMenu(e: MouseEvent): void {
    openContextMenu(this, e);
  }

  // ---- column filters (filter.ts, filter-dialog.ts) ----------------------

  // The conditions by column, the rows they reject (a bitmap, null for
  // none), and whether those are out of date.
  get filters(): FilterMap {
    return this.filterState.conditions;
  }

  get filtered(): Uint32Array | null {
    return this.filterState.rejected;
  }

  get filterStale(): boolean {
    return this.filterState.stale;
  }

  get filterCount(): number {
    return this.filters.size;
  }

  // Sets (or, with null, removes) one column's condition and shows the rows
  // it leaves at once. A column outside the source is ignored.
  setColFilter(c: number, filter: ColumnFilter | null): void {
    if (!Number.isInteger(c) || c < 0 || c >= this.source.cols) return;
    if (filter) this.filters.set(c, { ...filter, ...(filter.values && { values: [...filter.values] }) });
    else this.filters.delete(c);
    this.filtersChanged();
  }

  clearFilters(): void {
    this.filters.clear();
    this.filtersChanged();
  }

  openFilterDialog(c: number): void {
    this.filterDialog.open(c, this.filters.get(c), this.freezeN > 0 && this.source.rows > 0 ? this.source.get(0, c) : "");
  }

  closeFilterDialog(): void {
    this.filterDialog.hide();
    this.focus();
  }

  // Evaluates the conditions on every row now; the rejected rows then take no room.
  recomputeFiltered(): void {
    this.rowGeom.setCount(this.source.rows);
    this.rowGeom.setSkipped(this.filterState.recompute(this.source, this.headerRowCount()));
  }

  // Conditions follow their columns (the structural wrappers call these);
  // a deletion that took conditions is reported.
  filtersForInsertedCols(at: number, n: number): void {
    this.filterState.afterInsertedCols(at, n);
  }

  filtersForDeletedCols(c0: number, c1: number): void {
    if (this.filters.size === 0) return;
    this.filterState.afterDeletedCols(c0, c1);
    this.opts.onFilterChange?.(this.filters.size);
  }

  filtersForMovedCols(from: number, n: number, to: number): void {
    this.filterState.afterMovedCols(from, n, to);
  }

  private filtersChanged(): void {
    this.recomputeFiltered();
    keepActiveShown(this);
    this.applyFreeze();
    this.opts.onFilterChange?.(this.filters.size);
  }

  // Header rows are exempt from the filters.
  private headerRowCount(): number {
    return Math.min(this.freezeN, this.source.rows);
  }

  destroy(): void {
    this.closeMenu();
    for (const off of this.unbind.splice(0)) off();
    this.ro?.disconnect();
    if (this.raf) cancelAnimationFrame(this.raf);
    this.raf = 0;
    this.root.remove();
  }

  // ---- view state per row and column ----------------------------------

  // Heights and widths that differ from the defaults (0 = hidden), as runs.
  get rowH(): RunMap {
    return this.rowGeom.sizes;
  }

  get colW(): RunMap {
    return this.colGeom.sizes;
  }

  colWidth(c: number): number {
    return this.colGeom.size(c);
  }

  setColWidth(c: number, w: number): void {
    this.ensureGeom();
    this.colGeom.setSize(c, Math.max(0, w));
    this.applyFreeze();
  }

  rowHeightOf(r: number): number {
    return this.rowGeom.size(r);
  }

  setRowHeight(r: number, h: number): void {
    this.ensureGeom();
    this.rowGeom.setSize(r, Math.max(0, h));
    this.applyFreeze();
  }

  rowColorOf(r: number): number {
    return this.rowColor.get(r);
  }

  setRowColor(r: number, k: number): void {
    if (r < 0 || r >= this.source.rows) return;
    this.rowColor.fill(r, r + 1, k);
    this.render();
  }

  setRowColorsSel(k: number): void {
    const b = this.selBounds();
    this.rowColor.fill(b.r0, Math.min(b.r1 + 1, this.source.rows), k);
    this.render();
  }

  hideRowsSel(): void {
    this.sizeSel("r", true);
  }

  unhideRowsSel(): void {
    this.sizeSel("r", false);
  }

  hideColsSel(): void {
    this.sizeSel("c", true);
  }

  unhideColsSel(): void {
    this.sizeSel("c", false);
  }

  private sizeSel(along: "r" | "c", hide: boolean): void {
    this.ensureGeom();
    sizeSelection(this, along, hide);
    this.applyFreeze();
  }

  // Fits a column to the widest of its letters and a sample of its values.
  autofitCol(c: number): void {
    this.setColWidth(c, fitWidth(this.source, c, (text) => this.textWidth(text)));
  }

  textWidth(text: string): number {
    this.textMeasurer ??= textMeasurer();
    return this.textMeasurer ? this.textMeasurer.measureText(text).width : text.length * 8;
  }

  // The body's vertical scroll offset in content pixels, and setting it. The
  // scroll bar's own offset differs once the body is taller than a browser
  // can scroll (see ScrollRange).
  bodyScrollTop(): number {
    this.syncScrollRange();
    return this.yRange.toContent(this.scroll.scrollTop);
  }

  setBodyScrollTop(top: number): void {
    this.syncScrollRange();
    this.scroll.scrollTop = this.yRange.toBar(top);
    this.yRange.remember(this.scroll.scrollTop, top);
  }

  // ---- geometry ------------------------------------------------------

  pinW(): number {
    return this.colGeom.start(Math.min(this.bandCols, this.colGeom.count));
  }

  colAtX(x: number): number {
    return this.colGeom.indexAt(x);
  }

  rowAtY(y: number): number {
    return this.rowGeom.indexAt(y);
  }

  selBounds(): SelRect {
    const s = this.sel;
    return {
      r0: Math.min(s.r0, s.r1),
      r1: Math.max(s.r0, s.r1),
      c0: Math.min(s.c0, s.c1),
      c1: Math.max(s.c0, s.c1),
    };
  }

  inRange(r: number, c: number): boolean {
    return this.inSelRow(r) && this.inSelCol(c);
  }

  inSelRow(r: number): boolean {
    const b = this.selBounds();
    return r >= b.r0 && r <= b.r1;
  }

  inSelCol(c: number): boolean {
    const b = this.selBounds();
    return c >= b.c0 && c <= b.c1;
  }

  private ensureGeom(): void {
    const first = this.firstCellOnly ? 1 : 0;
    this.colGeom.setCount(Math.max(first, this.source.cols));
    this.rowGeom.setCount(Math.max(first, this.source.rows));
    if (this.filterStale) this.rowGeom.setSkipped(this.filterState.evaluate(this.source, this.headerRowCount()));
  }

  private frozenHeight(): number {
    return this.rowGeom.start(Math.min(this.bandRows, this.rowGeom.count));
  }

  private syncScrollRange(): void {
    this.ensureGeom();
    const frozenH = this.frozenHeight();
    this.yRange.update(this.rowGeom.total() - frozenH, this.scroll.clientHeight);
  }

  // Sizes and shows the panes for the freeze counts and the geometry, then renders.
  applyFreeze(): void {
    this.ensureGeom();
    fitBand(this);
    const frozen = this.bandRows > 0;
    const frozenH = this.frozenHeight();
    const pin = this.pinW();
    const pinned = this.bandCols > 0 && pin > 0;
    for (const p of [this.frzRowhdr, this.frzPin, this.frz]) p.el.style.height = `${frozenH}px`;
    this.frzRowhdr.el.hidden = !frozen;
    this.frz.el.hidden = !frozen;
    this.colhdrPin.el.hidden = !pinned;
    this.pin.el.hidden = !pinned;
    this.frzPin.el.hidden = !(pinned && frozen);
    this.wrap.style.gridTemplateColumns = `auto ${pinned ? pin : 0}px 1fr`;
    this.sizer.style.width = `${this.colGeom.total() - pin}px`;
    this.sizer.style.height = `${ScrollRange.barHeight(this.rowGeom.total() - frozenH)}px`;
    this.render();
  }

  // ---- rendering -----------------------------------------------------

  render(): void {
    this.ensureGeom();
    // The view's size changed how much of the frozen band it holds.
    if (fitBand(this)) return this.applyFreeze();
    const rows = this.rowGeom;
    const cols = this.colGeom;
    const F = this.bandRows;
    const R = rows.count;
    const C = cols.count;
    const P = Math.min(this.bandCols, C);
    const pin = this.pinW();
    const sc = this.scroll;
    const left = sc.scrollLeft;
    const barTop = sc.scrollTop;
    const H = sc.clientHeight;
    const W = sc.clientWidth;
    const frozenH = this.frozenHeight();
    this.yRange.update(rows.total() - frozenH, H);
    const top = this.yRange.toContent(barTop);
    // How far the content lies below the scroll bar's frame (0 unless scaled).
    const lag = top - barTop;
    if (!this.yRange.scaled) this.anchorY = 0;
    else if (Math.abs(lag - this.anchorY) > REANCHOR) this.anchorY = lag;
    const bodyY = frozenH + this.anchorY;

    const shiftX = `translateX(${-left}px)`;
    const shiftY = `translateY(${this.anchorY - top}px)`;
    this.setTransform(this.colhdr.inner, shiftX);
    this.setTransform(this.frz.inner, shiftX);
    this.setTransform(this.rowhdr.inner, shiftY);
    this.setTransform(this.pin.inner, shiftY);
    this.setTransform(this.cells, lag === this.anchorY ? "" : `translateY(${this.anchorY - lag}px)`);

    const r0 = Math.max(F, rows.shownPast(this.rowAtY(frozenH + top), MARGIN, -1));
    const r1 = Math.min(R - 1, rows.shownPast(this.rowAtY(frozenH + top + H), MARGIN, 1));
    const c0 = Math.max(P, cols.shownPast(this.colAtX(left + pin), MARGIN, -1));
    const c1 = Math.min(C - 1, cols.shownPast(this.colAtX(left + pin + W), MARGIN, 1));
    const fLast = Math.min(F, R) - 1;
    const editor = this.editor;
    const editorHadFocus = editor !== null && document.activeElement === editor;
    if (editor && this.editing && !this.composing && editor.value !== this.editing.buf) editor.value = this.editing.buf;

    this.painter.draw(this, this.body, r0, r1, c0, c1, pin, bodyY);
    this.painter.draw(this, this.pin.items, r0, r1, 0, P - 1, 0, bodyY);
    if (F > 0) {
      this.painter.draw(this, this.frz.items, 0, fLast, c0, c1, pin, 0);
      drawRowHeaders(this, this.frzRowhdr.items, 0, fLast, 0);
    }
    this.painter.draw(this, this.frzPin.items, 0, F > 0 ? fLast : -1, 0, P - 1, 0, 0);
    drawColHeaders(this, this.colhdr.items, c0, c1, pin);
    drawColHeaders(this, this.colhdrPin.items, 0, P - 1, 0);
    drawRowHeaders(this, this.rowhdr.items, r0, r1, bodyY);
    // Written only when it changes: the corner is an item of the panes' grid,
    // so a new text node there lays out every pane again.
    const address = cellAddress(this.active.r, this.active.c);
    if (this.corner.textContent !== address) this.corner.textContent = address;
    markCorner(this.corner, rows, cols);
    ariaUpdate(this, this.live);
    placeKeySink(this, { F, P, frozenH, pin, left, top, W, H });
    if (editor?.isConnected) {
      this.sizeEditingInput(editor);
      if (!this.editing?.useKeySink && !editorHadFocus) focusAtEnd(editor);
    } else if (editorHadFocus) {
      // The edited cell left the view with the focus: keys keep reaching the grid.
      this.focus();
    }
    this.opts.onActiveChange?.(this.active.r, this.active.c);
  }

  // A pane's translation, written only when it changes.
  private setTransform(el: HTMLElement, transform: string): void {
    if (this.transforms.get(el) === transform) return;
    this.transforms.set(el, transform);
    el.style.transform = transform;
  }

  // A render in the next animation frame for scrolling and size changes,
  // at most one per frame.
  scheduleRender(): void {
    if (this.raf) return;
    this.raf = requestAnimationFrame(() => {
      this.raf = 0;
      this.render();
    });
  }

  // A render in the next animation frame for a press in a cell.
  deferRender(): void {
    if (this.deferredRender) return;
    this.deferredRender = true;
    requestAnimationFrame(() => {
      this.deferredRender = false;
      this.render();
    });
  }

  // ---- active cell and navigation -------------------------------------

  // Commits an open edit, then makes (r, c), brought inside the grid, the
  // active cell and the whole selection, scrolls it into view and renders.
  setActive(r: number, c: number): void {
    this.commit();
    this.ensureGeom();
    this.active = {
      r: clamp(Math.trunc(r), 0, Math.max(0, this.rowGeom.count - 1)),
      c: clamp(Math.trunc(c), 0, Math.max(0, this.colGeom.count - 1)),
    };
    this.sel = { r0: this.active.r, c0: this.active.c, r1: this.active.r, c1: this.active.c };
    this.scrollToActive();
    this.render();
  }

  // One step (or dr rows at once), passing over hidden rows and columns in
  // the direction of travel; one past the last row or column appends one.
  moveActive(dr: number, dc: number): void {
    this.commit();
    this.ensureGeom();
    const rows = this.rowGeom;
    const cols = this.colGeom;
    const r = passHidden(this.active.r + dr, Math.sign(dr), rows.count, (i, d) => rows.nextShown(i, d));
    const c = passHidden(this.active.c + dc, Math.sign(dc), cols.count, (i, d) => cols.nextShown(i, d));
    if (dr > 0 && r === rows.count) structure.appendRow(this);
    if (dc > 0 && c === cols.count) structure.appendCol(this);
    this.setActive(r, c);
  }

  // Tab and Shift+Tab: row by row, appending a row after the last cell.
  tabNext(back: boolean): void {
    this.commit();
    const { rows, cols } = this.source;
    const to = tabTarget(this.active, rows, cols, back);
    if (!to || (to.r >= rows && !structure.appendRow(this))) return;
    this.setActive(to.r, to.c);
  }

  // Ctrl with an arrow: to the edge of a block of filled cells.
  ctrlJump(dr: number, dc: number): void {
    this.ensureGeom();
    const src = this.source;
    const rows = this.rowGeom;
    const cols = this.colGeom;
    const to = jumpTarget(this.active, dr, dc, rows.count, cols.count, (r, c) => !isEmptyCell(src, r, c));
    const r = passHidden(to.r, dr, rows.count, (i, d) => rows.nextShown(i, d));
    const c = passHidden(to.c, dc, cols.count, (i, d) => cols.nextShown(i, d));
    this.setActive(r, c);
  }

  // Scrolls the body so that the active cell is in view with one row (or
  // column) of its own size to spare on either side; a pinned column brings
  // the view back to the left edge. Frozen rows are always in view.
  private scrollToActive(): void {
    const { r, c } = this.active;
    const rows = this.rowGeom;
    const cols = this.colGeom;
    if (r >= this.bandRows && r < rows.count) {
      const y = rows.start(r) - this.frozenHeight();
      const top = this.bodyScrollTop();
      const want = Math.max(0, offsetToShow(top, y, rows.size(r), this.scroll.clientHeight));
      if (want !== top) this.setBodyScrollTop(want);
    }
    if (c < Math.min(this.bandCols, cols.count)) {
      this.scroll.scrollLeft = 0;
    } else if (c < cols.count) {
      const x = cols.start(c) - this.pinW();
      const left = this.scroll.scrollLeft;
      this.scroll.scrollLeft = Math.max(0, offsetToShow(left, x, cols.size(c), this.scroll.clientWidth));
    }
  }

  // ---- writing cells -------------------------------------------------

  private holds(r: number, c: number): boolean {
    return (r >= 0 && c >= 0 && r < this.source.rows && c < this.source.cols) || (r === 0 && c === 0 && this.firstCellOnly);
  }

  // A source given after the first is an open file, which offers its first cell
  // even without rows (a commit makes a row for it).
  get firstCellOnly(): boolean {
    return this.opened && this.source.rows === 0 && !!this.source.insertRows;
  }

  // One cell written: not while read-only, outside the source or unchanged.
  setCell(r: number, c: number, text: string): void {
    if (this.roFlag || !this.holds(r, c) || this.source.get(r, c) === text) return;
    this.source.set(r, c, text);
    this.filterState.markStale(r);
    this.finder.matchesStale = true;
    this.opts.onEdit?.(r, c, text);
  }

  // After the source wrote many cells of rows r0 .. r1 (all when not given)
  // in one call (a paste, a cleared block): setCell's aftermath, once.
  cellsChanged(r0?: number, r1?: number): void {
    this.filterState.markStale(r0, r1);
    this.finder.matchesStale = true;
    this.opts.onEdit?.(-1, -1, "");
  }

  // Delete and Backspace: the selection's shown cells emptied, one step each.
  clearSelection(): void {
    clipboard.clearSelected(this, false);
    this.render();
  }

  // ---- clipboard (clipboard.ts) ----------------------------------------

  selectionTsv(): string {
    return clipboard.selectionTsv(this);
  }

  onCopy(e: ClipboardEvent): void {
    clipboard.onCopyOrCut(this, e, false);
  }

  onCut(e: ClipboardEvent): void {
    clipboard.onCopyOrCut(this, e, true);
  }

  onPaste(e: ClipboardEvent): void {
    clipboard.onPaste(this, e);
  }

  // The context menu's copy (cut false) and cut.
  copySelection(cut: boolean): Promise<void> {
    return clipboard.copySelection(this, cut);
  }

  // The context menu's paste.
  pasteFromClipboard(): Promise<void> {
    return clipboard.pasteFromClipboard(this);
  }

  pasteTsv(text: string): void {
    clipboard.pasteTsv(this, text);
  }

  doUndo(): void {
    this.historyStep(() => this.source.undo?.() ?? false);
  }

  doRedo(): void {
    this.historyStep(() => this.source.redo?.() ?? false);
  }

  // An open edit is dropped, not written. A step may remove rows or columns:
  // the active cell and the selection are brought back inside at once.
  private historyStep(step: () => boolean): void {
    if (this.editing) this.cancelEdit();
    if (step()) this.afterStructural();
  }

  // ---- find and replace (find.ts; the list of matches is the finder's) --

  get findEl(): HTMLDivElement {
    return this.finder.el;
  }
  get findInp(): HTMLInputElement {
    return this.finder.findInp;
  }
  get repInp(): HTMLInputElement {
    return this.finder.repInp;
  }
  get findInfo(): HTMLSpanElement {
    return this.finder.info;
  }
  openFind(): Promise<void> {
    return this.finder.openFind();
  }
  closeFind(): void {
    this.finder.closeFind();
  }
  findStep(d: 1 | -1): Promise<void> {
    return this.finder.findStep(d);
  }
  replaceCurrent(): Promise<void> {
    return this.finder.replaceCurrent();
  }
  replaceAll(): Promise<void> {
    return this.finder.replaceAll();
  }

  // ---- the in-cell editor --------------------------------------------

  // A full edit starts from the cell's text with the focus in the editor; a
  // typing edit starts empty and takes its characters from the key sink.
  openEdit(typing: boolean): void {
    const { r, c } = this.active;
    if (this.roFlag || !this.holds(r, c)) return;
    const buf = typing ? "" : this.source.get(r, c);
    this.editing = typing ? { buf, useKeySink: true } : { buf };
    this.editor = createEditor(buf);
    this.render();
  }

  private endEdit(): void {
    this.editing = null;
    this.editor = null;
    this.composing = false;
  }

  // Ends the edit and writes its text, with the cell's line breaks, when it differs.
  commit(): void {
    const edit = this.editing;
    if (!edit) return;
    const { r, c } = this.active;
    this.endEdit();
    const old = this.holds(r, c) ? this.source.get(r, c) : null;
    const text = old === null ? "" : keepLineBreaks(old, edit.buf, this.source.lineBreak?.() ?? "\n");
    if (old !== null && text !== old && mayReplace(this.source, r, c, this.opts.ask)) {
      structure.writeEdit(this, r, c, text);
      this.filterState.keepUntilNext(r);
      this.finder.matchesStale = true;
      this.opts.onEdit?.(r, c, text);
    }
    this.afterEdit();
  }

  cancelEdit(): void {
    this.endEdit();
    this.afterEdit();
  }

  private afterEdit(): void {
    this.render();
    this.keysink.value = "";
    this.focus();
  }

  // Alt+Enter: a line feed at the editor's caret, or at the end of the text.
  insertEditNewline(): void {
    const editor = this.editor;
    if (!this.editing || !editor) return;
    addLineFeed(this.editing, editor, this.keysink);
    if (editor.isConnected) this.sizeEditingInput(editor);
  }

  // The key sink's input (editor.ts). Text that came with a key the grid did not
  // know (WebKitGTK gives 𠮷 and emoji as "Unidentified") opens a typing edit.
  onKeySinkInput(): void {
    if (!this.editing && !this.roFlag && this.keysink.value !== "") this.openEdit(true);
    const editor = this.editor;
    if (takeKeySinkText(this.editing, editor, this.keysink, this.composing) && editor?.isConnected) this.sizeEditingInput(editor);
  }

  // Sizes the editing cell to its text (editor.ts).
  sizeEditingInput(editor: HTMLTextAreaElement): void {
    if (this.editing) sizeEditorCell(this, editor, this.editing.buf);
  }

  private onCompositionStart(e: Event): void {
    this.composing = true;
    // An input method that starts without a key press the grid could see
    // still opens a typing edit, so its text is not dropped.
    if (e.target === this.keysink && !this.editing) this.openEdit(true);
  }

  private onCompositionEnd(e: Event): void {
    this.composing = false;
    if (e.target === this.keysink) this.onKeySinkInput();
  }

  // ---- keys and presses ------------------------------------------------

  onKeydown(e: KeyboardEvent): void {
    if (this.fromPanel(e)) return;
    const edit = this.editing ? (this.editing.useKeySink ? "typing" : "full") : null;
    const cmd = keyCommand(e, { edit, readOnly: this.roFlag });
    if (!cmd) return;
    if (cmd.kind !== "typingEdit") e.preventDefault();
    this.run(cmd);
  }

  private run(cmd: KeyCommand): void {
    switch (cmd.kind) {
      case "newline":
        return this.insertEditNewline();
      case "commit":
        return this.commit();
      case "cancel":
        return this.cancelEdit();
      case "tab":
        return this.tabNext(cmd.back);
      case "step":
        return this.moveActive(cmd.dr, cmd.dc);
      case "page":
        return this.moveActive(cmd.dir * pageRows(this.scroll.clientHeight, this.rh), 0);
      case "jump":
        return this.ctrlJump(cmd.dr, cmd.dc);
      case "goto": {
        const to = gotoTarget(cmd.to, this.active, this.source.rows, this.source.cols);
        return this.setActive(to.r, to.c);
      }
      case "find":
        return void this.openFind();
      case "undo":
        return this.doUndo();
      case "redo":
        return this.doRedo();
      case "clear":
        return this.clearSelection();
      case "fillDown":
        return void fillDown(this);
      case "fullEdit":
        return this.openEdit(false);
      case "menu":
        return openMenuAtActive(this);
      case "typingEdit":
        // The character must land in the key sink, also when the focus rests
        // on the grid's root.
        if (document.activeElement !== this.keysink) this.focus();
        if (!this.roFlag) this.openEdit(true);
        if (!this.editing) this.render();
        return;
    }
  }

  // Press, drag and editor input on one of the four cell panes.
  bindCellArea(cellPane: HTMLElement): void {
    this.listen(cellPane, "mousedown", (e) => cellPress(this, e as MouseEvent));
    this.listen(cellPane, "mouseover", (e) => cellHover(this, e as MouseEvent));
    this.listen(cellPane, "input", (e) => {
      const editor = this.editor;
      if (!this.editing || !editor || e.target !== editor) return;
      this.editing.buf = editor.value;
      this.sizeEditingInput(editor);
    });
  }

  // ---- plumbing ------------------------------------------------------

  // Whether the event comes from inside the find bar or the filter dialog,
  // whose keys and clipboard are their own.
  private fromPanel(e: Event): boolean {
    const target = e.target as Node | null;
    return !!target && (this.findbar.contains(target) || this.filterdlg.contains(target));
  }

  private listen(target: EventTarget, type: string, fn: (e: Event) => void): void {
    target.addEventListener(type, fn);
    this.unbind.push(() => target.removeEventListener(type, fn));
  }
}
