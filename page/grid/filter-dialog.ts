// The filter dialog: the column's name, an operation, a value and three
// buttons, floating at the top right of the panes (below the column letters,
// so that it leaves the find bar above them free). It edits one column's
// condition; applying sets it, clearing removes it, and either closes the
// dialog.
import type { ColumnFilter } from "./filter";
import { columnLabel } from "./labels";

// What the dialog needs of the grid.
export interface FilterDialogHost {
  setColFilter(col: number, filter: ColumnFilter | null): void;
  closeFilterDialog(): void;
}

const OPS: Array<[string, string]> = [
  ["contains", "含む"],
  ["equals", "一致"],
  ["empty", "空"],
  ["nonempty", "非空"],
];

// Ops that test no value.
const takesNoValue = (op: string) => op === "empty" || op === "nonempty";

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
  // The column whose condition is edited.
  col = 0;

  constructor(
    readonly el: HTMLDivElement,
    host: FilterDialogHost,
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
    const apply = () => settle({ op: this.op.value, value: this.value.value });
    const close = button("fd-x", "×", () => host.closeFilterDialog());
    close.title = "閉じる";
    el.append(this.title, this.op, this.value, button("fd-ok", "適用", apply), button("fd-clear", "解除", () => settle(null)), close);

    this.op.addEventListener("change", () => (this.value.disabled = takesNoValue(this.op.value)));
    // Keys typed here are the dialog's alone: the grid never sees them.
    this.value.addEventListener("keydown", (e) => {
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
    this.value.disabled = takesNoValue(this.op.value);
    this.el.style.display = "flex";
    this.op.focus({ preventScroll: true });
  }

  hide(): void {
    this.el.style.display = "none";
  }
}
