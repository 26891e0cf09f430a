// Column filters: one condition per column, the rows the conditions reject
// (a bitmap, bit r % 32 of word r / 32), and how conditions follow their
// columns when columns are inserted, deleted or moved. The view holds one
// ViewFilters and hands its bitmap to the row axis, whose rejected rows then
// take no room.
import type { GridSource } from "./source";

// op: "contains", "equals", "empty" or "nonempty"; value is kept for every op
// but read only by "contains" and "equals". Beside them: "notcontains";
// "regex" (a pattern of the core's dialect, letters without regard to case);
// "gt", "ge", "lt", "le" and "range" (value to value2), comparing the number
// a text begins with as the numeric sort reads it; "values", a text equal to
// one of values. The document evaluates them in its core; other sources get
// the page's approximations below.
export interface ColumnFilter {
  op: string;
  value: string;
  value2?: string;
  values?: readonly string[];
}

// Ops whose rule lives in the core: a few rows are not evaluated again in
// the page for a source that evaluates conditions itself.
const CORE_RULES = new Set(["regex", "gt", "ge", "lt", "le", "range"]);

// The page's reading of a leading number, for sources without filterRows.
function leadingNumber(text: string): number | null {
  const m = /^\s*([+-]?(?:Infinity|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))/.exec(text);
  return m ? Number(m[1]) : null;
}

// Conditions by column, in the order the columns first got one.
export type FilterMap = Map<number, ColumnFilter>;

// Whether a cell's text passes a condition. Any op not named below tests as "contains".
export function passesFilter(text: string, f: ColumnFilter): boolean {
  switch (f.op) {
    case "empty":
      return text === "";
    case "nonempty":
      return text !== "";
    case "equals":
      return text === f.value;
    case "notcontains":
      return !text.toLowerCase().includes(f.value.toLowerCase());
    case "values":
      return (f.values ?? []).includes(text);
    case "regex":
      try {
        return text !== "" && new RegExp(f.value, "iu").test(text);
      } catch {
        return false;
      }
    case "gt":
    case "ge":
    case "lt":
    case "le":
    case "range": {
      const n = leadingNumber(text);
      const lo = leadingNumber(f.value);
      if (n === null || lo === null) return false;
      if (f.op === "gt") return n > lo;
      if (f.op === "ge") return n >= lo;
      if (f.op === "lt") return n < lo;
      if (f.op === "le") return n <= lo;
      const hi = leadingNumber(f.value2 ?? "");
      return hi !== null && n >= lo && n <= hi;
    }
    default:
      return text.toLowerCase().includes(f.value.toLowerCase());
  }
}

// The rows below the first headerRows that fail a condition, or null without
// conditions. One call of the source when it can evaluate them itself;
// otherwise one get per row and condition, up to the first that fails.
export function rejectedRows(source: GridSource, filters: FilterMap, headerRows: number): Uint32Array | null {
  if (filters.size === 0) return null;
  const conditions = [...filters].map(([col, f]) => ({ col, op: f.op, value: f.value, value2: f.value2, values: f.values }));
  if (typeof source.filterRows === "function") return source.filterRows(conditions, headerRows);
  const rows = source.rows;
  const bits = new Uint32Array(Math.ceil(rows / 32));
  for (let r = headerRows; r < rows; r++) {
    for (const [col, f] of filters) {
      if (!passesFilter(source.get(r, col), f)) {
        bits[r >>> 5] = (bits[r >>> 5] as number) | (1 << (r & 31));
        break;
      }
    }
  }
  return bits;
}

// The marks of a few rows evaluated again (rows below headerRows only), the
// others kept: after cell writes, what evaluating every row would give,
// since no other row's text changed.
export function reevaluateRows(source: GridSource, filters: FilterMap, bits: Uint32Array, rows: Iterable<number>, headerRows: number): void {
  for (const r of rows) {
    if (r < headerRows || r >= source.rows) continue;
    let pass = true;
    for (const [col, f] of filters) {
      if (!passesFilter(source.get(r, col), f)) {
        pass = false;
        break;
      }
    }
    if (pass) bits[r >>> 5] = (bits[r >>> 5] as number) & ~(1 << (r & 31));
    else bits[r >>> 5] = (bits[r >>> 5] as number) | (1 << (r & 31));
  }
}

