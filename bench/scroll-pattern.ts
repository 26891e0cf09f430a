// The grid render benchmarks' scroll pattern, the same in Chromium and in the
// real window: from a start row, steps of two rows and a bit down with a
// sideways move every few steps, each render timed with the style and layout
// work it causes (read back at once). Paint and compositing are not part of
// the figure: the renders follow one another without a frame in between.

// Renders per run, and content pixels per step down: two rows and a bit.
export const STEPS = 300;
export const STEP_Y = 61;

export interface ScrollArgs {
  startRow: number;
  steps: number;
  // Content pixels per step down.
  stepY: number;
}

export interface ScrollRun {
  times: number[];
  maxNodes: number;
}

// Runs in the page, on the harness's grid or else the program's own. Playwright
// sends it to the page as source text, so it refers to nothing outside itself.
export function scrollRun({ startRow, steps, stepY }: ScrollArgs): ScrollRun {
  const g = window.lattisHarness?.grid ?? window.quorvantileGrid;
  const rowHeight = g.rowHeightOf(startRow);
  const times: number[] = [];
  let maxNodes = 0;
  for (let i = 0; i < steps; i++) {
    g.setBodyScrollTop(startRow * rowHeight + i * stepY);
    g.scroll.scrollLeft = (i % 8) * 45;
    const t0 = performance.now();
    g.render();
    void g.root.offsetHeight;
    times.push(performance.now() - t0);
    maxNodes = Math.max(maxNodes, g.root.querySelectorAll("*").length + 1);
  }
  return { times, maxNodes };
}

export function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] as number;
}
