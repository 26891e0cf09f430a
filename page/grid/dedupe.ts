// 「重複行を削除…」: the rows whose values (every column, or the selected
// columns as the key) equal an earlier row's are removed, the first of each
// kept, after a question that says how many go. The header rows are never
// compared nor removed; rows hidden by a filter or by hand are removed like
// any other, as the rows menu's delete removes them. One history step.
import { BUSY_ROWS, run, deleteRowList, type StructuralHost } from "./structure";

export interface DedupeHost extends StructuralHost {
  readonly freezeN: number;
}

export const dedupeTexts = {
  none: "重複している行はありません。",
  ask: (n: number) => `重複している ${n.toLocaleString("ja-JP")} 行を削除します（各組の最初の行は残ります）。よろしいですか？`,
  busy: "重複行を削除しています…",
  listing: "重複行を調べています…",
};

// keys: the key columns; empty for every column.
export async function dedupeRows(g: DedupeHost, keys: readonly number[]): Promise<void> {
  const src = g.source;
  if (g.readOnly || g.structuralBusy || !src.dedupe) return;
  g.commit();
  // On a large source the page's busy note shows while the rows are compared.
  const busy = src.rows >= BUSY_ROWS ? g.opts.onBusy : undefined;
  let rows: Uint32Array;
  if (busy) await busy(dedupeTexts.listing);
  try {
    rows = src.dedupe.list(keys, Math.min(g.freezeN, src.rows));
  } finally {
    if (busy) await busy(null);
  }
  if (src !== g.source) return;
  if (rows.length === 0) {
    window.alert(dedupeTexts.none);
    return;
  }
  if (!window.confirm(dedupeTexts.ask(rows.length))) return;
  run(g, dedupeTexts.busy, () => deleteRowList(g, rows));
}
