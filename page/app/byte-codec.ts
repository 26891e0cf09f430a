// Byte arrays in the command bridge's JSON form: "[n,n,...]", decimal numbers
// 0-255 separated by commas without spaces. Whole files travel this way, and
// JSON.stringify / JSON.parse spend seconds per 50 MB building and reading one
// JavaScript number per byte. These loops go straight between the bytes and
// the text, which the bridge carries as UTF-8 (here plain ASCII) bytes.

// Decimal digits of 0-99 without division: (n * 205) >>> 11 is n / 10.
const tens = (n: number) => (n * 205) >>> 11;

// The ASCII bytes of the array's JSON text.
export function encodeByteArray(bytes: Uint8Array): Uint8Array {
  const n = bytes.length;
  if (n === 0) return Uint8Array.of(0x5b, 0x5d);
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
  return out.subarray(0, p);
}

// Reads exactly the form encodeByteArray writes, given as its bytes;
// anything else throws.
export function decodeByteArray(text: Uint8Array): Uint8Array {
  const n = text.length;
  if (n < 2 || text[0] !== 0x5b || text[n - 1] !== 0x5d) throw malformed();
  if (n === 2) return new Uint8Array(0);
  // Every element takes at least two characters with its comma.
  const out = new Uint8Array((n >>> 1) + 1);
  let k = 0;
  let value = 0;
  let digits = 0;
  for (let i = 1; i < n - 1; i++) {
    const c = text[i]!;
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
  if (digits === 0) throw malformed();
  out[k++] = value;
  return out.slice(0, k);
}

function malformed(): Error {
  return new Error("the host's byte array is malformed");
}
