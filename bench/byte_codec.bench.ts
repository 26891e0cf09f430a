// The page's byte-array codec against JSON.stringify / JSON.parse (with the
// conversions the page needs between number arrays and bytes) under Node.
import { decodeByteArray, encodeByteArray } from "../page/app/byte-codec";

const N = 16 << 20;
const bytes = Uint8Array.from({ length: N }, (_, i) => (Math.imul(i, 2654435761) >>> 24) & 255);
const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

function best(work: () => unknown, rounds = 3): number {
  let t = Infinity;
  for (let r = 0; r < rounds; r++) {
    const t0 = performance.now();
    work();
    t = Math.min(t, performance.now() - t0);
  }
  return t;
}

const text = encodeByteArray(bytes);
const encode = best(() => encodeByteArray(bytes));
const stringify = best(() => utf8.encode(JSON.stringify(Array.from(bytes))));
const decode = best(() => decodeByteArray(text));
const parse = best(() => Uint8Array.from(JSON.parse(fromUtf8.decode(text)) as number[]));
console.log(`page_encode_vs_json_stringify: ${(stringify / encode).toFixed(2)}`);
console.log(`page_decode_vs_json_parse: ${(parse / decode).toFixed(2)}`);
