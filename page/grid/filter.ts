// Column filters: one condition per column, the rows the conditions reject
// (a bitmap, bit r % 32 of word r / 32), and how conditions follow their
// columns when columns are inserted, deleted or moved. The view keeps the
// conditions and hands the bitmap to the row axis, whose rejected rows then
// take no room.
import type { GridSource } from "./source";

// op: "contains", "equals", "empty" or "nonempty"; value is kept for every op
// but read only by "contains" and "equals".
export interface ColumnFilter {
  op: string;
  value: string;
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
    default:
      return text.toLowerCase().includes(f.value.toLowerCase());
  }
}

// The rows below the first headerRows that fail a condition, or null without
// conditions. One call of the source when it can evaluate them itself;
// otherwise one get per row and condition, up to the first that fails.
export function rejectedRows(source: GridSource, filters: FilterMap, headerRows: number): Uint32Array | null {
  if (filters.size === 0) return null;
  const conditions = [...filters].map(([col, f]) => ({ col, op: f.op, value: f.value }));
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