// Each condition moved to its column's new number (keeping the map's order);
// a column mapped to -1 loses its condition.
function remap(filters: FilterMap, to: (c: number) => number): FilterMap {
  const out: FilterMap = new Map();
  for (const [c, f] of filters) {
    const n = to(c);
    if (n >= 0) out.set(n, f);
  }
  return out;
}

// After n columns were inserted at `at`.
export function filtersAfterInsert(filters: FilterMap, at: number, n: number): FilterMap {
  return remap(filters, (c) => (c >= at ? c + n : c));
}

// After columns c0 .. c1 were deleted.
export function filtersAfterDelete(filters: FilterMap, c0: number, c1: number): FilterMap {
  const k = c1 - c0 + 1;
  return remap(filters, (c) => (c < c0 ? c : c > c1 ? c - k : -1));
}

// After the block of n columns at `from` was moved so that it begins at `to`.
export function filtersAfterMove(filters: FilterMap, from: number, n: number, to: number): FilterMap {
  return remap(filters, (c) => {
    if (c >= from && c < from + n) return to + (c - from);
    const rest = c < from ? c : c - n;
    return rest >= to ? rest + n : rest;
  });
}

// Rows written since the last evaluation up to which only those rows are
// evaluated again; past it every row is.
const FEW_ROWS = 4096;

// One view's filters: the conditions, the rows they reject (null for none),
// and whether those must be evaluated again before the next geometry pass.
export class ViewFilters {
  conditions: FilterMap = new Map();
  rejected: Uint32Array | null = null;
  stale = false;
  // Rows written since the last evaluation, while only cell writes happened
  // (null once anything else changed): a few of them are evaluated again
  // alone instead of every row.
  private touched: Set<number> | null = null;

  // No conditions and no marks, as for a new source.
  reset(): void {
    this.conditions = new Map();
    this.rejected = null;
    this.stale = false;
    this.touched = null;
  }

  // A change of the data or of the header rows: the conditions are evaluated
  // again at the next geometry pass, once however many changes come first.
  // Writes of cells in rows r0 .. r1 need only those rows evaluated again.
  markStale(r0?: number, r1 = r0): void {
    const touched = this.touched;
    if (r0 === undefined || r1 === undefined || r1 - r0 >= FEW_ROWS) this.touched = null;
    else if (touched) for (let r = r0; r <= r1; r++) touched.add(r);
    if (this.conditions.size > 0 || this.rejected) this.stale = true;
  }

  // A row written in place: it keeps its mark until the next evaluation,
  // which then includes it.
  keepUntilNext(r: number): void {
    this.touched?.add(r);
  }

  // The marks brought up to date: only the rows written since the last
  // evaluation when cell writes were all that happened, else every row.
  evaluate(source: GridSource, headerRows: number): Uint32Array | null {
    const touched = this.touched;
    const rejected = this.rejected;
    this.stale = false;
    this.touched = new Set();
    const coreRules = typeof source.filterRows === "function" && [...this.conditions.values()].some((f) => CORE_RULES.has(f.op));
    if (!coreRules && touched && rejected?.length === Math.ceil(source.rows / 32) && this.conditions.size > 0 && touched.size <= FEW_ROWS) {
      reevaluateRows(source, this.conditions, rejected, touched, headerRows);
    } else {
      this.rejected = rejectedRows(source, this.conditions, headerRows);
    }
    return this.rejected;
  }

  // Every row evaluated now.
  recompute(source: GridSource, headerRows: number): Uint32Array | null {
    this.touched = null;
    return this.evaluate(source, headerRows);
  }

  // Conditions follow their columns: n columns inserted at `at`; columns
  // c0 .. c1 deleted; n columns moved from `from` to begin at `to`.
  afterInsertedCols(at: number, n: number): void {
    this.conditions = filtersAfterInsert(this.conditions, at, n);
  }

  afterDeletedCols(c0: number, c1: number): void {
    this.conditions = filtersAfterDelete(this.conditions, c0, c1);
  }

  afterMovedCols(from: number, n: number, to: number): void {
    this.conditions = filtersAfterMove(this.conditions, from, n, to);
  }
}
