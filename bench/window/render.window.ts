// Runs inside the program's page, in the real window (see render_bench.cpp)
// and in Chromium (grid.bench.ts --app): the grid's scroll pattern over the
// open document, after one warm-up run. The figures are those of the best
// round, the one least disturbed by the rest of a shared machine.
import { quantile, scrollRun, STEP_Y, STEPS } from "../scroll-pattern";

interface Args {
  rounds: number;
  startRow: number;
}

export interface RenderFigures {
  p50: number;
  p95: number;
  maxNodes: number;
  width: number;
  height: number;
}

// The rows shown at the end are the file's, from far below the first: in the
// benchmark's file, column A holds the row's number.
function checkDrawn(from: number): void {
  const cells = document.querySelectorAll<HTMLElement>('.lattis [data-c="0"][data-r]');
  // Panes not in use keep their last drawing, hidden.
  const shown = [...cells].filter((e) => e.checkVisibility());
  const wrong = shown.find((e) => e.textContent !== e.dataset["r"] || Number(e.dataset["r"]) < from);
  if (shown.length === 0 || wrong) throw new Error(`column A shows ${wrong?.textContent ?? "nothing"}`);
}

export function run(a: Args): RenderFigures {
  const pattern = { steps: STEPS, stepY: STEP_Y };
  scrollRun({ startRow: 0, ...pattern });
  const best: RenderFigures = { p50: Infinity, p95: Infinity, maxNodes: 0, width: innerWidth, height: innerHeight };
  for (let round = 0; round < a.rounds; round++) {
    const { times, maxNodes } = scrollRun({ startRow: a.startRow, ...pattern });
    best.p50 = Math.min(best.p50, quantile(times, 0.5));
    best.p95 = Math.min(best.p95, quantile(times, 0.95));
    best.maxNodes = Math.max(best.maxNodes, maxNodes);
  }
  checkDrawn(a.startRow);
  return best;
}
