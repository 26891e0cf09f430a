import { test } from "node:test";
import assert from "node:assert/strict";
import { decodeByteArray, encodeByteArray } from "./byte-codec";

const everyValue = Uint8Array.from({ length: 256 }, (_, i) => i);
const long = Uint8Array.from({ length: 300_001 }, (_, i) => (i * 2654435761) >>> 24);
const ascii = (text: string) => new TextEncoder().encode(text);
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

test("encoding gives exactly the contract text that JSON.stringify gives", () => {
  for (const bytes of [new Uint8Array(0), Uint8Array.of(0), Uint8Array.of(255, 0, 10), everyValue, long]) {
    assert.equal(text(encodeByteArray(bytes)), JSON.stringify(Array.from(bytes)));
  }
  assert.equal(text(encodeByteArray(Uint8Array.of(97, 44, 255, 13, 10, 0))), "[97,44,255,13,10,0]");
  // A view into a larger buffer encodes only its own bytes.
  assert.equal(text(encodeByteArray(everyValue.subarray(99, 101))), "[99,100]");
});

test("decoding reads the contract text back to the same bytes", () => {
  for (const bytes of [new Uint8Array(0), Uint8Array.of(0), everyValue, long]) {
    const decoded = decodeByteArray(ascii(JSON.stringify(Array.from(bytes))));
    assert.ok(decoded instanceof Uint8Array);
    assert.deepEqual(decoded, bytes);
  }
  assert.deepEqual(decodeByteArray(ascii("[97,44,255,13,10,0]")), Uint8Array.of(97, 44, 255, 13, 10, 0));
});

test("decoding refuses anything but the contract text", () => {
  const bad = ["", "[", "]", "1", "[1,]", "[,1]", "[1,,2]", "[256]", "[1000]", "[01]", "[00]", "[-1]", "[1.5]",
    "[1e2]", "[1, 2]", " [1]", "[1]x", '["1"]', "[[1]]", "[null]", "[１]"];
  for (const t of bad) assert.throws(() => decodeByteArray(ascii(t)), /malformed/, t);
});
