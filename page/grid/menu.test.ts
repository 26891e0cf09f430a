import { test } from "node:test";
import assert from "node:assert/strict";
import { menuItems, type MenuActions, type MenuContext } from "./menu";

// Actions that record each call as a text.
function recorder(calls: string[], offers: "all" | "none"): MenuActions {
  const rec = (name: string) => (...args: unknown[]) => void calls.push(`${name}(${args.join(",")})`);
  const base: MenuActions = {
    undo: rec("undo"),
    redo: rec("redo"),
    hideRowsSel: rec("hideRowsSel"),
    unhideRowsSel: rec("unhideRowsSel"),
    setRowColorsSel: rec("setRowColorsSel"),
    hideColsSel: rec("hideColsSel"),
    unhideColsSel: rec("unhideColsSel"),
    copy: rec("copy"),
    paste: rec("paste"),
    openFilterDialog: rec("openFilterDialog"),
    clearFilters: rec("clearFilters"),
  };
  if (offers === "none") return base;
  return {
    ...base,
    insertRowsAt: rec("insertRowsAt"),
    deleteRowsSel: rec("deleteRowsSel"),
    insertColsAt: rec("insertColsAt"),
    deleteColsSel: rec("deleteColsSel"),
    sortBy: rec("sortBy"),
    moveColsSel: rec("moveColsSel"),
    dedupe: (keys: number[]) => void calls.push(`dedupe([${keys.join(",")}])`),
    columnStats: (cols: number[]) => void calls.push(`columnStats([${cols.join(",")}])`),
  };
}

interface Case {
  name: string;
  ctx: Partial<MenuContext> & Pick<MenuContext, "target">;
  offers?: "all" | "none";
  labels: string[];
  // The calls made by choosing every command in order (swatch: 3).
  calls?: string[];
}

const cases: Case[] = [
  {
    name: "a cell in the middle, undo possible",
    ctx: { target: "cell", r0: 4, r1: 4, c0: 1, c1: 1, canUndo: true },
    labels: ["コピー", "切り取り", "貼り付け", "sep", "上に行を挿入", "下に行を挿入", "末尾に行を追加", "行を削除", "列を左へ移動", "列を右へ移動",
      "左に列を挿入", "末尾に列を追加", "列を削除", "sep", "元に戻す"],
    calls: ["copy(false)", "copy(true)", "paste()", "insertRowsAt(4,1)", "insertRowsAt(5,1)", "insertRowsAt(10,1)", "deleteRowsSel()", "moveColsSel(-1)",
      "moveColsSel(1)", "insertColsAt(1,1)", "insertColsAt(4,1)", "deleteColsSel()", "undo()"],
  },
  { name: "a cell, read-only", ctx: { target: "cell", readOnly: true, canUndo: true, canRedo: true }, labels: ["コピー", "sep", "sep"] },
  {
    name: "a cell of a source without structural edits",
    ctx: { target: "cell", canRedo: true },
    offers: "none",
    labels: ["コピー", "切り取り", "貼り付け", "sep", "sep", "やり直し"],
  },
  {
    name: "rows 3 to 5 by their numbers",
    ctx: { target: "row", r0: 2, r1: 4, c0: 0, c1: 3, canRedo: true },
    labels: ["コピー", "切り取り", "貼り付け", "sep", "上に行を挿入（3行）", "下に行を挿入（3行）", "末尾に行を追加", "行を削除（3行）", "行を隠す", "行を再表示",
      "swatch", "重複行を削除…", "sep", "やり直し"],
    calls: ["copy(false)", "copy(true)", "paste()", "insertRowsAt(2,3)", "insertRowsAt(5,3)", "insertRowsAt(10,1)", "deleteRowsSel()", "hideRowsSel()",
      "unhideRowsSel()", "setRowColorsSel(3)", "dedupe([])", "redo()"],
  },
  {
    name: "a row number, read-only",
    ctx: { target: "row", readOnly: true },
    labels: ["コピー", "sep", "行を隠す", "行を再表示", "swatch", "sep"],
  },
  {
    name: "columns B to D, the last three, by their letters",
    ctx: { target: "col", r0: 0, r1: 9, c0: 1, c1: 3 },
    labels: ["昇順でソート", "降順でソート", "数値として昇順", "数値として降順", "sep", "この列でフィルタ…", "列を隠す", "列を再表示",
      "列の統計…（3列）", "重複行を削除…（3列）", "列を左へ移動（3列）", "左に列を挿入（3列）", "末尾に列を追加", "列を削除（3列）", "sep"],
    calls: ["sortBy(1,false,false)", "sortBy(1,true,false)", "sortBy(1,false,true)", "sortBy(1,true,true)", "openFilterDialog(1)",
      "hideColsSel()", "unhideColsSel()", "columnStats([1,2,3])", "dedupe([1,2,3])", "moveColsSel(-1)", "insertColsAt(1,3)", "insertColsAt(4,1)", "deleteColsSel()"],
  },
  {
    name: "column A with a filter condition",
    ctx: { target: "col", c0: 0, c1: 0, filtered: (c) => c === 0, anyFilter: true },
    labels: ["昇順でソート", "降順でソート", "数値として昇順", "数値として降順", "sep", "この列でフィルタ…（設定中）", "列を隠す", "列を再表示",
      "フィルタ解除（全列）", "列の統計…", "重複行を削除…", "列を右へ移動", "左に列を挿入", "末尾に列を追加", "列を削除", "sep"],
  },
  {
    name: "a column letter, read-only, another column filtered",
    ctx: { target: "col", readOnly: true, c0: 2, c1: 2, filtered: (c) => c === 0, anyFilter: true },
    labels: ["この列でフィルタ…", "列を隠す", "列を再表示", "フィルタ解除（全列）", "列の統計…", "sep"],
  },
];

test("the context menu offers the entries of its place, selection and source", () => {
  for (const c of cases) {
    const ctx: MenuContext = {
      readOnly: false, rows: 10, cols: 4, r0: 0, r1: 0, c0: 0, c1: 0, canUndo: false, canRedo: false,
      filtered: () => false, anyFilter: false, ...c.ctx,
    };
    const calls: string[] = [];
    const items = menuItems(ctx, recorder(calls, c.offers ?? "all"));
    const labels = items.map((i) => (i === "sep" ? "sep" : "swatch" in i ? "swatch" : i.label));
    assert.deepEqual(labels, c.labels, c.name);
    if (!c.calls) continue;
    for (const i of items) {
      if (i === "sep") continue;
      if ("swatch" in i) i.swatch(3);
      else i.fn();
    }
    assert.deepEqual(calls, c.calls, c.name);
  }
});

test("entries whose operation the grid lacks are left out, not disabled", () => {
  const ctx: MenuContext = {
    target: "col", readOnly: false, rows: 3, cols: 3, r0: 0, r1: 2, c0: 1, c1: 1, canUndo: false, canRedo: false,
    filtered: () => false, anyFilter: true,
  };
  const bare = recorder([], "none");
  delete bare.openFilterDialog;
  delete bare.clearFilters;
  const labels = menuItems(ctx, bare).map((i) => (i === "sep" ? "sep" : "swatch" in i ? "swatch" : i.label));
  assert.deepEqual(labels, ["列を隠す", "列を再表示", "sep"]);
});
