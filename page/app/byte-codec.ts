// Byte arrays in the command bridge's JSON form: "[n,n,...]", decimal numbers
// 0-255 separated by commas without spaces. Whole files travel this way, and
// JSON.stringify / JSON.parse spend seconds per 50 MB building and reading one
// JavaScript number per byte; these loops go straight between text and bytes.

// Decimal digits of 0-99 without division: (n * 205) >>> 11 is n / 10.
const tens = (n: number) => (n * 205) >>> 11;

export function encodeByteArray(bytes: Uint8Array): string {
  const n = bytes.length;
  if (n === 0) return "[]";
  const out = new Uint8Array(n * 4 + 1);
  out[0] = 0x5b; // [
  let p = 1;
  for (let i = 0; i < n; i++) {
    const v = bytes[i]!;
    if (v < 10) {
      out[p++] = 48 + v;
    } else if (v < 100) {
      const t = tens(v);
      out[p++] = 48 + t;
      out[p++] = 48 + v - t * 10;
    } else {
      const h = v >= 200 ? 2 : 1;
      const r = v - h * 100;
      const t = tens(r);
      out[p++] = 48 + h;
      out[p++] = 48 + t;
      out[p++] = 48 + r - t * 10;
    }
    out[p++] = 0x2c; // ,
  }
  out[p - 1] = 0x5d; // ] in place of the last comma
  return new TextDecoder().decode(out.subarray(0, p));
}

const CHUNK = 1 << 16;

// Reads exactly the form encodeByteArray writes; anything else throws.
export function decodeByteArray(text: string): Uint8Array {
  const n = text.length;
  if (n < 2 || text.charCodeAt(0) !== 0x5b || text.charCodeAt(n - 1) !== 0x5d) throw malformed();
  if (n === 2) return new Uint8Array(0);
  // Every element takes at least two characters with its comma.
  const out = new Uint8Array((n >>> 1) + 1);
  // The text goes through in chunks of bytes: a typed-array loop is much
  // faster than charCodeAt over a string of hundreds of megabytes.
  const chunk = new Uint8Array(CHUNK * 3);
  const encoder = new TextEncoder();
  let k = 0;
  let value = 0;
  let digits = 0;
  for (let start = 1; start < n - 1; start += CHUNK) {
    const { written } = encoder.encodeInto(text.substring(start, Math.min(start + CHUNK, n - 1)), chunk);
    for (let i = 0; i < written; i++) {
      const c = chunk[i]!;
      if (c === 0x2c) {
        if (digits === 0) throw malformed();
        out[k++] = value;
        value = 0;
        digits = 0;
      } else {
        const d = c - 48;
        // A digit; at most three, no leading zero, at most 255.
        if (d < 0 || d > 9 || (digits !== 0 && value === 0)) throw malformed();
        value = value * 10 + d;
        if (++digits > 3 || value > 255) throw malformed();
      }
    }
  }
  if (digits === 0) throw malformed();
  out[k++] = value;
  return out.slice(0, k);
}

function malformed(): Error {
  return new Error("the host's byte array is malformed");
}
