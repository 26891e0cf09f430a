// Fill down (Ctrl+D): the top cell of each selected column copied into the
// selection's cells below it, shown cells only (rows hidden by hand or by a
// filter, and hidden columns, keep their texts). One history step.
import { LARGE_BLOCK, visibleRuns } from "./clipboard";
import { mayReplaceBlock } from "./edit-guard";
import type { Axis } from "./axis";
import type { GridSource } from "./source";

export interface FillHost {
  readonly source: GridSource;
  readonly readOnly: boolean;
  readonly rowGeom: Axis;
  readonly colGeom: Axis;
  selBounds(): { r0: number; c0: number; r1: number; c1: number };
  setCell(r: number, c: number, text: string): void;
  cellsChanged(r0?: number, r1?: number): void;
  commit(): void;
  render(): void;
  readonly opts: { onBusy?(what: string | null): Promise<void> };
}

export const fillBusy = "下へコピーしています…";

export async function fillDown(g: FillHost): Promise<void> {
  if (g.readOnly) return;
  g.commit();
  const src = g.source;
  const b = g.selBounds();
  const r1 = Math.min(b.r1, src.rows - 1);
  const c1 = Math.min(b.c1, src.cols - 1);
  if (r1 <= b.r0 || c1 < b.c0) return;
  const rows = visibleRuns(b.r0, r1, (r) => g.rowGeom.room(r));
  const cols = visibleRuns(b.c0, c1, (c) => g.colGeom.size(c));
  let shown = 0;
  for (let i = 0; i < rows.length; i += 2) shown += rows[i + 1]! - rows[i]!;
  if (shown < 2 || cols.length === 0) return;
  let width = 0;
  for (let j = 0; j < cols.length; j += 2) width += cols[j + 1]! - cols[j]!;
  // The cells below the top row are written over.
  const below = Uint32Array.from(rows);
  below[0] = below[0]! + 1;
  if (!mayReplaceBlock(src, below, cols)) return;
  const busy = shown * width > LARGE_BLOCK ? g.opts.onBusy : undefined;
  if (busy) await busy(fillBusy);
  try {
    fillShown(g, rows, cols, r1);
  } finally {
    if (busy) await busy(null);
  }
  g.render();
}

function fillShown(g: FillHost, rows: Uint32Array, cols: Uint32Array, r1: number): void {
  const src = g.source;
  if (src.fill) {
    if (src.fill.down(rows, cols) > 0) g.cellsChanged(rows[0], r1);
  } else {
    const write = () => {
      const top = rows[0]!;
      for (let j = 0; j < cols.length; j += 2)
        for (let c = cols[j]!; c < cols[j + 1]!; c++) {
          const text = src.get(top, c);
          for (let i = 0; i < rows.length; i += 2)
            for (let r = Math.max(rows[i]!, top + 1); r < rows[i + 1]!; r++) g.setCell(r, c, text);
        }
    };
    if (src.transact) src.transact(write);
    else write();
  }
}
