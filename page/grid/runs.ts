// A value per index over a long range where nearly every index holds the
// default: only runs of equal non-default values are stored. Ten million rows
// with three coloured ones hold three runs; hiding rows 3 to 5 holds one.
//
// Runs are kept sorted, disjoint and merged with equal neighbours. Inserting or
// removing indexes shifts only the runs after the place, so its cost follows
// the number of runs that move, not the length of the range.
export class RunMap {
  // Run k covers lo[k] .. hi[k] − 1 with the value val[k].
  private lo: number[] = [];
  private hi: number[] = [];
  private val: number[] = [];
  // Counts changes, so that what is derived from the runs knows when to rebuild.
  version = 0;

  constructor(readonly dflt: number) {}

  get runs(): number {
    return this.lo.length;
  }

  run(k: number): { lo: number; hi: number; val: number } {
    return { lo: this.lo[k] as number, hi: this.hi[k] as number, val: this.val[k] as number };
  }

  // The first run that ends after index i (runs when none does).
  after(i: number): number {
    let a = 0;
    let b = this.lo.length;
    while (a < b) {
      const m = (a + b) >>> 1;
      if ((this.hi[m] as number) > i) b = m;
      else a = m + 1;
    }
    return a;
  }

  get(i: number): number {
    const k = this.after(i);
    return k < this.lo.length && (this.lo[k] as number) <= i ? (this.val[k] as number) : this.dflt;
  }

  clear(): void {
    this.lo = [];
    this.hi = [];
    this.val = [];
    this.version++;
  }

  // Indexes a .. b − 1 take the value v.
  fill(a: number, b: number, v: number): void {
    if (!(a < b)) return;
    const k0 = this.after(a);
    let k1 = k0;
    while (k1 < this.lo.length && (this.lo[k1] as number) < b) k1++;
    const lo: number[] = [];
    const hi: number[] = [];
    const val: number[] = [];
    if (k0 < k1 && (this.lo[k0] as number) < a) lo.push(this.lo[k0] as number), hi.push(a), val.push(this.val[k0] as number);
    if (v !== this.dflt) lo.push(a), hi.push(b), val.push(v);
    if (k0 < k1 && (this.hi[k1 - 1] as number) > b) lo.push(b), hi.push(this.hi[k1 - 1] as number), val.push(this.val[k1 - 1] as number);
    this.lo.splice(k0, k1 - k0, ...lo);
    this.hi.splice(k0, k1 - k0, ...hi);
    this.val.splice(k0, k1 - k0, ...val);
    const last = Math.min(this.lo.length - 1, k0 + lo.length);
    for (let k = last; k >= Math.max(1, k0); k--) this.mergeAround(k);
    this.version++;
  }

  // Within a .. b − 1, the indexes holding `from` take `to`.
  replace(a: number, b: number, from: number, to: number): void {
    const hits: Array<[number, number]> = [];
    for (let k = this.after(a); k < this.lo.length && (this.lo[k] as number) < b; k++) {
      if (this.val[k] === from) hits.push([Math.max(a, this.lo[k] as number), Math.min(b, this.hi[k] as number)]);
    }
    for (const [lo, hi] of hits) this.fill(lo, hi, to);
  }

  // n default indexes in front of index at; the indexes from at on move up by n.
  insert(at: number, n: number): void {
    if (n <= 0) return;
    let k = this.after(at);
    if (k < this.lo.length && (this.lo[k] as number) < at) {
      this.lo.splice(k + 1, 0, at);
      this.hi.splice(k + 1, 0, this.hi[k] as number);
      this.val.splice(k + 1, 0, this.val[k] as number);
      this.hi[k] = at;
      k++;
    }
    this.shift(k, n);
    this.version++;
  }

  // Takes out indexes at .. at + n − 1; the ones after them move down by n.
  remove(at: number, n: number): void {
    if (n <= 0) return;
    this.fill(at, at + n, this.dflt);
    const k = this.after(at);
    this.shift(k, -n);
    this.mergeAround(k);
    this.version++;
  }

  // Takes out the n indexes at `from` and puts them back in front of index
  // `to` of what is left, values and all.
  move(from: number, n: number, to: number): void {
    if (n <= 0 || from === to) return;
    const pieces: Array<[number, number, number]> = [];
    for (let k = this.after(from); k < this.lo.length && (this.lo[k] as number) < from + n; k++) {
      const lo = Math.max(from, this.lo[k] as number);
      const hi = Math.min(from + n, this.hi[k] as number);
      pieces.push([lo - from, hi - from, this.val[k] as number]);
    }
    this.remove(from, n);
    this.insert(to, n);
    for (const [lo, hi, v] of pieces) this.fill(to + lo, to + hi, v);
  }

  // Drops every index from n on.
  cut(n: number): void {
    let k = this.after(n);
    if (k === this.lo.length) return;
    if ((this.lo[k] as number) < n) this.hi[k++] = n;
    this.lo.length = this.hi.length = this.val.length = k;
    this.version++;
  }

  private shift(from: number, by: number): void {
    for (let k = from; k < this.lo.length; k++) {
      this.lo[k] = (this.lo[k] as number) + by;
      this.hi[k] = (this.hi[k] as number) + by;
    }
  }

  // Joins run k − 1 and run k when they touch and hold the same value.
  private mergeAround(k: number): void {
    if (k <= 0 || k >= this.lo.length) return;
    if (this.hi[k - 1] !== this.lo[k] || this.val[k - 1] !== this.val[k]) return;
    this.hi[k - 1] = this.hi[k] as number;
    this.lo.splice(k, 1);
    this.hi.splice(k, 1);
    this.val.splice(k, 1);
  }
}
