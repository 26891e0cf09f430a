import { test } from "node:test";
import assert from "node:assert/strict";
import { seeded } from "../tests/seeded";
import { Axis } from "./axis";

// The plain model: one room per item, edges as a running sum, searches by walking.
function model(rooms: number[]) {
  const edges = [0];
  for (const r of rooms) edges.push((edges.at(-1) as number) + r);
  return {
    start: (i: number) => edges[i] as number,
    indexAt(pos: number): number {
      for (let i = 0; i < rooms.length; i++) if ((edges[i + 1] as number) > pos) return i;
      return Math.max(0, rooms.length - 1);
    },
    nextShown(i: number, dir: number): number {
      while (i >= 0 && i < rooms.length && rooms[i] === 0) i += dir;
      return i;
    },
    shownPast(i: number, steps: number, dir: number): number {
      for (let at = i + dir; steps > 0 && at >= 0 && at < rooms.length; at += dir) {
        if (rooms[at] === 0) continue;
        i = at;
        steps--;
      }
      return i;
    },
  };
}

test("geometry over random skipped sets agrees with a plain array model", () => {
  const rand = seeded(17);
  // Counts around the block size (1024) and the word size; shares from none to all.
  for (const n of [1, 31, 33, 1024, 1025, 3000, 5000]) {
    for (const share of [0, 0.03, 0.5, 0.97, 0.9995, 1]) {
      for (const withSizes of [false, true]) {
        const axis = new Axis(28);
        axis.setCount(n);
        const sizes = Array.from({ length: n }, () => 28);
        if (withSizes) {
          for (let k = 0; k < 6; k++) {
            const i = Math.floor(rand() * n);
            sizes[i] = k % 3 === 0 ? 0 : Math.round(rand() * 60);
            axis.setSize(i, sizes[i] as number);
          }
        }
        const bits = new Uint32Array(Math.ceil(n / 32));
        const skipped: boolean[] = [];
        for (let i = 0; i < n; i++) {
          // Long runs as well as scattered items.
          const skip = share === 1 || (i % 2048 < 1100 && share > 0.9) || rand() < share;
          skipped.push(skip);
          if (skip) bits[i >>> 5] = (bits[i >>> 5] as number) | (1 << (i & 31));
        }
        axis.setSkipped(bits);
        const rooms = sizes.map((s, i) => (skipped[i] ? 0 : s));
        const m = model(rooms);
        const where = `n=${n} share=${share} sizes=${withSizes}`;
        assert.equal(axis.total(), m.start(n), where);
        assert.equal(axis.skippedCount(), skipped.filter(Boolean).length, where);
        assert.equal(axis.shownCount(), rooms.filter((r) => r > 0).length, where);
        for (let k = 0; k < 300; k++) {
          const i = Math.floor(rand() * (n + 1));
          assert.equal(axis.start(i), m.start(i), `${where} start(${i})`);
          const pos = rand() * (m.start(n) + 40) - 20;
          assert.equal(axis.indexAt(pos), m.indexAt(pos), `${where} indexAt(${pos})`);
          const j = Math.min(i, n - 1);
          assert.equal(axis.nextShown(j, 1), m.nextShown(j, 1), `${where} next from ${j}`);
          assert.equal(axis.nextShown(j, -1), m.nextShown(j, -1), `${where} previous from ${j}`);
          for (const dir of [1, -1]) assert.equal(axis.shownPast(j, 2, dir), m.shownPast(j, 2, dir), `${where} 2 shown past ${j} by ${dir}`);
        }
        // Edges of every item and the positions just before and on each edge.
        if (n <= 1025) {
          for (let i = 0; i < n; i++) {
            const e = m.start(i + 1);
            assert.equal(axis.indexAt(e), m.indexAt(e), `${where} on edge ${i + 1}`);
            assert.equal(axis.indexAt(e - 0.5), m.indexAt(e - 0.5), `${where} before edge ${i + 1}`);
          }
        }
      }
    }
  }
});

test("ten million rows with half skipped answer without walking them", () => {
  const n = 10_000_000;
  const axis = new Axis(28);
  axis.setCount(n);
  // Every odd row skipped, and the last two million all skipped.
  const bits = new Uint32Array(Math.ceil(n / 32)).fill(0xaaaaaaaa);
  bits.fill(0xffffffff, 8_000_000 / 32);
  axis.setSkipped(bits);
  assert.equal(axis.total(), 4_000_000 * 28);
  assert.equal(axis.indexAt(28 * 1_234_567 + 5), 2_469_134);
  assert.equal(axis.start(2_469_135), 28 * 1_234_568);
  assert.equal(axis.nextShown(7_999_999, 1), n, "nothing shown after the last even row");
  assert.equal(axis.nextShown(n - 1, -1), 7_999_998);
  axis.setCount(n + 3);
  assert.equal(axis.nextShown(7_999_999, 1), n, "new rows take room");
  assert.equal(axis.total(), 4_000_003 * 28);
});
