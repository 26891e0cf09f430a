// The best time of several rounds of some work, in seconds: the figure the
// Node benchmarks compare, least disturbed by the rest of a shared machine.
export function bestSeconds(work: () => void, rounds = 7): number {
  let best = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const t0 = process.hrtime.bigint();
    work();
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  return best;
}
