// 「列の統計…」: a panel with the figures of the selected columns: rows,
// empty cells, distinct values, the most frequent values with a bar each,
// and for values that read as numbers (the numeric sort's reading) count,
// minimum, maximum, sum, mean and a histogram. The source gathers them in
// its core in one pass, made in pieces so that a big file shows a progress
// bar and can be stopped.
import { columnLabel } from "./labels";
import type { ColumnSummary, GridSource } from "./source";

export interface StatsHost {
  readonly root: HTMLElement;
  readonly source: GridSource;
  readonly freezeN: number;
  focus(): void;
}

// Rows per piece, and how many values and bins the panel shows.
const PIECE = 250_000;
const TOP = 10;
const BINS = 20;

export const statsTexts = {
  title: (col: string) => `列 ${col} の統計`,
  rows: "行数",
  empty: "空のセル",
  distinct: "異なる値",
  top: "多い値",
  numbers: "数値",
  min: "最小",
  max: "最大",
  sum: "合計",
  mean: "平均",
  histogram: "分布",
  gathering: "集計しています…",
  stop: "中止",
  stopped: "中止しました",
  close: "閉じる",
  emptyText: "（空）",
};

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

const integer = (n: number) => n.toLocaleString("ja-JP");
const number = (n: number) =>
  Number.isFinite(n) ? n.toLocaleString("ja-JP", { maximumFractionDigits: 6 }) : n > 0 ? "∞" : "−∞";

// The figures of a source without the bulk call, read with get.
function summaryByGet(src: GridSource, col: number, from: number): ColumnSummary {
  const seen = new Map<string, number>();
  let empty = 0;
  for (let r = from; r < src.rows; r++) {
    const t = src.get(r, col);
    if (t === "") empty++;
    seen.set(t, (seen.get(t) ?? 0) + 1);
  }
  const top = [...seen].sort((a, b) => b[1] - a[1]).slice(0, TOP);
  const nums: Array<[number, number]> = [];
  for (const [t, k] of seen) {
    const m = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.exec(t);
    if (m) nums.push([Number(m[0]), k]);
  }
  const count = nums.reduce((a, [, k]) => a + k, 0);
  const sum = nums.reduce((a, [v, k]) => a + v * k, 0);
  const min = Math.min(...nums.map(([v]) => v));
  const max = Math.max(...nums.map(([v]) => v));
  const bins = count === 0 ? 0 : min === max ? 1 : BINS;
  const histogram = new Array<number>(bins).fill(0);
  for (const [v, k] of nums) histogram[Math.min(bins - 1, Math.floor(((v - min) / (max - min || 1)) * bins))]! += k;
  return {
    rows: Math.max(0, src.rows - from), empty, distinct: seen.size,
    topTexts: top.map((e) => e[0]), topCounts: top.map((e) => e[1]),
    numbers: count, min: count ? min : 0, max: count ? max : 0, sum, mean: count ? sum / count : 0, histogram,
  };
}

export class StatsPanel {
  readonly el = el("div", "lattis-statspanel");
  private readonly body = el("div", "sp-body");
  private readonly progress = el("progress", "sp-progress");
  private readonly stopBtn = el("button", "sp-stop", statsTexts.stop);
  private readonly closeBtn = el("button", "sp-close", "×");
  private run = 0;

