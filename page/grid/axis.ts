// Sizes and edges along one axis of the grid (the rows or the columns).
//
// A document may have ten million rows, so the axis holds nothing per item
// while every item has the default size: edges are then i × base. Explicit
// sizes and the "takes no room" marks (rows rejected by a filter) are kept in
// typed arrays only once one exists, and the running sums are rebuilt lazily,
// once after a change, not on every render.
export class Axis {
  private n = 0;
  private sizes: Float64Array | null = null;
  private skipped: Uint8Array | null = null;
  private edges: Float64Array | null = null;

  constructor(public base: number) {}

  get count(): number {
    return this.n;
  }

  // Cuts or extends to n items; new items get the default size.
  setCount(n: number): void {
    if (n === this.n) return;
    if (this.sizes) this.sizes = resized(this.sizes, n, this.base);
    if (this.skipped) this.skipped = resized(this.skipped, n, 0);
    this.n = n;
    this.edges = null;
  }

  // Back to n items of the default size, nothing skipped.
  reset(n: number): void {
    this.n = n;
    this.sizes = null;
    this.skipped = null;
    this.edges = null;
  }

  // The item's own size (0 = hidden), whether or not it is skipped.
  size(i: number): number {
    return this.sizes ? (this.sizes[i] ?? this.base) : this.base;
  }

  // The room the item takes: 0 when skipped, else its size.
  room(i: number): number {
    return this.skipped?.[i] ? 0 : this.size(i);
  }

  setSize(i: number, size: number): void {
    if (i < 0 || i >= this.n) return;
    if (!this.sizes) {
      if (size === this.base) return;
      this.sizes = new Float64Array(this.n).fill(this.base);
    }
    this.sizes[i] = size;
    this.edges = null;
  }

  // Marks (1 = takes no room) for every item, or null for none.
  setSkipped(marks: Uint8Array | null): void {
    this.skipped = marks && marks.some((m) => m !== 0) ? resized(marks, this.n, 0) : null;
    this.edges = null;
  }

  // Leading edge of item i, for i in 0 .. count (start(count) is the total).
  start(i: number): number {
    const edges = this.edgeTable();
    return edges ? (edges[i] ?? 0) : i * this.base;
  }

  total(): number {
    return this.start(this.n);
  }

  // The first item whose far edge lies beyond pos; the last item when none
  // does; 0 for an empty axis. Items of no room are passed over.
  indexAt(pos: number): number {
    if (this.n === 0) return 0;
    const edges = this.edgeTable();
    if (!edges) {
      const i = Math.floor(pos / this.base);
      return Math.min(this.n - 1, Math.max(0, i));
    }
    let lo = 0;
    let hi = this.n;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if ((edges[mid + 1] as number) > pos) hi = mid;
      else lo = mid + 1;
    }
    return Math.min(lo, this.n - 1);
  }

  private edgeTable(): Float64Array | null {
    if (!this.sizes && !this.skipped && this.base > 0) return null;
    if (!this.edges) {
      const edges = new Float64Array(this.n + 1);
      let sum = 0;
      for (let i = 0; i < this.n; i++) {
        edges[i] = sum;
        sum += this.room(i);
      }
      edges[this.n] = sum;
      this.edges = edges;
    }
    return this.edges;
  }
}

function resized<T extends Float64Array | Uint8Array>(a: T, n: number, fill: number): T {
  if (a.length === n) return a;
  const out = new (a.constructor as new (n: number) => T)(n);
  out.set(a.subarray(0, Math.min(n, a.length)));
  if (n > a.length) out.fill(fill, a.length);
  return out;
}
