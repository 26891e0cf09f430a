// Runs inside the real window's page (see bridge_bench.cpp): one file read
// and written through the bridge with the page's byte-array codec, and the
// same through the bridge's plain JSON path (JSON.stringify / JSON.parse,
// with the conversions between number arrays and bytes the page would need).
import { encodeArgs, readFile, writeFile } from "../../page/app/host";

interface Args {
  path: string;
  oursOut: string;
  plainOut: string;
  rounds: number;
}

interface Times {
  read: number;
  write: number;
}

async function ours(a: Args): Promise<Times> {
  const t0 = performance.now();
  const bytes = await readFile(a.path);
  const t1 = performance.now();
  await writeFile(a.oursOut, bytes);
  return { read: t1 - t0, write: performance.now() - t1 };
}

// The carrier alone: the reply's text as it arrives, not decoded.
async function carrier(a: Args): Promise<number> {
  const t0 = performance.now();
  await window.__QUORVANTILE__!.core.invokeBytes("read_file", encodeArgs({ path: a.path }));
  return performance.now() - t0;
}

async function plain(a: Args): Promise<Times> {
  const core = window.__QUORVANTILE__!.core;
  const t0 = performance.now();
  const bytes = Uint8Array.from((await core.invoke("read_file", { path: a.path })) as number[]);
  const t1 = performance.now();
  await core.invoke("write_file", { path: a.plainOut, bytes: Array.from(bytes) });
  return { read: t1 - t0, write: performance.now() - t1 };
}

const best = (a: Times, b: Times): Times => ({ read: Math.min(a.read, b.read), write: Math.min(a.write, b.write) });

export async function run(a: Args): Promise<{ ours: Times; plain: Times; carrierRead: number }> {
  let o: Times = { read: Infinity, write: Infinity };
  let p: Times = { read: Infinity, write: Infinity };
  let c = Infinity;
  for (let r = 0; r < a.rounds; r++) {
    o = best(o, await ours(a));
    p = best(p, await plain(a));
    c = Math.min(c, await carrier(a));
  }
  return { ours: o, plain: p, carrierRead: c };
}