  constructor(private readonly host: StatsHost) {
    this.el.hidden = true;
    this.el.setAttribute("role", "dialog");
    this.el.setAttribute("aria-label", "列の統計");
    const close = this.closeBtn;
    close.title = statsTexts.close;
    close.type = "button";
    this.stopBtn.type = "button";
    close.addEventListener("click", () => this.close());
    this.stopBtn.addEventListener("click", () => this.stop());
    const bar = el("div", "sp-bar");
    bar.append(this.progress, this.stopBtn);
    this.el.append(close, this.body, bar);
    this.el.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Escape") {
        e.preventDefault();
        this.close();
      }
    });
    host.root.append(this.el);
  }

  get isOpen(): boolean {
    return !this.el.hidden;
  }

  close(): void {
    this.run++;
    this.el.hidden = true;
    this.host.focus();
  }

  private stop(): void {
    this.run++;
    this.stopBtn.hidden = true;
    this.progress.hidden = true;
    this.body.append(el("p", "sp-note", statsTexts.stopped));
    this.closeBtn.focus({ preventScroll: true });
  }

  // Gathers and shows the figures of the columns, one after the other.
  async open(cols: readonly number[]): Promise<void> {
    const run = ++this.run;
    const src = this.host.source;
    const from = Math.min(this.host.freezeN, src.rows);
    this.body.replaceChildren();
    this.el.hidden = false;
    this.stopBtn.hidden = false;
    this.progress.hidden = false;
    this.progress.value = 0;
    this.progress.max = Math.max(1, (src.rows - from) * cols.length);
    this.stopBtn.focus({ preventScroll: true });
    let done = 0;
    for (const col of cols) {
      let summary: ColumnSummary;
      if (src.stats) {
        const gathering = src.stats.begin(col);
        try {
          for (let r = from; r < src.rows; r += PIECE) {
            gathering.add(r, Math.min(src.rows, r + PIECE));
            done += Math.min(PIECE, src.rows - r);
            this.progress.value = done;
            // Lets the bar paint and a press on 中止 through.
            await new Promise((resolve) => setTimeout(resolve, 0));
            if (run !== this.run || src !== this.host.source) return;
          }
          summary = gathering.summary(TOP, BINS);
        } finally {
          gathering.close();
        }
      } else {
        summary = summaryByGet(src, col, from);
        done += src.rows - from;
      }
      if (run !== this.run) return;
      this.body.append(this.section(col, summary));
    }
    this.stopBtn.hidden = true;
    this.progress.hidden = true;
    this.closeBtn.focus({ preventScroll: true });
  }

  private section(col: number, s: ColumnSummary): HTMLElement {
    const sec = el("section", "sp-col");
    sec.dataset.c = String(col);
    sec.append(el("h3", "sp-title", statsTexts.title(columnLabel(col))));
    const figures = el("dl", "sp-figures");
    const add = (name: string, value: string, key: string) => {
      const dt = el("dt", "", name);
      const dd = el("dd", `sp-${key}`, value);
      figures.append(dt, dd);
    };
    add(statsTexts.rows, integer(s.rows), "rows");
    add(statsTexts.empty, integer(s.empty), "empty");
    add(statsTexts.distinct, integer(s.distinct), "distinct");
    if (s.numbers > 0) {
      add(statsTexts.numbers, integer(s.numbers), "numbers");
      add(statsTexts.min, number(s.min), "min");
      add(statsTexts.max, number(s.max), "max");
      add(statsTexts.sum, number(s.sum), "sum");
      add(statsTexts.mean, number(s.mean), "mean");
    }
    sec.append(figures);
    if (s.topTexts.length > 0) {
      sec.append(el("h4", "sp-sub", statsTexts.top));
      const list = el("ol", "sp-top");
      const most = s.topCounts[0] ?? 1;
      s.topTexts.forEach((text, i) => {
        const count = s.topCounts[i] ?? 0;
        const li = el("li", "sp-value");
        const bar = el("span", "sp-valuebar");
        bar.style.width = `${Math.max(2, Math.round((count / most) * 100))}%`;
        li.append(el("span", "sp-text", text === "" ? statsTexts.emptyText : text), el("span", "sp-count", integer(count)), bar);
        list.append(li);
      });
      sec.append(list);
    }
    if (s.histogram.length > 0) {
      sec.append(el("h4", "sp-sub", statsTexts.histogram));
      sec.append(histogram(s));
    }
    return sec;
  }
}

// The histogram as bars in an SVG picture, the range written below it.
function histogram(s: ColumnSummary): HTMLElement {
  const wrap = el("figure", "sp-hist");
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  const w = 240;
  const h = 64;
  svg.setAttribute("viewBox", `0 0 ${w} ${h}`);
  svg.setAttribute("width", String(w));
  svg.setAttribute("height", String(h));
  svg.setAttribute("role", "img");
  const top = Math.max(1, ...s.histogram);
  const bw = w / s.histogram.length;
  s.histogram.forEach((k, i) => {
    const bh = k === 0 ? 0 : Math.max(1, Math.round((k / top) * (h - 2)));
    const rect = document.createElementNS(ns, "rect");
    rect.setAttribute("x", String(i * bw + 1));
    rect.setAttribute("y", String(h - bh));
    rect.setAttribute("width", String(Math.max(1, bw - 2)));
    rect.setAttribute("height", String(bh));
    rect.setAttribute("class", "sp-bin");
    const title = document.createElementNS(ns, "title");
    title.textContent = integer(k);
    rect.append(title);
    svg.append(rect);
  });
  svg.setAttribute("aria-label", `${number(s.min)} から ${number(s.max)} の分布`);
  const caption = el("figcaption", "sp-range");
  caption.append(el("span", "", number(s.min)), el("span", "", number(s.max)));
  wrap.append(svg, caption);
  return wrap;
}

const panels = new WeakMap<StatsHost, StatsPanel>();

// The grid's one panel, made on first use.
export function openColumnStats(host: StatsHost, cols: readonly number[]): void {
  let panel = panels.get(host);
  if (!panel) panels.set(host, (panel = new StatsPanel(host)));
  void panel.open(cols);
}
