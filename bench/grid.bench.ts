// Grid rendering in Chromium: the cost of a render while scrolling must not
// grow with the document, nor with a filter that hides half of its rows at
// random (the rows the filter keeps are found by the geometry's blocks). Each render is timed with the style and layout work
// it causes (read back at once), on a 1280 × 800 viewport, in the same run for
// every document size. Paint and compositing are not part of the figure: the
// renders follow one another without a frame in between.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { launchChromium, servePage } from "../page/tests/browser";

const STEPS = 300;
const ROUNDS = 3;
// Content pixels per scroll step: two rows and a bit, with a sideways move every few steps.
const STEP_Y = 61;

interface Run {
  times: number[];
  maxNodes: number;
}

// With `filtered`, column 19 holds "a" or "b" at random and a filter keeps the "a" rows.
async function scrollRun(page: Page, rows: number, startRow: number, filtered = false): Promise<Run> {
  return page.evaluate(
    ({ rows, startRow, steps, stepY, filtered }) => {
      const h = window.lattisHarness;
      const src = h.formula(rows, 20);
      if (filtered) {
        const get = src.get.bind(src);
        src.get = (r: number, c: number) => {
          if (c !== 19) return get(r, c);
          let x = Math.imul(r ^ 0x9e3779b9, 0x85ebca6b);
          x = Math.imul(x ^ (x >>> 13), 0xc2b2ae35);
          return (x ^ (x >>> 16)) & 1 ? "a" : "b";
        };
      }
      const g = h.mount(src, { freezeRows: 1 });
      if (filtered) g.setColFilter(19, { op: "equals", value: "a" });
      const times: number[] = [];
      let maxNodes = 0;
      for (let i = 0; i < steps; i++) {
        g.setBodyScrollTop(startRow * 28 + i * stepY);
        g.scroll.scrollLeft = (i % 8) * 45;
        const t0 = performance.now();
        g.render();
        void g.root.offsetHeight;
        times.push(performance.now() - t0);
        maxNodes = Math.max(maxNodes, g.root.querySelectorAll("*").length + 1);
      }
      return { times, maxNodes };
    },
    { rows, startRow, steps: STEPS, stepY: STEP_Y, filtered },
  );
}

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] as number;
}

const server = await servePage(join(process.cwd(), "build/harness"));
const chrome = await launchChromium();
try {
  const page = await chrome.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${server.url}grid.harness.html`);
  await page.waitForFunction(() => window.lattisHarness !== undefined);
  // Warm up the code paths once before measuring.
  await scrollRun(page, 1000, 0);

  const small: Run[] = [];
  const huge: Run[] = [];
  const million: Run[] = [];
  const hugeFiltered: Run[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    small.push(await scrollRun(page, 1000, 0));
    huge.push(await scrollRun(page, 10_000_000, 5_000_000));
    million.push(await scrollRun(page, 1_000_000, 400_000));
    // About five million rows stay: the middle of what is shown.
    hugeFiltered.push(await scrollRun(page, 10_000_000, 2_500_000, true));
  }
  const all = (runs: Run[]) => runs.flatMap((r) => r.times);
  const nodes = (runs: Run[]) => Math.max(...runs.map((r) => r.maxNodes));
  const ratio = quantile(all(huge), 0.5) / quantile(all(small), 0.5);
  console.log(`render_10m_vs_1k: ${ratio.toFixed(3)}`);
  console.log(`render_p95_ms: ${quantile(all(million), 0.95).toFixed(2)}`);
  console.log(`dom_nodes_10m_vs_1k: ${(nodes(huge) / nodes(small)).toFixed(3)}`);
  console.log(`render_filtered_10m_vs_1k: ${(quantile(all(hugeFiltered), 0.5) / quantile(all(small), 0.5)).toFixed(3)}`);
  console.log(`render_filtered_p95_ms: ${quantile(all(hugeFiltered), 0.95).toFixed(2)}`);
} finally {
  await chrome.close();
  await server.close();
}
