// A page that holds nothing but the grid, for page tests and benchmarks.
// Sources are made here, inside the page, from plain data or a formula.
import { GridView, type GridOptions, type GridSource } from "../grid";
import { cellAddress, columnLabel } from "../grid/labels";

// One recorded change of a TableSource.
type Change =
  | { kind: "cell"; r: number; c: number; oldV: string; newV: string; wasDirty: boolean }
  | { kind: "rows" | "cols"; at: number; n: number };

// A source over a table of rows; rows may be short. Edited cells read as
// dirty. Every write and insertion is recorded; transact groups writes into
// one step, and undo and redo walk the steps.
class TableSource implements GridSource {
  dirtyCells = new Set<string>();
  reads: Array<[number, number]> = [];
  recordReads = false;
  done: Change[][] = [];
  undone: Change[][] = [];
  private group: Change[] | null = null;
  constructor(
    public table: string[][],
    public cols = Math.max(0, ...table.map((row) => row.length)),
  ) {}
  get rows(): number {
    return this.table.length;
  }
  get(r: number, c: number): string {
    if (this.recordReads) this.reads.push([r, c]);
    return this.table[r]?.[c] ?? "";
  }
  set(r: number, c: number, text: string): void {
    const oldV = this.get(r, c);
    if (!this.table[r] || oldV === text) return;
    const change: Change = { kind: "cell", r, c, oldV, newV: text, wasDirty: this.isDirty(r, c) };
    this.apply(change, false);
    this.record(change);
  }
  isDirty(r: number, c: number): boolean {
    return this.dirtyCells.has(`${r},${c}`);
  }
  transact(fn: () => void): void {
    if (this.group) return fn();
    const group: Change[] = (this.group = []);
    try {
      fn();
    } finally {
      this.group = null;
      if (group.length) this.push(group);
    }
  }
  undo(): boolean {
    const step = this.done.pop();
    if (!step) return false;
    for (const change of [...step].reverse()) this.apply(change, true);
    this.undone.push(step);
    return true;
  }
  redo(): boolean {
    const step = this.undone.pop();
    if (!step) return false;
    for (const change of step) this.apply(change, false);
    this.done.push(step);
    return true;
  }
  canUndo(): boolean {
    return this.done.length > 0;
  }
  canRedo(): boolean {
    return this.undone.length > 0;
  }
  insertRows(at: number, n: number): void {
    const change: Change = { kind: "rows", at, n };
    this.apply(change, false);
    this.record(change);
  }
  insertCols(at: number, n: number): void {
    const change: Change = { kind: "cols", at, n };
    this.apply(change, false);
    this.record(change);
  }
  private record(change: Change): void {
    if (this.group) this.group.push(change);
    else this.push([change]);
  }
  private push(step: Change[]): void {
    this.done.push(step);
    this.undone = [];
  }
  private apply(change: Change, back: boolean): void {
    if (change.kind === "cell") {
      const key = `${change.r},${change.c}`;
      (this.table[change.r] as string[])[change.c] = back ? change.oldV : change.newV;
      if (back && !change.wasDirty) this.dirtyCells.delete(key);
      else this.dirtyCells.add(key);
    } else if (change.kind === "rows") {
      if (back) this.table.splice(change.at, change.n);
      else this.table.splice(change.at, 0, ...Array.from({ length: change.n }, () => []));
    } else {
      for (const row of this.table) {
        if (row.length <= change.at) continue;
        if (back) row.splice(change.at, change.n);
        else row.splice(change.at, 0, ...Array<string>(change.n).fill(""));
      }
      this.cols += back ? -change.n : change.n;
    }
  }
}

// A source of any size whose texts are computed when read; nothing is held per cell.
class FormulaSource implements GridSource {
  constructor(
    public rows: number,
    public cols: number,
  ) {}
  get(r: number, c: number): string {
    if (c % 7 === 6) return "";
    return c === 0 ? `行${r}` : `${cellAddress(r, c)}:${(r * 31 + c * 17) % 1000}`;
  }
  set(): void {}
}

const harness = {
  GridView,
  columnLabel,
  cellAddress,
  table: (rows: string[][], cols?: number) => new TableSource(rows, cols),
  formula: (rows: number, cols: number) => new FormulaSource(rows, cols),
  grid: null as GridView | null,
  // Replaces the grid with a new one over a source.
  mount(source: GridSource, options: GridOptions = {}): GridView {
    harness.grid?.destroy();
    const host = document.getElementById("host") as HTMLElement;
    harness.grid = new GridView(host, source, options);
    return harness.grid;
  },
};

declare global {
  interface Window {
    lattisHarness: typeof harness;
  }
}
window.lattisHarness = harness;
