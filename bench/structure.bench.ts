// Deleting 100,000 selected rows of a 1,000,000-row document through the
// grid's wrapper (finding the shown rows among them, the view state's
// bookkeeping and the return of the active cell and selection into the
// document; no render) against the core's deletion of the same rows alone on
// the same document, in the same run. The view state holds what a user
// leaves behind: coloured rows, hidden rows and widths; the hidden rows inside
// the selection stay, as the grid deletes only the rows it shows.
// Prints the ratio; 1 means the bookkeeping costs nothing.
import { loadCore } from "../page/document/core";
import { CsvDocument } from "../page/document/document";
import { Axis } from "../page/grid/axis";
import { RunMap } from "../page/grid/runs";
import * as structure from "../page/grid/structure";

const ROWS = 1_000_000;
const DELETED = 100_000;
const FIRST = 400_000;
const ROUNDS = 7;

function sampleCsv(rows: number): Uint8Array {
  const parts: string[] = ["id,名前,値,メモ\r\n"];
  for (let r = 1; r < rows; r++) parts.push(`${r},項目${r % 977},${(r * 37) % 10007},"a,b"\r\n`);
  return new TextEncoder().encode(parts.join(""));
}

function seconds(work: () => void): number {
  const t0 = process.hrtime.bigint();
  work();
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// A grid's view state over the document, with a selection of the rows to delete.
function gridState(doc: CsvDocument): structure.StructuralHost {
  const rowGeom = new Axis(28);
  const colGeom = new Axis(110);
  const rowColor = new RunMap(0);
  rowGeom.setCount(doc.rows);
  colGeom.setCount(doc.cols);
  for (let r = 0; r < doc.rows; r += 5_000) rowColor.fill(r, r + 3, 1 + (r % 5));
  for (let r = 1_000; r < doc.rows; r += 50_000) rowGeom.fill(r, r + 10, 0);
  colGeom.setSize(1, 240);
  const sel = { r0: FIRST, c0: 0, r1: FIRST + DELETED - 1, c1: doc.cols - 1 };
  const host: structure.StructuralHost = {
    source: doc,
    rowGeom,
    colGeom,
    rowColor,
    opts: {},
    readOnly: false,
    structuralBusy: false,
    sel,
    active: { r: FIRST, c: 0 },
    selBounds: () => ({ ...host.sel }),
    commit: () => {},
    afterStructural: () => structure.bringInside(host),
  };
  return host;
}

await loadCore();
const doc = CsvDocument.open(sampleCsv(ROWS));
let core = Infinity;
let grid = Infinity;
const shown = structure.shownRowRuns(gridState(doc).rowGeom, FIRST, FIRST + DELETED - 1);
const gone = structure.runsLength(shown);
if (shown.length < 4 || gone >= DELETED) throw new Error("the selection holds no hidden rows");
for (let round = 0; round < ROUNDS; round++) {
  core = Math.min(core, seconds(() => doc.deleteRowRuns(shown)));
  if (doc.rows !== ROWS - gone) throw new Error("the core did not delete the rows");
  doc.undo();
  const state = gridState(doc);
  grid = Math.min(grid, seconds(() => structure.deleteRowsSel(state)));
  if (doc.rows !== ROWS - gone || state.rowGeom.count !== doc.rows) throw new Error("the rows were not deleted");
  doc.undo();
}
doc.dispose();
console.log(`ui_delete_100k_rows_vs_core: ${(grid / core).toFixed(3)}`);
