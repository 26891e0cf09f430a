import { test } from "node:test";
import assert from "node:assert/strict";
import { loadRecent, recentKey, withRecent, type RecentEntry } from "./recent";
import { shortcutFor } from "./shortcuts";

const storage = (value: string | null) => ({ getItem: (key: string) => (key === recentKey ? value : null) }) as Storage;

test("the stored list: unreadable values count as empty, malformed entries are left out", () => {
  const good = [{ path: "/d/a.csv", name: "a.csv" }];
  const cases: Array<[string | null, RecentEntry[]]> = [
    [null, []],
    ["mark-123", []],
    ["{\"path\":\"/a\"}", []],
    ["[1, null, {\"path\": 2, \"name\": \"x\"}, {\"path\":\"/d/a.csv\",\"name\":\"a.csv\"}]", good],
    [JSON.stringify(good), good],
  ];
  for (const [value, want] of cases) assert.deepEqual(loadRecent(storage(value)), want, String(value));
});

test("an entry goes to the top once, the list keeps ten, and paths are exact texts", () => {
  let list: RecentEntry[] = [];
  for (const p of ["/d/a.csv", "/d/b.csv", "/d/a.csv", "/d/a.csv"]) list = withRecent(list, p);
  assert.deepEqual(list, [{ path: "/d/a.csv", name: "a.csv" }, { path: "/d/b.csv", name: "b.csv" }]);

  list = [];
  for (let i = 1; i <= 11; i++) list = withRecent(list, `C:\\data\\f${i}.csv`);
  assert.equal(list.length, 10);
  assert.deepEqual([list[0], list[9]!.path], [{ path: "C:\\data\\f11.csv", name: "f11.csv" }, "C:\\data\\f2.csv"]);

  assert.equal(withRecent(withRecent([], "/d/A.csv"), "/d/a.csv").length, 2);
});

test("the desktop shortcuts", () => {
  const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey" | "altKey", boolean>> = {}) =>
    shortcutFor({ key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
  const cases: Array<[ReturnType<typeof shortcutFor>, ReturnType<typeof shortcutFor>]> = [
    [key("s", { ctrlKey: true }), "save"],
    [key("S", { ctrlKey: true, shiftKey: true }), "saveAs"],
    [key("o", { metaKey: true }), "open"],
    [key("n", { ctrlKey: true }), "new"],
    [key("s"), null],
    [key("s", { ctrlKey: true, altKey: true }), null],
    [key("N", { ctrlKey: true, shiftKey: true }), null],
    [key("z", { ctrlKey: true }), null],
  ];
  cases.forEach(([got, want], i) => assert.equal(got, want, `case ${i}`));
});
