// The find and replace bar: its markup, the list of matching cells, stepping
// through it and the two replace actions. The grid's own members of the same
// names are thin entry points into this module.
//
// A cell matches when the find text is not empty and the cell's text,
// lower-cased, contains the lower-cased find text. Every cell is searched:
// hidden and filtered-out rows, hidden columns and frozen rows included. The
// list is built in one call by a source that offers findCells (the document
// does it in its core) and by a plain get loop otherwise; it is kept as
// row, column pairs in one typed array, since a large file can have
// millions of matches. Four options after the inputs change the rule (case,
// the whole cell, a pattern, the selection as the area); with any of them
// pressed the source's find group lists and replaces (the core's patterns,
// RE2's syntax), or the page's RegExp for a plain source.
import { cellAddress } from "./labels";
import type { FindOptions, GridSource } from "./source";

// What the bar needs of the grid around it.
export interface FindHost {
  readonly source: GridSource;
  readonly readOnly: boolean;
  readonly activeCell: { r: number; c: number };
  setActive(r: number, c: number): void;
  selBounds(): { r0: number; c0: number; r1: number; c1: number };
  setCell(r: number, c: number, text: string): void;
  // After the source wrote many cells in one call: the list stale, the page told.
  cellsChanged(): void;
  render(): void;
  focus(): void;
  readonly opts: { onBusy?(what: string | null): Promise<void> };
}

// Listing more cells than this shows the page's busy note while it runs.
const BUSY_CELLS = 1_000_000;
const LISTING = "検索しています…";

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ""): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.className = className;
  if (text) e.textContent = text;
  return e;
}

function input(className: string, placeholder: string): HTMLInputElement {
  const e = el("input", className);
  e.type = "text";
  e.placeholder = placeholder;
  e.setAttribute("autocomplete", "off");
  e.spellcheck = false;
  return e;
}

function button(className: string, text: string, tooltip = ""): HTMLButtonElement {
  const e = el("button", className, text);
  e.type = "button";
  if (tooltip) e.title = tooltip;
  return e;
}

// An option of the bar: a button that stays pressed, with its whole name as
// tooltip and accessible name.
function toggle(className: string, text: string, name: string): HTMLButtonElement {
  const e = button(`fb-opt ${className}`, text, name);
  e.setAttribute("aria-pressed", "false");
  e.setAttribute("aria-label", name);
  return e;
}

const pressed = (b: HTMLButtonElement) => b.getAttribute("aria-pressed") === "true";

// The first pair index k (counted in pairs) at or after (r, c) in reading order.
export function pairIndexFrom(list: Uint32Array, r: number, c: number): number {
  let lo = 0;
  let hi = list.length >> 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const mr = list[2 * mid]!;
    if (mr < r || (mr === r && list[2 * mid + 1]! < c)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Characters a pattern would read as syntax, escaped to stand for themselves.
const escapePattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");

// A matcher in the page's own pattern language, for sources without the
// bulk calls (the document's are the core's, see source.ts).
function pageMatcher(find: string, o: FindOptions): { re: RegExp | null; error: string } {
  if (find === "") return { re: null, error: "" };
  let body = o.regex ? find : escapePattern(find);
  if (o.wholeCell) body = `^(?:${body})$`;
  try {
    return { re: new RegExp(body, o.matchCase ? "gu" : "giu"), error: "" };
  } catch {
    return { re: null, error: "正規表現が正しくありません" };
  }
}

function listByMatcher(src: GridSource, re: RegExp, o: FindOptions): Uint32Array {
  const found: number[] = [];
  const [r0, c0, r1, c1] = o.area ?? [0, 0, src.rows - 1, src.cols - 1];
  for (let r = r0; r <= Math.min(r1, src.rows - 1); r++) {
    for (let c = c0; c <= Math.min(c1, src.cols - 1); c++) {
      const text = src.get(r, c);
      re.lastIndex = 0;
      if (text !== "" && re.test(text)) found.push(r, c);
    }
  }
  return Uint32Array.from(found);
}

// The plain listing, for sources without findCells: one get per cell.
function listByGet(src: GridSource, q: string): Uint32Array {
  const found: number[] = [];
  const { rows, cols } = src;
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) if (src.get(r, c).toLowerCase().includes(q)) found.push(r, c);
  }
  return Uint32Array.from(found);
}

export class FindBar {
  readonly el: HTMLDivElement;
  readonly findInp = input("fb-find", "検索");
  readonly repInp = input("fb-rep", "置換");
  readonly info = el("span", "fb-info");
  matches: Uint32Array = new Uint32Array(0);
  matchesStale = true;
  matchesQuery = "";
  private listing: Promise<void> | null = null;
  readonly caseOpt = toggle("fb-case", "Aa", "大文字と小文字を区別");
  readonly wholeOpt = toggle("fb-whole", "全体", "セル全体が一致");
  readonly regexOpt = toggle("fb-regex", ".*", "正規表現");
  readonly areaOpt = toggle("fb-area", "範囲", "選択範囲");
  // The options and area the list was built for, and what it left out.
  private matchesKey = "";
  private listError = "";
  private listSkipped = 0;
  // The selection of more than one cell that "選択範囲" searches, taken when
  // the bar opens or the option is pressed (stepping moves the selection).
  private area: [number, number, number, number] | null = null;

