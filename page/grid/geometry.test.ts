import { test } from "node:test";
import assert from "node:assert/strict";
import { Axis } from "./axis";
import { shownText, shownUnits } from "./cell-text";
import { columnLabel, cellAddress, flattenBreaks } from "./labels";
import type { GridSource } from "./source";
import { MAX_SCROLL_HEIGHT, ScrollRange } from "./scroll";

test("column letters run in bijective base 26", () => {
  const cases: Array<[number, string]> = [
    [0, "A"], [25, "Z"], [26, "AA"], [51, "AZ"], [52, "BA"], [701, "ZZ"], [702, "AAA"], [18277, "ZZZ"],
  ];
  for (const [c, label] of cases) assert.equal(columnLabel(c), label, `column ${c}`);
  assert.equal(cellAddress(0, 0), "A1");
  assert.equal(cellAddress(9_999_999, 27), "AB10000000");
});

test("line breaks of every kind become a backslash and n", () => {
  const cases: Array<[string, string]> = [
    ["a\r\nb", "a\\nb"],
    ["a\rb\nc\n\rd", "a\\nb\\nc\\n\\nd"],
    ["\r\n\r\n", "\\n\\n"],
    ["tab\there  two", "tab\there  two"],
  ];
  for (const [value, shown] of cases) assert.equal(flattenBreaks(value), shown, JSON.stringify(value));
});

test("a huge cell is drawn from its start only, never cutting a character in two", () => {
  const n = shownUnits;
  const cases: Array<[string, string]> = [
    ["a\n".repeat(3), "a\n".repeat(3)],
    ["x".repeat(n), "x".repeat(n)],
    ["x".repeat(n + 5_000_000), "x".repeat(n)],
    ["x".repeat(n - 1) + "😀tail", "x".repeat(n - 1)],
    ["x".repeat(n - 2) + "😀tail", "x".repeat(n - 2) + "😀"],
  ];
  // A source that reads whole texts, and one that reads only their beginning.
  const whole = (text: string): GridSource => ({ rows: 1, cols: 1, get: () => text, set() {} });
  const prefix = (text: string): GridSource => ({ ...whole(""), getPrefix: (_r, _c, max) => text.slice(0, max) });
  for (const [value, shown] of cases) {
    assert.equal(shownText(whole(value), 0, 0), shown, `${value.length} characters`);
    assert.equal(shownText(prefix(value), 0, 0), shown, `${value.length} characters, by prefix`);
  }
});

test("position lookup finds the first item whose far edge lies beyond the position", () => {
  const uniform = new Axis(28);
  uniform.setCount(10_000_000);
  assert.equal(uniform.indexAt(-5), 0);
  assert.equal(uniform.indexAt(27.9), 0);
  assert.equal(uniform.indexAt(28), 1);
  assert.equal(uniform.indexAt(1e12), 9_999_999);
  assert.equal(uniform.total(), 280_000_000);
  assert.equal(new Axis(28).indexAt(100), 0, "an empty axis answers 0");

  // Sizes 10, 0 (hidden), 20, skipped, 5: edges 0 10 10 30 30 35.
  const mixed = new Axis(10);
  mixed.setCount(5);
  mixed.setSize(1, 0);
  mixed.setSize(2, 20);
  mixed.setSize(4, 5);
  mixed.setSkipped(Uint32Array.of(0b01000));
  assert.deepEqual([0, 1, 2, 3, 4, 5].map((i) => mixed.start(i)), [0, 10, 10, 30, 30, 35]);
  assert.deepEqual(mixed.size(3), 10, "a skipped item keeps its own size");
  const lookups: Array<[number, number]> = [[0, 0], [9.5, 0], [10, 2], [29, 2], [30, 4], [34, 4], [35, 4], [99, 4]];
  for (const [pos, index] of lookups) assert.equal(mixed.indexAt(pos), index, `at ${pos}`);

  mixed.setCount(7);
  assert.equal(mixed.total(), 55, "new items take the default size");
  mixed.setCount(2);
  assert.equal(mixed.total(), 10);
  mixed.reset(3);
  assert.equal(mixed.total(), 30);
});

test("the scroll range is the content up to the limit and scaled beyond it", () => {
  const small = new ScrollRange();
  small.update(MAX_SCROLL_HEIGHT, 800);
  assert.equal(small.toContent(1234.5), 1234.5);
  assert.equal(small.toBar(1234.5), 1234.5);

  const rows = 10_000_000 * 28;
  const big = new ScrollRange();
  big.update(rows, 800);
  assert.equal(ScrollRange.barHeight(rows), MAX_SCROLL_HEIGHT);
  assert.equal(big.toContent(0), 0);
  assert.equal(big.toContent(MAX_SCROLL_HEIGHT - 800), rows - 800, "the bar's end shows the last row");
  const top = 140_000_000 + 28 * 3;
  const bar = Math.round(big.toBar(top));
  assert.notEqual(big.toContent(bar), top, "a rounded bar offset alone misses the row");
  big.remember(bar, top);
  assert.equal(big.toContent(bar), top, "a position set by the grid reads back exactly");
  assert.notEqual(big.toContent(bar + 3), top, "until the bar moves");
  big.update(rows + 28, 800);
  assert.notEqual(big.toContent(bar), top, "or the content changes");
});
