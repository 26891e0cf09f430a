// Sizes and edges along one axis of the grid (the rows or the columns).
//
// A document may have ten million rows, so the axis holds nothing per item
// while every item has the default size: edges are then i × base. Sizes that
// differ from the default are kept as runs (RunMap), so hiding or resizing a
// few items costs a few entries, and inserting or removing items shifts only
// the runs after them; items that take no room (rows rejected by a filter)
// as a bitmap, bit i % 32 of word i / 32.
//
// With either, the items are grouped in blocks of BLOCK: each block keeps the
// room its items take, and a running sum over the blocks (rebuilt lazily, in
// one pass over the blocks) gives a block's leading edge. An edge is then the
// block's edge plus the room of at most BLOCK items before it inside the block,
// counted a word of the bitmap at a time plus what the runs there add; a
// position is found by bisecting the blocks and walking one. Any share of
// skipped items costs the same: nothing here walks the whole axis except the
// rebuild of the block sums after the marks, the sizes or the count changed.
import { RunMap } from "./runs";

const SHIFT = 10;
const BLOCK = 1 << SHIFT;
const WORDS = BLOCK / 32;

function popcount(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  x = (x + (x >>> 4)) & 0x0f0f0f0f;
  return Math.imul(x, 0x01010101) >>> 24;
}

export class Axis {
  private n = 0;
  // Sizes that differ from base (0 = hidden).
  readonly sizes: RunMap;
  private skipped: Uint32Array | null = null;
  // Per block: the room its items take, and skipped items in it; blockEdge
  // holds the running sum of blockRoom (one more entry than blocks).
  private blockRoom: Float64Array | null = null;
  private blockSkips: Int32Array | null = null;
  private blockEdge: Float64Array | null = null;
  private skippedTotal = 0;
  // The sizes' version the blocks were built for.
  private blocksVersion = -1;

  constructor(public base: number) {
    this.sizes = new RunMap(base);
  }

  get count(): number {
    return this.n;
  }

  // Cuts or extends to n items; new items get the default size and take room.
  setCount(n: number): void {
    if (n === this.n) return;
    if (n < this.n) this.sizes.cut(n);
    if (this.skipped) this.skipped = resizedBits(this.skipped, n);
    this.n = n;
    this.dropBlocks();
  }

  // Back to n items of the default size, nothing skipped.
  reset(n: number): void {
    this.n = n;
    this.sizes.clear();
    this.skipped = null;
    this.dropBlocks();
  }

  // The item's own size (0 = hidden), whether or not it is skipped.
  size(i: number): number {
    return this.sizes.get(i);
  }

  isSkipped(i: number): boolean {
    const s = this.skipped;
    return s !== null && ((s[i >>> 5] as number) >>> (i & 31)) % 2 === 1;
  }

  // The room the item takes: 0 when skipped, else its size.
  room(i: number): number {
    return this.isSkipped(i) ? 0 : this.size(i);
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
    if (this.skipped) this.skipped = splicedBits(this.skipped, this.n, at, 0, n);
    this.n += n;
    this.dropBlocks();
  }

  // Takes out items at .. at + n − 1; the ones after them move back.
  remove(at: number, n: number): void {
    n = Math.min(n, this.n - at);
    if (n <= 0 || at < 0) return;
    this.sizes.remove(at, n);
    if (this.skipped) this.skipped = splicedBits(this.skipped, this.n, at, n, 0);
    this.n -= n;
    this.dropBlocks();
  }

  // Takes out the n items at `from` and puts them in front of item `to` of
  // what is left, with their sizes and marks.
  move(from: number, n: number, to: number): void {
    if (n <= 0 || from < 0 || from + n > this.n || to < 0 || to + n > this.n) return;
    this.sizes.move(from, n, to);
    const bits = this.skipped;
    if (bits) {
      const marks = Array.from({ length: n }, (_, i) => isSet(bits, from + i));
      const rest = splicedBits(bits, this.n, from, n, 0);
      const out = splicedBits(rest, this.n - n, to, 0, n);
      marks.forEach((m, i) => {
        if (m) out[(to + i) >>> 5] = (out[(to + i) >>> 5] as number) | (1 << ((to + i) & 31));
      });
      this.skipped = out;
    }
    this.dropBlocks();
  }

  // Items that take no room, as a bitmap (bit i % 32 of word i / 32), or null
  // for none. The axis keeps its own copy.
  setSkipped(bits: Uint32Array | null): void {
    this.skipped = bits && bits.some((w) => w !== 0) ? resizedBits(bits, this.n) : null;
    this.dropBlocks();
  }