  constructor(
    bar: HTMLDivElement,
    private readonly host: FindHost,
  ) {
    this.el = bar;
    const prev = button("fb-prev", "↑", "前へ");
    const next = button("fb-next", "↓", "次へ");
    const replace = button("fb-replace", "置換");
    const replaceAll = button("fb-repall", "全置換");
    const close = button("fb-close", "×", "閉じる");
    const opts = [this.caseOpt, this.wholeOpt, this.regexOpt, this.areaOpt];
    bar.append(this.findInp, this.repInp, ...opts, this.info, prev, next, replace, replaceAll, close);
    for (const b of opts) {
      b.addEventListener("click", () => {
        b.setAttribute("aria-pressed", String(!pressed(b)));
        if (b === this.areaOpt) this.takeArea();
        this.info.textContent = "";
      });
    }
    next.addEventListener("click", () => void this.findStep(1));
    prev.addEventListener("click", () => void this.findStep(-1));
    replace.addEventListener("click", () => void this.replaceCurrent());
    replaceAll.addEventListener("click", () => void this.replaceAll());
    close.addEventListener("click", () => this.closeFind());
    this.findInp.addEventListener("input", () => (this.info.textContent = ""));
    bar.addEventListener("keydown", (e) => this.onKeydown(e));
  }

  get count(): number {
    return this.matches.length >> 1;
  }

  get isOpen(): boolean {
    return !this.el.hidden;
  }

  // The options as the bar's toggles stand; none pressed gives {}.
  options(): FindOptions {
    const o: { matchCase?: boolean; wholeCell?: boolean; regex?: boolean; area?: [number, number, number, number] } =
      {};
    if (pressed(this.caseOpt)) o.matchCase = true;
    if (pressed(this.wholeOpt)) o.wholeCell = true;
    if (pressed(this.regexOpt)) o.regex = true;
    if (pressed(this.areaOpt) && this.area) o.area = this.area;
    return o;
  }

  private takeArea(): void {
    const s = this.host.selBounds();
    if (s.r0 === s.r1 && s.c0 === s.c1) return;
    this.area = [s.r0, s.c0, s.r1, s.c1];
    this.areaOpt.title = `選択範囲（${cellAddress(s.r0, s.c0)}:${cellAddress(s.r1, s.c1)}）`;
  }

  async openFind(): Promise<void> {
    this.el.hidden = false;
    this.takeArea();
    await this.refreshMatches();
    this.findInp.focus();
    this.findInp.select();
  }

  closeFind(): void {
    this.el.hidden = true;
    this.host.focus();
  }

  // Rebuilds the list when the source changed or the query differs, then
  // shows the count without a current position.
  async refreshMatches(): Promise<void> {
    while (this.listing) await this.listing;
    const q = this.findInp.value.toLowerCase();
    const o = this.options();
    // Without options the list stands for the lower-cased text; with them for
    // the text as typed and the options.
    const key = Object.keys(o).length === 0 ? q : JSON.stringify([this.findInp.value, o]);
    if (this.matchesStale || q !== this.matchesQuery || key !== this.matchesKey) {
      this.listing = this.list(this.findInp.value, q, key);
      try {
        await this.listing;
      } finally {
        this.listing = null;
      }
    }
    this.updateFindInfo(-1);
  }

  private async list(query: string, q: string, key: string): Promise<void> {
    const src = this.host.source;
    const busy = this.host.opts.onBusy;
    const long = q !== "" && src.rows * src.cols > BUSY_CELLS && busy;
    const o = this.options();
    const plain = Object.keys(o).length === 0;
    this.listError = "";
    this.listSkipped = 0;
    if (long) await busy(LISTING);
    try {
      if (q === "") this.matches = new Uint32Array(0);
      else if (plain) this.matches = src.findCells ? src.findCells(query) : listByGet(src, q);
      else if (src.find) {
        const got = src.find.list(query, o);
        this.matches = got.cells;
        this.listError = got.error;
        this.listSkipped = got.skipped;
      } else {
        const { re, error } = pageMatcher(query, o);
        this.listError = error;
        this.matches = re ? listByMatcher(src, re, o) : new Uint32Array(0);
      }
    } finally {
      if (long) await busy(null);
    }
    this.matchesQuery = q;
    this.matchesKey = key;
    this.matchesStale = false;
  }

  // What the last listing or replacement left out, for the result text.
  private skippedNote(skipped: number): string {
    return skipped > 0 ? `（${skipped}セルは複雑すぎるため飛ばしました）` : "";
  }

  matchIndexFrom(r: number, c: number): number {
    return pairIndexFrom(this.matches, r, c);
  }

