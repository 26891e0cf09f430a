// Where hidden rows and columns lie: the header item after a run of hidden
// items is marked at its leading edge (and the last shown one at its
// trailing edge when the run ends the axis), and a press on that edge shows
// the run again. Rows left out by a filter are not hidden: they are neither
// marked nor shown by a press.
import type { Axis } from "./axis";
import type { RunMap } from "./runs";

// The leading or trailing edge of a header item that takes a press for the
// run beside it, in px.
const EDGE = 6;

// Whether any item of a .. b is hidden (size 0).
export function hiddenIn(sizes: RunMap, a: number, b: number): boolean {
  for (let k = sizes.after(a); k < sizes.runs; k++) {
    const run = sizes.run(k);
    if (run.lo > b) return false;
    if (run.val === 0) return true;
  }
  return false;
}

// The items between shown item i and the shown one before it (or the first
// item), when one of them is hidden.
export function runBefore(axis: Axis, i: number): [number, number] | null {
  if (axis.sizes.runs === 0) return null;
  const a = axis.nextShown(i - 1, -1) + 1;
  return a <= i - 1 && hiddenIn(axis.sizes, a, i - 1) ? [a, i - 1] : null;
}

// The items after shown item i up to the end, when none of them is shown and
// one is hidden.
export function runAfter(axis: Axis, i: number): [number, number] | null {
  if (axis.sizes.runs === 0 || i + 1 >= axis.count || axis.nextShown(i + 1, 1) < axis.count) return null;
  return hiddenIn(axis.sizes, i + 1, axis.count - 1) ? [i + 1, axis.count - 1] : null;
}

// The classes of header item i marking the hidden runs beside it.
export function hiddenMarks(axis: Axis, i: number): string {
  if (axis.sizes.runs === 0) return "";
  return (runBefore(axis, i) ? " hid-before" : "") + (runAfter(axis, i) ? " hid-after" : "");
}

// The run a press on a header item's marked edge shows, or null. `item` is
// the header element pressed, i its index along `axis`, `along` the
// direction of the axis on screen.
export function runAtPress(axis: Axis, item: HTMLElement, i: number, e: MouseEvent, along: "x" | "y"): [number, number] | null {
  const box = item.getBoundingClientRect();
  const at = along === "x" ? e.clientX - box.left : e.clientY - box.top;
  const length = along === "x" ? box.width : box.height;
  if (at < EDGE && item.classList.contains("hid-before")) return runBefore(axis, i);
  if (at > length - EDGE && item.classList.contains("hid-after")) return runAfter(axis, i);
  return null;
}

// Whether no item of a non-empty axis is shown and some are hidden.
export function allHidden(axis: Axis): boolean {
  return axis.count > 0 && axis.sizes.runs > 0 && axis.nextShown(0, 1) >= axis.count && hiddenIn(axis.sizes, 0, axis.count - 1);
}

// Whether any item is hidden.
export function anyHidden(axis: Axis): boolean {
  return axis.count > 0 && hiddenIn(axis.sizes, 0, axis.count - 1);
}

// Every hidden row and column shown again.
export function showAllHidden(g: { readonly rowGeom: Axis; readonly colGeom: Axis; commit(): void; applyFreeze(): void }): void {
  g.commit();
  g.rowGeom.unhide(0, g.rowGeom.count - 1);
  g.colGeom.unhide(0, g.colGeom.count - 1);
  g.applyFreeze();
}

const SHOW_ALL_TITLE = "クリックで隠した行と列をすべて再表示";

// The corner is marked, and takes a press, while every row or every column
// is hidden: there is then no header item left to press or right-click.
export function markCorner(corner: HTMLElement, rows: Axis, cols: Axis): void {
  const marked = allHidden(rows) || allHidden(cols);
  if (corner.classList.contains("hid-all") === marked) return;
  corner.classList.toggle("hid-all", marked);
  corner.title = marked ? SHOW_ALL_TITLE : "";
}
