// Helpers of the Node benchmarks: timing, printing figures, test data.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

// The best time of several rounds, in seconds.
export function best(work: () => void, rounds = 7): number {
  let min = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const t0 = process.hrtime.bigint();
    work();
    min = Math.min(min, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  return min;
}

export function report(name: string, value: number): void {
  console.log(`${name}: ${value.toFixed(3)}`);
}

// mecab-ipadic's dictionary: real Japanese CSV in EUC-JP, its files in order,
// up to `limit` bytes.
export function ipadicEucJp(limit = Infinity): Uint8Array {
  const dictionary = "/usr/share/mecab/dic/ipadic";
  const parts: Buffer[] = [];
  let size = 0;
  for (const name of readdirSync(dictionary).filter((n) => n.endsWith(".csv")).sort()) {
    if (size >= limit) break;
    const data = readFileSync(join(dictionary, name));
    parts.push(data);
    size += data.length;
  }
  const all = Buffer.concat(parts);
  return new Uint8Array(all.subarray(0, Math.min(all.length, limit)));
}
