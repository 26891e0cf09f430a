// Sizes and edges along one axis of the grid (the rows or the columns).
//
// A document may have ten million rows, so the axis holds nothing per item
// while every item has the default size: edges are then i × base. Sizes that
// differ from the default are kept as runs (RunMap), so hiding or resizing a
// few items costs a few entries, and inserting or removing items shifts only
// the runs after them. An edge is then i × base plus what the runs before it
// add, found by a binary search over their running sums. The "takes no room"
// marks (rows rejected by a filter) are kept in a typed array only once one
// exists; with them the edges are summed into a table, rebuilt lazily once
// after a change, not on every render.
import { RunMap } from "./runs";

export class Axis {
  private n = 0;
  // Sizes that differ from base (0 = hidden).
  readonly sizes: RunMap;
  private skipped: Uint8Array | null = null;
  // Per run, what the runs before it add to the edges; and the sizes' version
  // that it was built for.
  private extra: Float64Array | null = null;
  private extraVersion = -1;
  private edges: Float64Array | null = null;
  private edgesVersion = -1;

  constructor(public base: number) {
    this.sizes = new RunMap(base);
  }

  get count(): number {
    return this.n;
  }

  // Cuts or extends to n items; new items get the default size.
  setCount(n: number): void {
    if (n === this.n) return;
    if (n < this.n) this.sizes.cut(n);
    if (this.skipped) this.skipped = resized(this.skipped, n);
    this.n = n;
    this.edges = null;
  }

  // Back to n items of the default size, nothing skipped.
  reset(n: number): void {
    this.n = n;
    this.sizes.clear();
    this.skipped = null;
    this.edges = null;
  }

  // The item's own size (0 = hidden), whether or not it is skipped.
  size(i: number): number {
    return this.sizes.get(i);
  }

  // The room the item takes: 0 when skipped, else its size.
  room(i: number): number {
    return this.skipped?.[i] ? 0 : this.size(i);
  }

  setSize(i: number, size: number): void {
    if (i < 0 || i >= this.n) return;
    this.sizes.fill(i, i + 1, size);
  }

  // Items a .. b (inclusive, within the axis) take the size.
  fill(a: number, b: number, size: number): void {
    this.sizes.fill(Math.max(0, a), Math.min(this.n, b + 1), size);
  }

  // The hidden items among a .. b (inclusive) get the default size.
  unhide(a: number, b: number): void {
    this.sizes.replace(Math.max(0, a), Math.min(this.n, b + 1), 0, this.base);
  }

  // n items of the default size in front of item at; the ones from at on move
  // along with their sizes and marks.
  insert(at: number, n: number): void {
    if (n <= 0 || at < 0 || at > this.n) return;
    this.sizes.insert(at, n);
    if (this.skipped) {
      const marks = new Uint8Array(this.n + n);
      marks.set(this.skipped.subarray(0, at));
      marks.set(this.skipped.subarray(at), at + n);
      this.skipped = marks;
    }
    this.n += n;
    this.edges = null;
  }

  // Takes out items at .. at + n − 1; the ones after them move back.
  remove(at: number, n: number): void {
    n = Math.min(n, this.n - at);
    if (n <= 0 || at < 0) return;
    this.sizes.remove(at, n);
    if (this.skipped) {
      const marks = new Uint8Array(this.n - n);
      marks.set(this.skipped.subarray(0, at));
      marks.set(this.skipped.subarray(at + n), at);
      this.skipped = marks;
    }
    this.n -= n;
    this.edges = null;
  }

  // Takes out the n items at `from` and puts them in front of item `to` of
  // what is left, with their sizes and marks.
  move(from: number, n: number, to: number): void {
    if (n <= 0 || from < 0 || from + n > this.n || to < 0 || to + n > this.n) return;
    this.sizes.move(from, n, to);
    if (this.skipped) {
      const block = this.skipped.slice(from, from + n);
      const rest = new Uint8Array(this.n - n);
      rest.set(this.skipped.subarray(0, from));
      rest.set(this.skipped.subarray(from + n), from);
      const marks = new Uint8Array(this.n);
      marks.set(rest.subarray(0, to));
      marks.set(block, to);
      marks.set(rest.subarray(to), to + n);
      this.skipped = marks;
    }
    this.edges = null;
  }

  // Marks (1 = takes no room) for every item, or null for none.
  setSkipped(marks: Uint8Array | null): void {
    this.skipped = marks && marks.some((m) => m !== 0) ? resized(marks, this.n) : null;
    this.edges = null;
  }

  // Leading edge of item i, for i in 0 .. count (start(count) is the total).
  start(i: number): number {
    if (this.skipped) return this.edgeTable()[i] ?? 0;
    const runs = this.sizes;
    if (runs.runs === 0) return i * this.base;
    const extra = this.extraTable();
    const k = runs.after(i);
    let add = extra[k] as number;
    if (k < runs.runs) {
      const run = runs.run(k);
      if (run.lo < i) add += (run.val - this.base) * (i - run.lo);
    }
    return i * this.base + add;
  }

  total(): number {
    return this.start(this.n);
  }

  // The first item whose far edge lies beyond pos; the last item when none
  // does; 0 for an empty axis. Items of no room are passed over.
  indexAt(pos: number): number {
    if (this.n === 0) return 0;
    if (!this.skipped && this.sizes.runs === 0 && this.base > 0) {
      return Math.min(this.n - 1, Math.max(0, Math.floor(pos / this.base)));
    }
    let lo = 0;
    let hi = this.n;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.start(mid + 1) > pos) hi = mid;
      else lo = mid + 1;
    }
    return Math.min(lo, this.n - 1);
  }

  private extraTable(): Float64Array {
    const runs = this.sizes;
    if (!this.extra || this.extraVersion !== runs.version) {
      const extra = new Float64Array(runs.runs + 1);
      for (let k = 0; k < runs.runs; k++) {
        const run = runs.run(k);
        extra[k + 1] = (extra[k] as number) + (run.val - this.base) * (run.hi - run.lo);
      }
      this.extra = extra;
      this.extraVersion = runs.version;
    }
    return this.extra;
  }

  private edgeTable(): Float64Array {
    if (!this.edges || this.edgesVersion !== this.sizes.version) {
      const edges = new Float64Array(this.n + 1);
      const runs = this.sizes;
      const skipped = this.skipped;
      let k = 0;
      let run = { lo: Infinity, hi: Infinity, val: this.base };
      if (runs.runs > 0) run = runs.run(0);
      let sum = 0;
      for (let i = 0; i < this.n; i++) {
        edges[i] = sum;
        if (i >= run.hi) run = ++k < runs.runs ? runs.run(k) : { lo: Infinity, hi: Infinity, val: this.base };
        if (!skipped?.[i]) sum += i >= run.lo ? run.val : this.base;
      }
      edges[this.n] = sum;
      this.edges = edges;
      this.edgesVersion = this.sizes.version;
    }
    return this.edges;
  }
}

function resized(a: Uint8Array, n: number): Uint8Array {
  if (a.length === n) return a;
  const out = new Uint8Array(n);
  out.set(a.subarray(0, Math.min(n, a.length)));
  return out;
}
