// The core's filter evaluation against the grid's plain loop over get (the
// platform's toLowerCase): the same rows on random documents with edited
// cells and text whose lower case needs more than ASCII.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rejectedRows, type ColumnFilter } from "../grid/filter";
import { seeded } from "../tests/seeded";
import { loadCore } from "./core";
import { CsvDocument } from "./document";

test("the core rejects exactly the rows the plain loop over get rejects", async () => {
  await loadCore();
  const rand = seeded(5);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(rand() * items.length)] as T;
  const words = ["a", "B", "ab", "ÀB", "ΟΔΟΣ", "Σ.", "İ", "i̇", "\u212A", "k", "ß", "ẞ", "東京", "ｶﾅ", "𐐀", "\"q\"\"Q\"", ""];
  const values = ["", "a", "ab", "σ", "ς", "i", "i̇", "k", "ß", "東", "q\"q", "𐐨", "ab "];
  const ops = ["contains", "equals", "empty", "nonempty", "other"];
  for (let round = 0; round < 60; round++) {
    const rows = Array.from({ length: 1 + Math.floor(rand() * 90) }, () =>
      Array.from({ length: 1 + Math.floor(rand() * 4) }, () => pick(words) + (rand() < 0.5 ? pick(words) : "")).join(","),
    );
    const doc = CsvDocument.open(new TextEncoder().encode(rows.join("\r\n")), "t.csv");
    try {
      for (let e = Math.floor(rand() * 6); e > 0; e--) {
        doc.set(Math.floor(rand() * doc.rows), Math.floor(rand() * doc.cols), pick(values) + pick(words));
      }
      const filters = new Map<number, ColumnFilter>();
      for (let k = 1 + Math.floor(rand() * 3); k > 0; k--) filters.set(Math.floor(rand() * 5), { op: pick(ops), value: pick(values) });
      const headerRows = Math.floor(rand() * 3);
      const plain = { rows: doc.rows, cols: doc.cols, get: (r: number, c: number) => doc.get(r, c), set() {} };
      const want = rejectedRows(plain, filters, headerRows);
      const got = rejectedRows(doc, filters, headerRows);
      assert.deepEqual(got, want, `round ${round}: ${JSON.stringify([...filters])}\n${rows.join("\n")}`);
    } finally {
      doc.dispose();
    }
  }
});

// The conditions beyond the four: the core and the page's fallback for
// sources without filterRows agree on texts both read alike.
test("notcontains, patterns, numbers, ranges and value lists through the core", async () => {
  await loadCore();
  const column = ["120", '"80"', "450", "", "300円", "120", "不明", " 2.5e1x", "-3"];
  const doc = CsvDocument.open(new TextEncoder().encode(["h", ...column].join("\r\n") + "\r\n"), "t.csv");
  const kept = (f: ColumnFilter, source: Parameters<typeof rejectedRows>[0] = doc) => {
    const bits = rejectedRows(source, new Map([[0, f]]), 1)!;
    const out: number[] = [];
    for (let r = 1; r < doc.rows; r++) if (!((bits[r >>> 5]! >>> (r & 31)) & 1)) out.push(r);
    return out;
  };
  const plain = { rows: doc.rows, cols: doc.cols, get: (r: number, c: number) => doc.get(r, c), set() {} };
  const cases: Array<[ColumnFilter, number[]]> = [
    [{ op: "notcontains", value: "0" }, [4, 7, 8, 9]],
    [{ op: "regex", value: "^\\d+$" }, [1, 2, 3, 6]],
    [{ op: "gt", value: "100" }, [1, 3, 5, 6]],
    [{ op: "ge", value: "120" }, [1, 3, 5, 6]],
    [{ op: "lt", value: "25" }, [9]],
    [{ op: "le", value: "25" }, [8, 9]],
    [{ op: "range", value: "25", value2: "120" }, [1, 2, 6, 8]],
    [{ op: "values", value: "", values: ["80", "不明", ""] }, [2, 4, 7]],
  ];
  for (const [f, want] of cases) {
    assert.deepEqual(kept(f), want, JSON.stringify(f));
    assert.deepEqual(kept(f, plain), want, `plain ${JSON.stringify(f)}`);
  }
  doc.dispose();
});
