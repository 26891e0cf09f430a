// The filter dialog: the column's name, an operation, a value and three
// buttons, floating at the top right of the panes (below the column letters,
// so that it leaves the find bar above them free). It edits one column's
// condition; applying sets it, clearing removes it, and either closes the
// dialog.
import type { ColumnFilter } from "./filter";
import { columnLabel } from "./labels";
import type { GridSource } from "./source";
import { BUSY_ROWS } from "./structure";

// What the dialog needs of the grid.
export interface FilterDialogHost {
  readonly source: GridSource;
  readonly freezeN: number;
  readonly opts: { onBusy?(what: string | null): Promise<void> };
  setColFilter(col: number, filter: ColumnFilter | null): void;
  closeFilterDialog(): void;
}

const OPS: Array<[string, string]> = [
  ["contains", "含む"],
  ["equals", "一致"],
  ["empty", "空"],
  ["nonempty", "非空"],
  ["notcontains", "含まない"],
  ["regex", "正規表現"],
  ["gt", "＞"],
  ["ge", "≧"],
  ["lt", "＜"],
  ["le", "≦"],
  ["range", "範囲"],
  ["values", "値の一覧"],
];

// Ops that test no value, or a list of them.
const takesNoValue = (op: string) => op === "empty" || op === "nonempty" || op === "values";

// How many of a column's values the list offers, most frequent first.
export const VALUE_LIST = 1000;
// The page's busy note while a large column's values are counted.
export const listingText = "値を数えています…";

// "B列", with the column's first header row when it has a text: "B列「名前」".
export function columnTitle(col: number, header: string): string {
  const name = header.replace(/\s+/g, " ").trim();
  const shown = name.length > 20 ? `${name.slice(0, 19)}…` : name;
  return `${columnLabel(col)}列` + (shown ? `「${shown}」` : "");
}

function button(className: string, text: string, onClick: () => void): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  b.textContent = text;
  b.addEventListener("click", onClick);
  return b;
}

export class FilterDialog {
  readonly title: HTMLSpanElement;
  readonly op: HTMLSelectElement;
  readonly value: HTMLInputElement;
  readonly value2 = document.createElement("input");
  readonly note = document.createElement("span");
  readonly list = document.createElement("div");
  // The column whose condition is edited.
  col = 0;
  private listCol = -1;

