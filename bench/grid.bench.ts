// Grid rendering in Chromium: the cost of a render while scrolling must not
// grow with the document, nor with a filter that hides half of its rows at
// random (the rows the filter keeps are found by the geometry's blocks). Each
// render is timed with the style and layout work it causes (see
// scroll-pattern.ts), on a 1280 × 800 viewport, in the same run for every
// document size.
//
// With `--app FILE ARGS` it instead opens FILE in the program's own page
// through the page's file chooser, on a viewport of ARGS' width and height,
// runs the real window's render script there with ARGS and prints its figures
// as JSON: the Chromium half of the real window's render benchmark
// (render_bench.cpp).
import { join } from "node:path";
import type { Page } from "playwright-core";
import { launchChromium, servePage } from "../page/tests/browser";
import { quantile, scrollRun, STEP_Y, STEPS, type ScrollRun } from "./scroll-pattern";

const ROUNDS = 3;

// With `filtered`, column 19 holds "a" or "b" at random and a filter keeps the "a" rows.
async function mount(page: Page, rows: number, filtered: boolean): Promise<void> {
  await page.evaluate(
    ({ rows, filtered }) => {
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
    },
    { rows, filtered },
  );
}

async function scrollOver(page: Page, rows: number, startRow: number, filtered = false): Promise<ScrollRun> {
  await mount(page, rows, filtered);
  return page.evaluate(scrollRun, { startRow, steps: STEPS, stepY: STEP_Y });
}

async function harnessFigures(): Promise<void> {
  const server = await servePage(join(process.cwd(), "build/harness"));
  const chrome = await launchChromium();
  try {
    const page = await chrome.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${server.url}grid.harness.html`);
    await page.waitForFunction(() => window.lattisHarness !== undefined);
    // Warm up the code paths once before measuring.
    await scrollOver(page, 1000, 0);

    const small: ScrollRun[] = [];
    const huge: ScrollRun[] = [];
    const million: ScrollRun[] = [];
    const hugeFiltered: ScrollRun[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      small.push(await scrollOver(page, 1000, 0));
      huge.push(await scrollOver(page, 10_000_000, 5_000_000));
      million.push(await scrollOver(page, 1_000_000, 400_000));
      // About five million rows stay: the middle of what is shown.
      hugeFiltered.push(await scrollOver(page, 10_000_000, 2_500_000, true));
    }
    const all = (runs: ScrollRun[]) => runs.flatMap((r) => r.times);
    const nodes = (runs: ScrollRun[]) => Math.max(...runs.map((r) => r.maxNodes));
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
}

interface AppArgs {
  width: number;
  height: number;
  rounds: number;
  startRow: number;
}

async function appFigures(file: string, args: AppArgs): Promise<void> {
  const server = await servePage(join(process.cwd(), "build/page"));
  const chrome = await launchChromium();
  try {
    const page = await chrome.context.newPage();
    page.on("dialog", (d) => void d.dismiss());
    await page.setViewportSize({ width: args.width, height: args.height });
    await page.goto(server.url);
    await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
    await page.setInputFiles("#fileinput", file);
    const name = file.slice(file.lastIndexOf("/") + 1);
    await page.waitForFunction((title) => document.title === title, `${name} — Quorvantile`, {
      timeout: 900_000,
      polling: 500,
    });
    await page.addScriptTag({ path: join(process.cwd(), "build/window/bench/window/render.window.js") });
    console.log(JSON.stringify(await page.evaluate((a) => qvWindowScript.run(a), args)));
  } finally {
    await chrome.close();
    await server.close();
  }
}

declare const qvWindowScript: typeof import("./window/render.window");

const [mode, file, args] = process.argv.slice(2);
if (mode === "--app" && file && args) await appFigures(file, JSON.parse(args) as AppArgs);
else await harnessFigures();
