// A page that holds nothing but the grid, for page tests and benchmarks.
// Sources are made here, inside the page, from plain data or a formula.
import { GridView, type GridOptions, type GridSource } from "../grid";
import { cellAddress, columnLabel } from "../grid/labels";

// A source over a table of rows; rows may be short. Edited cells read as dirty.
class TableSource implements GridSource {
  dirtyCells = new Set<string>();
  reads: Array<[number, number]> = [];
  recordReads = false;
  constructor(
    private table: string[][],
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
    const row = this.table[r];
    if (!row) return;
    row[c] = text;
    this.dirtyCells.add(`${r},${c}`);
  }
  isDirty(r: number, c: number): boolean {
    return this.dirtyCells.has(`${r},${c}`);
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
