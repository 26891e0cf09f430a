import { test } from "node:test";
import assert from "node:assert/strict";
import { Axis } from "./axis";
import { filtersAfterDelete, filtersAfterInsert, filtersAfterMove, type FilterMap } from "./filter";
import { RunMap } from "./runs";
import type { GridSource } from "./source";
import * as structure from "./structure";

// A source that only counts, shaped as the document is: inserting and
// deleting change the counts, moving reports whether anything moved.
class CountingSource implements GridSource {
  constructor(
    public rows: number,
    public cols: number,
  ) {}
  get(): string {
    return "";
  }
  set(): void {}
  insertRows(at: number, n: number): void {
    if (at >= 0 && at <= this.rows) this.rows += n;
  }
  deleteRows(at: number, n: number): void {
    this.rows -= Math.max(0, Math.min(n, this.rows - at));
    if (this.rows === 0) this.cols = 0;
  }
  insertCols(at: number, n: number): void {
    if (at >= 0 && at <= this.cols) this.cols += n;
  }
  deleteCols(at: number, n: number): void {
    this.cols -= Math.max(0, Math.min(n, this.cols - at));
  }
  moveCols(from: number, n: number, to: number): boolean {
    return from !== to;
  }
}

function random(seed: number): (n: number) => number {
  return (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
}

// The number of maximal runs of equal values other than dflt.
function runsIn(values: number[], dflt: number): number {
  let runs = 0;
  values.forEach((v, i) => {
    if (v !== dflt && v !== values[i - 1]) runs++;
  });
  return runs;
}

function moved<T>(a: T[], from: number, n: number, to: number): T[] {
  const rest = [...a];
  const block = rest.splice(from, n);
  rest.splice(to, 0, ...block);
  return rest;
}

test("runs follow a plain array under random fills, inserts, removes and moves", () => {
  for (let seed = 1; seed <= 40; seed++) {
    const rand = random(seed);
    const runs = new RunMap(0);
    let model: number[] = Array(30).fill(0);
    for (let step = 0; step < 200; step++) {
      const at = rand(model.length + 1);
      const n = rand(6);
      const op = rand(5);
      if (op === 0) {
        const v = rand(3);
        runs.fill(at, at + n, v);
        for (let i = at; i < Math.min(model.length, at + n); i++) model[i] = v;
      } else if (op === 1) {
        runs.insert(at, n);
        model.splice(at, 0, ...Array(n).fill(0));
      } else if (op === 2) {
        runs.remove(at, n);
        model.splice(at, n);
      } else if (op === 3 && at + n <= model.length) {
        const to = rand(model.length - n + 1);
        runs.move(at, n, to);
        model = moved(model, at, n, to);
      } else {
        runs.replace(at, at + n, 2, 0);
        for (let i = at; i < Math.min(model.length, at + n); i++) if (model[i] === 2) model[i] = 0;
      }
      // Fills past the end are clipped to the model's length by cutting.
      runs.cut(model.length);
      const got = model.map((_, i) => runs.get(i));
      assert.deepEqual(got, model, `seed ${seed} step ${step}`);
      assert.equal(runs.runs, runsIn(model, 0), `seed ${seed} step ${step}: runs stay merged`);
    }
  }
});

test("edges and lookups over sparse sizes and skipped items match summed sizes", () => {
  // A short axis, and one of several blocks of the skipped items' sums.
  for (const [length, seeds] of [[40, 20], [2500, 3]] as const)
  for (let seed = 1; seed <= seeds; seed++) {
    const rand = random(seed);
    const axis = new Axis(10);
    axis.setCount(length);
    let sizes: number[] = Array(length).fill(10);
    let skipped: boolean[] = Array(length).fill(false);
    for (let step = 0; step < 60; step++) {
      const a = rand(sizes.length);
      const b = Math.min(sizes.length - 1, a + rand(length / 10));
      const op = rand(5);
      if (op === 0) {
        const size = [0, 5, 10, 25][rand(4)] as number;
        axis.fill(a, b, size);
        for (let i = a; i <= b; i++) sizes[i] = size;
      } else if (op === 1) {
        axis.unhide(a, b);
        for (let i = a; i <= b; i++) if (sizes[i] === 0) sizes[i] = 10;
      } else if (op === 2) {
        axis.insert(a, 2);
        sizes.splice(a, 0, 10, 10);
        skipped.splice(a, 0, false, false);
      } else if (op === 3 && sizes.length > 5) {
        axis.remove(a, b - a + 1);
        sizes.splice(a, b - a + 1);
        skipped.splice(a, b - a + 1);
      } else if (op === 4) {
        skipped = sizes.map(() => rand(3) === 0);
        const bits = new Uint32Array(Math.ceil(sizes.length / 32));
        skipped.forEach((on, i) => on && (bits[i >>> 5]! |= 1 << (i & 31)));
        axis.setSkipped(bits);
      }
      const edges = [0];
      sizes.forEach((s, i) => edges.push((edges.at(-1) as number) + (skipped[i] ? 0 : s)));
      assert.deepEqual(edges.map((_, i) => axis.start(i)), edges, `seed ${seed} step ${step}`);
      // The first item whose far edge lies beyond the position.
      for (const pos of [0, 7, 10, 33, edges.at(-1)! - 1, edges.at(-1)! + 5]) {
        let want = sizes.findIndex((_, i) => (edges[i + 1] as number) > pos);
        if (want < 0) want = sizes.length - 1;
        assert.equal(axis.indexAt(pos), want, `seed ${seed} step ${step} at ${pos}`);
      }
    }
  }
});

test("the wrappers keep colours, heights, widths and filter conditions with their rows and columns", () => {
  for (let seed = 1; seed <= 30; seed++) {
    const rand = random(seed);
    const source = new CountingSource(20, 8);
    let filters: FilterMap = new Map();
    const v: structure.ViewState = {
      source,
      rowGeom: new Axis(28),
      colGeom: new Axis(110),
      rowColor: new RunMap(0),
      filtersForInsertedCols: (at, n) => (filters = filtersAfterInsert(filters, at, n)),
      filtersForDeletedCols: (c0, c1) => (filters = filtersAfterDelete(filters, c0, c1)),
      filtersForMovedCols: (from, n, to) => (filters = filtersAfterMove(filters, from, n, to)),
    };
    v.rowGeom.setCount(20);
    v.colGeom.setCount(8);
    let colours: number[] = Array(20).fill(0);
    let heights: number[] = Array(20).fill(28);
    let widths: number[] = Array(8).fill(110);
    // The condition's value per column, "" for none.
    let conditions: string[] = Array(8).fill("");
    for (let step = 0; step < 80; step++) {
      const op = rand(7);
      const r = rand(source.rows + 1);
      const c = rand(source.cols + 1);
      const n = 1 + rand(3);
      if (op === 0 && r < source.rows) {
        const k = 1 + rand(5);
        v.rowColor.fill(r, r + 1, k);
        colours[r] = k;
        v.rowGeom.setSize(r, 0);
        heights[r] = 0;
      } else if (op === 1 && c < source.cols) {
        v.colGeom.setSize(c, 40 + step);
        widths[c] = 40 + step;
        filters.set(c, { op: "contains", value: `s${step}` });
        conditions[c] = `s${step}`;
      } else if (op === 2) {
        structure.insertRows(v, r, n);
        colours.splice(r, 0, ...Array(n).fill(0));
        heights.splice(r, 0, ...Array(n).fill(28));
      } else if (op === 3 && r < source.rows) {
        const gone = Math.min(n, source.rows - r);
        structure.deleteRows(v, r, n);
        colours.splice(r, gone);
        heights.splice(r, gone);
      } else if (op === 4) {
        structure.insertCols(v, c, n);
        widths.splice(c, 0, ...Array(n).fill(110));
        conditions.splice(c, 0, ...Array(n).fill(""));
      } else if (op === 5 && c < source.cols) {
        const gone = Math.min(n, source.cols - c);
        structure.deleteCols(v, c, n);
        widths.splice(c, gone);
        conditions.splice(c, gone);
      } else if (op === 6 && c + n <= source.cols) {
        const to = rand(source.cols - n + 1);
        if (to !== c) {
          structure.moveCols(v, c, n, to);
          widths = moved(widths, c, n, to);
          conditions = moved(conditions, c, n, to);
        }
      }
      const where = `seed ${seed} step ${step}`;
      assert.equal(v.rowGeom.count, source.rows, where);
      assert.deepEqual(colours.map((_, i) => v.rowColor.get(i)), colours, where);
      assert.deepEqual(heights.map((_, i) => v.rowGeom.size(i)), heights, where);
      assert.deepEqual(widths.map((_, i) => v.colGeom.size(i)), widths, where);
      assert.deepEqual(conditions.map((_, i) => filters.get(i)?.value ?? ""), conditions, where);
      assert.equal(filters.size, conditions.filter((x) => x !== "").length, where);
    }
  }
});

test("ten million rows with three coloured ones hold three entries, also after rows move", () => {
  const source = new CountingSource(10_000_000, 3);
  const v = { source, rowGeom: new Axis(28), colGeom: new Axis(110), rowColor: new RunMap(0) };
  v.rowGeom.setCount(source.rows);
  for (const r of [5, 5_000_000, 9_999_999]) v.rowColor.fill(r, r + 1, 2);
  v.rowGeom.fill(100, 199, 0);
  structure.insertRows(v, 0, 2);
  structure.deleteRows(v, 10, 50);
  assert.equal(v.rowColor.runs, 3);
  assert.equal(v.rowGeom.sizes.runs, 1);
  assert.deepEqual([7, 4_999_952, 9_999_951].map((r) => v.rowColor.get(r)), [2, 2, 2]);
  assert.equal(v.rowGeom.total(), (10_000_000 + 2 - 50 - 100) * 28);
});

function host(rows: number, cols: number): structure.StructuralHost {
  const g: structure.StructuralHost = {
    source: new CountingSource(rows, cols),
    rowGeom: new Axis(28),
    colGeom: new Axis(110),
    rowColor: new RunMap(0),
    opts: {},
    readOnly: false,
    structuralBusy: false,
    sel: { r0: 0, c0: 0, r1: 0, c1: 0 },
    active: { r: 0, c: 0 },
    selBounds: () => ({
      r0: Math.min(g.sel.r0, g.sel.r1),
      r1: Math.max(g.sel.r0, g.sel.r1),
      c0: Math.min(g.sel.c0, g.sel.c1),
      c1: Math.max(g.sel.c0, g.sel.c1),
    }),
    commit: () => {},
    afterStructural: () => structure.bringInside(g),
  };
  return g;
}

test("moving columns takes the selection, the active cell and the widths along, and stops at the edges", () => {
  // Columns B and C of A B C D, moved right: A D B C.
  const g = host(5, 4);
  g.colGeom.setCount(4);
  g.colGeom.setSize(1, 50);
  g.colGeom.setSize(2, 70);
  g.sel = { r0: 3, c0: 2, r1: 1, c1: 1 };
  g.active = { r: 3, c: 2 };
  structure.moveColsSel(g, 1);
  assert.deepEqual(g.sel, { r0: 3, c0: 2, r1: 1, c1: 3 });
  assert.deepEqual(g.active, { r: 3, c: 2 });
  assert.deepEqual([0, 1, 2, 3].map((c) => g.colGeom.size(c)), [110, 110, 50, 70]);
  // Already at the right edge: nothing moves, nothing changes.
  structure.moveColsSel(g, 1);
  assert.deepEqual(g.sel, { r0: 3, c0: 2, r1: 1, c1: 3 });
  g.sel = { r0: 0, c0: 0, r1: 0, c1: 0 };
  structure.moveColsSel(g, -1);
  assert.deepEqual([0, 1, 2, 3].map((c) => g.colGeom.size(c)), [110, 110, 50, 70]);
  // Read-only: the wrappers do nothing.
  g.readOnly = true;
  g.sel = { r0: 0, c0: 0, r1: 4, c1: 0 };
  structure.deleteRowsSel(g);
  assert.equal(g.source.rows, 5);
});

test("deleting every row leaves the active cell and the selection at the first cell", () => {
  const g = host(6, 3);
  g.sel = { r0: 0, c0: 1, r1: 5, c1: 2 };
  g.active = { r: 5, c: 2 };
  structure.deleteRowsSel(g);
  assert.equal(g.source.rows, 0);
  assert.equal(g.rowGeom.count, 0);
  assert.deepEqual([g.active, g.sel], [{ r: 0, c: 0 }, { r0: 0, c0: 0, r1: 0, c1: 0 }]);
});