  constructor(
    readonly el: HTMLDivElement,
    private readonly host: FilterDialogHost,
  ) {
    this.title = document.createElement("span");
    this.title.className = "fd-col";
    this.op = document.createElement("select");
    this.op.className = "fd-op";
    for (const [value, label] of OPS) this.op.append(new Option(label, value));
    this.value = document.createElement("input");
    this.value.type = "text";
    this.value.className = "fd-val";
    this.value.autocomplete = "off";
    this.value.placeholder = "値";
    const settle = (filter: ColumnFilter | null) => {
      host.setColFilter(this.col, filter);
      host.closeFilterDialog();
    };
    this.value2.type = "text";
    this.value2.className = "fd-val2";
    this.value2.autocomplete = "off";
    this.value2.placeholder = "上限";
    this.value2.title = "範囲の上限（この値を含む）";
    this.note.className = "fd-note";
    this.list.className = "fd-list";
    this.list.setAttribute("role", "group");
    this.list.setAttribute("aria-label", "値の一覧");
    const apply = () => {
      const filter = this.condition();
      if (filter) settle(filter);
    };
    const close = button("fd-x", "×", () => host.closeFilterDialog());
    close.title = "閉じる";
    el.append(this.title, this.op, this.value, this.value2, button("fd-ok", "適用", apply), button("fd-clear", "解除", () => settle(null)), close, this.note, this.list);

    this.op.addEventListener("change", () => this.shape());
    // Keys typed here are the dialog's alone: the grid never sees them.
    for (const input of [this.value, this.value2]) input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        apply();
      } else if (e.key === "Escape") {
        e.preventDefault();
        host.closeFilterDialog();
      }
    });
    this.op.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Escape") {
        e.preventDefault();
        host.closeFilterDialog();
      }
    });
  }

  get shown(): boolean {
    return this.el.style.display !== "none";
  }

  // Shows column col's name (with the text of its header row, if any) and its
  // condition, or "contains" with no value for none, and puts the focus on
  // the operation.
  open(col: number, filter: ColumnFilter | undefined, header = ""): void {
    this.col = col;
    this.title.textContent = columnTitle(col, header);
    this.op.value = filter?.op ?? "contains";
    // An op the select does not offer shows as the one it tests as.
    if (this.op.selectedIndex < 0) this.op.value = "contains";
    this.value.value = filter?.value ?? "";
    this.value2.value = filter?.value2 ?? "";
    this.listCol = -1;
    this.picked = new Set(filter?.values ?? []);
    this.shape();
    this.el.style.display = "flex";
    this.op.focus({ preventScroll: true });
  }

  private picked = new Set<string>();

  // The controls the op uses: the value (off for ops without one), the upper
  // bound of a range, the list of the column's values.
  private shape(): void {
    const op = this.op.value;
    this.value.disabled = takesNoValue(op);
    this.value2.hidden = op !== "range";
    this.note.textContent = "";
    this.list.hidden = op !== "values";
    if (op === "values" && this.listCol !== this.col) void this.fillList();
  }

  // The column's most frequent values with their counts, each a checkbox.
  private async fillList(): Promise<void> {
    const col = (this.listCol = this.col);
    this.list.replaceChildren();
    const src = this.host.source;
    let texts: readonly string[] = [];
    let counts: readonly number[] = [];
    if (src.stats) {
      // A large column takes a while: the page says so first.
      const busy = src.rows >= BUSY_ROWS ? this.host.opts.onBusy : undefined;
      if (busy) await busy(listingText);
      const run = src.stats.begin(col);
      try {
        run.add(Math.min(this.host.freezeN, src.rows), src.rows);
        ({ topTexts: texts, topCounts: counts } = run.summary(VALUE_LIST, 0));
      } finally {
        run.close();
        if (busy) await busy(null);
      }
      // The dialog moved on meanwhile (closed, another column or op).
      if (this.listCol !== col || src !== this.host.source || !this.shown || this.list.hidden) {
        if (this.listCol === col) this.listCol = -1;
        return;
      }
    } else {
      const seen = new Map<string, number>();
      for (let r = Math.min(this.host.freezeN, src.rows); r < src.rows; r++) {
        const t = src.get(r, this.col);
        seen.set(t, (seen.get(t) ?? 0) + 1);
      }
      const top = [...seen].sort((a, b) => b[1] - a[1]).slice(0, VALUE_LIST);
      texts = top.map((e) => e[0]);
      counts = top.map((e) => e[1]);
    }
    texts.forEach((text, i) => {
      const label = document.createElement("label");
      label.className = "fd-item";
      const box = document.createElement("input");
      box.type = "checkbox";
      box.checked = this.picked.has(text);
      box.addEventListener("change", () => (box.checked ? this.picked.add(text) : this.picked.delete(text)));
      box.addEventListener("keydown", (e) => e.stopPropagation());
      const name = document.createElement("span");
      name.className = "fd-item-text";
      name.textContent = text === "" ? "（空）" : text;
      const count = document.createElement("span");
      count.className = "fd-item-count";
      count.textContent = (counts[i] ?? 0).toLocaleString("ja-JP");
      label.append(box, name, count);
      this.list.append(label);
    });
  }

  // The condition the controls describe, or null (with a note) when it
  // cannot be applied.
  private condition(): ColumnFilter | null {
    const op = this.op.value;
    const value = this.value.value;
    if (op === "regex") {
      const error = this.host.source.find?.patternError(value) ?? "";
      if (error) {
        this.note.textContent = error;
        return null;
      }
    }
    if (op === "range") return { op, value, value2: this.value2.value };
    if (op === "values") return { op, value, values: [...this.picked] };
    return { op, value };
  }

  hide(): void {
    this.el.style.display = "none";
  }
}