  updateFindInfo(k: number): void {
    const n = this.count;
    if (this.listError && this.findInp.value !== "") {
      this.info.textContent = this.listError;
      return;
    }
    this.info.textContent =
      this.findInp.value === ""
        ? ""
        : (n === 0 ? "見つかりません" : k >= 0 ? `${k + 1}/${n}` : `${n}件`) + this.skippedNote(this.listSkipped);
  }

  jumpToMatch(k: number): void {
    const n = this.count;
    if (n === 0) return;
    const i = ((k % n) + n) % n;
    this.host.setActive(this.matches[2 * i]!, this.matches[2 * i + 1]!);
    this.updateFindInfo(i);
  }

  async findStep(d: 1 | -1): Promise<void> {
    await this.refreshMatches();
    if (this.count === 0) return;
    const { r, c } = this.host.activeCell;
    const i = this.matchIndexFrom(r, c);
    const onActive = i < this.count && this.matches[2 * i] === r && this.matches[2 * i + 1] === c;
    this.jumpToMatch(onActive ? i + d : d === 1 ? i : i - 1);
  }

  // Every occurrence of the find text as typed, compared without regard to
  // case and taken literally; null for an empty find text.
  replaceRe(): RegExp | null {
    const find = this.findInp.value;
    return find === "" ? null : new RegExp(escapePattern(find), "gi");
  }

  async replaceCurrent(): Promise<void> {
    const re = this.replaceRe();
    if (!re) return;
    const { r, c } = this.host.activeCell;
    const src = this.host.source;
    const o = this.options();
    if (Object.keys(o).length > 0) {
      await this.refreshMatches();
      const i = this.matchIndexFrom(r, c);
      if (i < this.count && this.matches[2 * i] === r && this.matches[2 * i + 1] === c && !this.host.readOnly) {
        this.replaceWith(Uint32Array.of(r, c), o);
      }
    } else if (r < src.rows && c < src.cols) {
      const text = src.get(r, c);
      const rep = this.repInp.value;
      const next = text.replace(re, () => rep);
      if (next !== text) this.host.setCell(r, c, next);
    }
    // The step below draws only when a match is left to go to.
    this.host.render();
    await this.findStep(1);
  }

  async replaceAll(): Promise<void> {
    const re = this.replaceRe();
    if (!re) return;
    await this.refreshMatches();
    if (this.count === 0) return;
    const o = this.options();
    const plain = Object.keys(o).length === 0;
    let skipped = 0;
    let written = 0;
    if (!this.host.readOnly) {
      if (plain) written = this.replaceListed(re);
      else ({ written, skipped } = this.replaceWith(this.matches, o));
    }
    await this.refreshMatches();
    this.host.render();
    this.info.textContent = `${written}件を置換${this.skippedNote(skipped)}`;
  }

  // Replaces under the options in the listed cells (one history step): by
  // the source's call, or here with the page's pattern language.
  private replaceWith(list: Uint32Array, o: FindOptions): { written: number; skipped: number } {
    const src = this.host.source;
    const find = this.findInp.value;
    const rep = this.repInp.value;
    if (src.find) {
      const got = src.find.replace(list, find, rep, o);
      if (got.written > 0) this.host.cellsChanged();
      this.matchesStale = true;
      return { written: got.written, skipped: got.skipped };
    }
    const { re } = pageMatcher(find, o);
    let written = 0;
    if (!re) return { written, skipped: 0 };
    const write = () => {
      for (let k = 0; k < list.length; k += 2) {
        const r = list[k]!;
        const c = list[k + 1]!;
        const text = src.get(r, c);
        re.lastIndex = 0;
        const next = o.regex ? text.replace(re, rep) : text.replace(re, () => rep);
        if (next === text) continue;
        this.host.setCell(r, c, next);
        if (src.get(r, c) === next) written++;
      }
    };
    if (src.transact) src.transact(write);
    else write();
    return { written, skipped: 0 };
  }

  // Writes the replacement into every listed cell whose text it changes,
  // as one history step; the number of cells written.
  private replaceListed(re: RegExp): number {
    const src = this.host.source;
    const find = this.findInp.value;
    const rep = this.repInp.value;
    if (src.replaceCells) {
      const { written, matches } = src.replaceCells(this.matches, find, rep);
      if (written > 0) this.host.cellsChanged();
      // Only listed cells changed, so the ones that still match are the new
      // list, for the query it was built for.
      this.matches = matches;
      this.matchesStale = false;
      return written;
    }
    let written = 0;
    const list = this.matches;
    const write = () => {
      for (let k = 0; k < list.length; k += 2) {
        const r = list[k]!;
        const c = list[k + 1]!;
        const text = src.get(r, c);
        const next = text.replace(re, () => rep);
        if (next === text) continue;
        this.host.setCell(r, c, next);
        if (src.get(r, c) === next) written++;
      }
    };
    if (src.transact) src.transact(write);
    else write();
    return written;
  }

  // Enter steps (back with Shift), Escape closes; both keep the key to the bar.
  private onKeydown(e: KeyboardEvent): void {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === "Enter") {
      e.preventDefault();
      void this.findStep(e.shiftKey ? -1 : 1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      this.closeFind();
    }
  }
}