  // How many items take no room because they are skipped.
  skippedCount(): number {
    this.blocks();
    return this.skippedTotal;
  }

  // Items shown: neither skipped nor of size 0.
  shownCount(): number {
    let hidden = 0;
    for (let k = 0; k < this.sizes.runs; k++) {
      const run = this.sizes.run(k);
      if (run.val === 0) hidden += run.hi - run.lo - this.skipsBetween(run.lo, run.hi);
    }
    return this.n - this.skippedCount() - hidden;
  }

  // Leading edge of item i, for i in 0 .. count (start(count) is the total).
  start(i: number): number {
    if (this.uniform()) return i * this.base;
    if (i <= 0) return 0;
    if (i >= this.n) i = this.n;
    const edges = this.edges();
    const k = i >>> SHIFT;
    return (edges[k] as number) + this.roomBetween(k << SHIFT, i);
  }

  total(): number {
    return this.start(this.n);
  }

  // The first item whose far edge lies beyond pos; the last item when none
  // does; 0 for an empty axis. Items of no room are passed over.
  indexAt(pos: number): number {
    if (this.n === 0) return 0;
    if (this.uniform()) return Math.min(this.n - 1, Math.max(0, Math.floor(pos / this.base)));
    const edges = this.edges();
    const blocks = edges.length - 1;
    // The first block whose far edge lies beyond pos.
    let lo = 0;
    let hi = blocks;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if ((edges[mid + 1] as number) > pos) hi = mid;
      else lo = mid + 1;
    }
    if (lo === blocks) return this.n - 1;
    let at = edges[lo] as number;
    let i = lo << SHIFT;
    const end = Math.min(this.n, i + BLOCK);
    const skipped = this.skipped;
    if (this.sizes.runs === 0 && skipped) {
      // A word of the bitmap at a time, then item by item inside the word.
      for (; i + 32 <= end; i += 32) {
        const room = (32 - popcount(skipped[i >>> 5] as number)) * this.base;
        if (at + room > pos) break;
        at += room;
      }
    }
    for (; i < end; i++) {
      at += this.room(i);
      if (at > pos) return i;
    }
    return Math.min(i, this.n - 1);
  }

  // From i in the direction dir (1 or -1), the first item that takes room:
  // i itself when it does. Forward it may answer count (none left), backward
  // -1. Blocks whose items are all skipped are passed over whole.
  nextShown(i: number, dir: number): number {
    const n = this.n;
    if (dir >= 0) {
      for (i = Math.max(0, i); i < n; ) {
        const skip = this.skipRunFrom(i, 1);
        if (skip > 0) i += skip;
        else if (this.size(i) === 0) i = this.pastHidden(i, 1);
        else return i;
      }
      return n;
    }
    for (i = Math.min(n - 1, i); i >= 0; ) {
      const skip = this.skipRunFrom(i, -1);
      if (skip > 0) i -= skip;
      else if (this.size(i) === 0) i = this.pastHidden(i, -1);
      else return i;
    }
    return -1;
  }

  // The item `steps` shown items past i in the direction dir (1 or -1),
  // stopping at the last shown one that way; i when none is. What a view
  // draws beyond its edges: the same number of items whatever is hidden.
  shownPast(i: number, steps: number, dir: number): number {
    for (let k = 0; k < steps; k++) {
      const next = this.nextShown(i + dir, dir);
      if (next < 0 || next >= this.n) break;
      i = next;
    }
    return i;
  }

  // The first item past the run of hidden items that holds item i, in the
  // direction dir; the next item when i holds the default size of 0.
  private pastHidden(i: number, dir: number): number {
    const k = this.sizes.after(i);
    if (k >= this.sizes.runs || this.sizes.run(k).lo > i) return i + dir;
    const run = this.sizes.run(k);
    return dir > 0 ? run.hi : run.lo - 1;
  }

  // ---- blocks ----

  // No explicit size and nothing skipped: every edge is i × base.
  private uniform(): boolean {
    return this.sizes.runs === 0 && !this.skipped && this.base > 0;
  }

  private dropBlocks(): void {
    this.blockRoom = null;
    this.blockSkips = null;
    this.blockEdge = null;
  }

  private blocks(): void {
    if (this.blockRoom && this.blocksVersion === this.sizes.version) return;
    this.blockEdge = null;
    this.blocksVersion = this.sizes.version;
    const count = Math.ceil(this.n / BLOCK);
    this.blockRoom = new Float64Array(count);
    this.blockSkips = new Int32Array(count);
    this.skippedTotal = 0;
    for (let k = 0; k < count; k++) {
      let skips = 0;
      if (this.skipped) for (let w = k * WORDS, e = w + WORDS; w < e; w++) skips += popcount(this.skipped[w] ?? 0);
      this.blockSkips[k] = skips;
      this.skippedTotal += skips;
      this.blockRoom[k] = this.blockRoomOf(k);
    }
  }

  private edges(): Float64Array {
    this.blocks();
    if (!this.blockEdge) {
      const room = this.blockRoom as Float64Array;
      const edges = new Float64Array(room.length + 1);
      for (let k = 0; k < room.length; k++) edges[k + 1] = (edges[k] as number) + (room[k] as number);
      this.blockEdge = edges;
    }
    return this.blockEdge;
  }

  // The room of block k: its shown items at the default size, corrected by
  // the explicit sizes of those that have one.
  private blockRoomOf(k: number): number {
    const first = k << SHIFT;
    const end = Math.min(this.n, first + BLOCK);
    const skips = this.blockSkips?.[k] ?? 0;
    return (end - first - skips) * this.base + this.extraBetween(first, end);
  }

  // What the explicit sizes of the shown items among a .. b − 1 add to their
  // room at the default size.
  private extraBetween(a: number, b: number): number {
    const runs = this.sizes;
    let extra = 0;
    for (let k = runs.after(a); k < runs.runs; k++) {
      const run = runs.run(k);
      if (run.lo >= b) break;
      const lo = Math.max(a, run.lo);
      const hi = Math.min(b, run.hi);
      extra += (run.val - this.base) * (hi - lo - this.skipsBetween(lo, hi));
    }
    return extra;
  }

  // Skipped items among a .. b − 1.
  private skipsBetween(a: number, b: number): number {
    const bits = this.skipped;
    if (!bits) return 0;
    let skips = 0;
    let i = a;
    for (; i < b && i & 31; i++) skips += isSet(bits, i) ? 1 : 0;
    for (; i + 32 <= b; i += 32) skips += popcount(bits[i >>> 5] as number);
    for (; i < b; i++) skips += isSet(bits, i) ? 1 : 0;
    return skips;
  }

  // The room of items a .. b - 1, inside one block.
  private roomBetween(a: number, b: number): number {
    return (b - a - this.skipsBetween(a, b)) * this.base + this.extraBetween(a, b);
  }

  // How many skipped items follow one another from i in the direction:
  // a whole block, a whole word or one item at a time; 0 when i is not skipped.
  private skipRunFrom(i: number, dir: number): number {
    const bits = this.skipped;
    if (!bits || !this.isSkipped(i)) return 0;
    this.blocks();
    const k = i >>> SHIFT;
    const blockStart = k << SHIFT;
    const blockLen = Math.min(this.n, blockStart + BLOCK) - blockStart;
    if ((this.blockSkips as Int32Array)[k] === blockLen) return dir > 0 ? blockStart + blockLen - i : i - blockStart + 1;
    if (bits[i >>> 5] === 0xffffffff) return dir > 0 ? 32 - (i & 31) : (i & 31) + 1;
    return 1;
  }
}

function isSet(bits: Uint32Array, i: number): boolean {
  return ((bits[i >>> 5] as number) >>> (i & 31)) % 2 === 1;
}

// The marks of n items with `remove` taken out at `at` and `add` clear ones
// put in there.
function splicedBits(bits: Uint32Array, n: number, at: number, remove: number, add: number): Uint32Array {
  const count = n - remove + add;
  const out = new Uint32Array(Math.ceil(count / 32));
  out.set(bits.subarray(0, at >>> 5));
  const set = (i: number) => (out[i >>> 5] = (out[i >>> 5] as number) | (1 << (i & 31)));
  for (let i = at & ~31; i < at; i++) if (isSet(bits, i)) set(i);
  for (let i = at + remove; i < n; i++) if (isSet(bits, i)) set(i - remove + add);
  return out;
}

// A bitmap for n items: bits past n cleared, new items not skipped.
function resizedBits(a: Uint32Array, n: number): Uint32Array {
  const words = Math.ceil(n / 32);
  const out = new Uint32Array(words);
  out.set(a.subarray(0, Math.min(words, a.length)));
  if (n % 32 && words > 0) out[words - 1] = (out[words - 1] as number) & ((1 << (n % 32)) - 1);
  return out;
}
