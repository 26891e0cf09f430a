// Our decoders (the WebAssembly build, run here in Node) against Chromium's
// own TextDecoder, code unit for code unit: every single byte, every lead/trail
// pair of the double-byte encodings, ISO-2022-JP's escape sequences in every
// mode, and seeded random byte strings. The Encoding Standard decides; the
// few places where Chromium departs from it are listed below with the step of
// the standard that decides them, and our side of those is pinned by the core's
// own tests.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { servePage, launchChromium } from "./browser";
import { loadCore } from "../document/core";
import { makeDecoder, decoderLabels, type DecoderLabel } from "../document/encoding";
import { seeded } from "./seeded";

type Cases = Uint8Array[];

// Where Chromium is not the authority. A case that differs and holds a
// departure's trigger is compared again, cut just before the first trigger.
interface Departure {
  label: DecoderLabel;
  firstTrigger(bytes: Uint8Array): number; // -1 when there is none
  step: string;
}
const inRange = (b: number | undefined, lo: number, hi: number) => b !== undefined && b >= lo && b <= hi;

// ESC $ or ESC ( followed by a byte that completes no escape sequence, or by
// the end of the input.
function failedEscape(b: Uint8Array): number {
  for (let i = 0; i + 1 < b.length; ++i) {
    if (b[i] !== 0x1b || (b[i + 1] !== 0x24 && b[i + 1] !== 0x28)) continue;
    const next = b[i + 2];
    if (next === undefined) return i;
    const completes = b[i + 1] === 0x24 ? next === 0x40 || next === 0x42 : next === 0x42 || next === 0x4a || next === 0x49;
    if (!completes) return i;
  }
  return -1;
}

// 8F, a row byte, then a byte that is no cell byte.
function failedJis0212(b: Uint8Array): number {
  for (let i = 0; i + 2 < b.length; ++i) {
    if (b[i] === 0x8f && inRange(b[i + 1], 0xa1, 0xfe) && !inRange(b[i + 2], 0xa1, 0xfe)) return i;
  }
  return -1;
}

const departures: Departure[] = [
  {
    label: "iso-2022-jp",
    firstTrigger: failedEscape,
    step:
      "ISO-2022-JP decoder, escape state, last step: when lead and byte make no escape sequence, " +
      "\"restore « lead, byte » to ioQueue\", set the decoder state to the output state and return error; " +
      "both bytes are then read again in that state. Chromium drops the error of a second byte that is " +
      "itself invalid there (1B 24 0F: standard FFFD 24 FFFD, Chromium FFFD 24), and at the end of the input " +
      "in two-byte mode reads the $ as ASCII (1B 24 42 1B 24: standard FFFD FFFD, Chromium FFFD 24).",
  },
  {
    label: "euc-jp",
    firstTrigger: failedJis0212,
    step:
      "EUC-JP decoder, step 5.3: \"set euc-jp jis0212 to false\" whether or not the sequence gave a code " +
      "point. Chromium keeps the JIS X 0212 state after 8F, a row byte and a byte that is no cell byte, so " +
      "the next pair is looked up in the wrong index (8F A2 80 B0 A4: standard FFFD 963F, Chromium FFFD 4E0C).",
  },
];

function departureFor(label: DecoderLabel, bytes: Uint8Array): Departure | undefined {
  return departures.find((d) => d.label === label && d.firstTrigger(bytes) >= 0);
}

// --- the cases -------------------------------------------------------------

const bytes = (...parts: (number | number[])[]) => new Uint8Array(parts.flat());
const range = (lo: number, hi: number) => Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);

function singleBytes(): Cases {
  return range(0, 255).map((b) => bytes(b));
}

function pairs(leads: number[]): Cases {
  return leads.flatMap((lead) => range(0, 255).map((trail) => bytes(lead, trail)));
}

// Bytes that matter to each decoder, so that random strings hit its states.
const alphabets: Record<DecoderLabel, number[]> = {
  "utf-8": [0x41, 0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe3, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xbb],
  "utf-16le": [0x00, 0x41, 0xd8, 0xdb, 0xdc, 0xdf, 0x3d, 0xfe, 0xff, 0xe0],
  "utf-16be": [0x00, 0x41, 0xd8, 0xdb, 0xdc, 0xdf, 0x3d, 0xfe, 0xff, 0xe0],
  "shift-jis": [0x00, 0x41, 0x5c, 0x7e, 0x7f, 0x80, 0x81, 0x82, 0x87, 0x9f, 0xa0, 0xa1, 0xdf, 0xe0, 0xea, 0xed, 0xf0, 0xfa, 0xfc, 0xfd, 0x40, 0xa0, 0xfe],
  "euc-jp": [0x00, 0x41, 0x7f, 0x80, 0x8e, 0x8f, 0xa0, 0xa1, 0xa2, 0xa4, 0xb0, 0xdf, 0xe0, 0xf4, 0xfe, 0xff],
  "iso-2022-jp": [0x1b, 0x1b, 0x24, 0x28, 0x40, 0x42, 0x42, 0x49, 0x4a, 0x21, 0x22, 0x24, 0x30, 0x5c, 0x5f, 0x60, 0x7e, 0x7f, 0x0e, 0x0f, 0x0a, 0x80, 0xa4],
};

// Seeded random strings: half drawn from the decoder's alphabet, half any
// byte; lengths 0 to 40, so many end inside a sequence.
function randomStrings(label: DecoderLabel, count: number, seed: number): Cases {
  const next = seeded(seed);
  const alphabet = alphabets[label];
  const out: Cases = [];
  for (let i = 0; i < count; ++i) {
    const b = new Uint8Array(Math.floor(next() * 41));
    const anyByte = i % 2 === 1;
    for (let k = 0; k < b.length; ++k) {
      b[k] = anyByte ? Math.floor(next() * 256) : alphabet[Math.floor(next() * alphabet.length)]!;
    }
    out.push(b);
  }
  return out;
}

// Every escape sequence, complete or cut short, from every mode, followed by
// nothing, a byte of each class, or a pair.
function iso2022jpEscapes(): Cases {
  const ESC = 0x1b;
  const modes = [[], [ESC, 0x28, 0x42], [ESC, 0x28, 0x4a], [ESC, 0x28, 0x49], [ESC, 0x24, 0x40], [ESC, 0x24, 0x42]];
  const out: Cases = [];
  for (const mode of modes) {
    for (const b of range(0, 255)) {
      out.push(bytes(mode, b), bytes(mode, ESC, b), bytes(mode, ESC, 0x24, b), bytes(mode, ESC, 0x28, b));
      out.push(bytes(mode, ESC, 0x24, b, 0x24), bytes(mode, ESC, 0x28, b, 0x5c), bytes(mode, b, ESC));
    }
    out.push(bytes(mode), bytes(mode, ESC), bytes(mode, ESC, 0x24), bytes(mode, ESC, 0x28));
    out.push(bytes(mode, mode), bytes(mode, 0x24, ESC, 0x28, 0x42), bytes(mode, 0x24, 0x22, mode, 0x24, 0x22));
  }
  // Every pair in the two-byte mode.
  for (const lead of range(0, 255)) for (const trail of range(0, 255)) out.push(bytes(ESC, 0x24, 0x42, lead, trail));
  return out;
}

function casesFor(label: DecoderLabel): Cases {
  const all = [...singleBytes(), ...randomStrings(label, 3000, 0x5eed + label.length)];
  if (label === "shift-jis") all.push(...pairs(range(0x80, 0xff)));
  if (label === "euc-jp") {
    all.push(...pairs(range(0x80, 0xff)));
    for (const row of range(0xa0, 0xff)) for (const cell of range(0, 255)) all.push(bytes(0x8f, row, cell));
  }
  if (label === "iso-2022-jp") all.push(...iso2022jpEscapes());
  if (label.startsWith("utf-16")) all.push(...pairs(range(0, 255)));
  if (label === "utf-8") {
    for (const lead of range(0xc0, 0xff)) for (const b of range(0x70, 0xcf)) all.push(bytes(lead, b), bytes(lead, b, 0x80), bytes(lead, b, 0x80, 0x80));
  }
  return all;
}

// --- both sides -------------------------------------------------------------

function concat(cases: Cases): { all: Uint8Array; ends: Uint32Array } {
  const ends = new Uint32Array(cases.length);
  let n = 0;
  cases.forEach((c, i) => (ends[i] = n += c.length));
  const all = new Uint8Array(n);
  let at = 0;
  for (const c of cases) {
    all.set(c, at);
    at += c.length;
  }
  return { all, ends };
}

async function chromiumDecode(page: Page, label: DecoderLabel, cases: Cases): Promise<string[]> {
  const out: string[] = [];
  for (let i = 0; i < cases.length; i += 20000) {
    const { all, ends } = concat(cases.slice(i, i + 20000));
    const texts = await page.evaluate(
      ({ label, data, ends }) => {
        const raw = atob(data);
        const all = new Uint8Array(raw.length);
        for (let k = 0; k < raw.length; ++k) all[k] = raw.charCodeAt(k);
        let start = 0;
        return ends.map((end) => new TextDecoder(label).decode(all.subarray(start, (start = end))));
      },
      { label, data: Buffer.from(all).toString("base64"), ends: [...ends] },
    );
    out.push(...texts);
  }
  return out;
}

const units = (s: string) => [...s].map((c) => c.codePointAt(0)!.toString(16).toUpperCase()).join(" ");
const hexBytes = (b: Uint8Array) => [...b].map((x) => x.toString(16).padStart(2, "0")).join(" ");

let server: Awaited<ReturnType<typeof servePage>>;
let chrome: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let blankDir: string;

before(async () => {
  blankDir = mkdtempSync(join(tmpdir(), "qv-blank-"));
  writeFileSync(join(blankDir, "index.html"), '<!doctype html><meta charset="utf-8"><title>decoders</title>');
  server = await servePage(blankDir);
  chrome = await launchChromium();
  page = await chrome.context.newPage();
  await page.goto(server.url);
});
after(async () => {
  await chrome?.close();
  await server?.close();
  if (blankDir) rmSync(blankDir, { recursive: true, force: true });
});

for (const label of decoderLabels) {
  test(`${label}: our decoder reads as Chromium's TextDecoder`, async (t) => {
    const cases = casesFor(label);
    const ours = makeDecoder(await loadCore(), label);
    const { all, ends } = concat(cases);
    const ourTexts = ours.decodeCells(all, ends);
    const theirs = await chromiumDecode(page, label, cases);
    assert.equal(ourTexts.length, cases.length);
    assert.equal(theirs.length, cases.length);

    const mismatches: string[] = [];
    const departed = new Map<Departure, number>();
    const cutCases: Cases = [];
    cases.forEach((c, i) => {
      if (ourTexts[i] === theirs[i]) return;
      const departure = departureFor(label, c);
      if (departure) {
        departed.set(departure, (departed.get(departure) ?? 0) + 1);
        cutCases.push(c.subarray(0, departure.firstTrigger(c)));
      } else {
        mismatches.push(`${hexBytes(c)}: ours [${units(ourTexts[i]!)}], Chromium [${units(theirs[i]!)}]`);
      }
    });
    // Up to its first trigger, every departing case must read the same.
    const cutTheirs = await chromiumDecode(page, label, cutCases);
    cutCases.forEach((c, i) => {
      const text = ours.decode(c);
      if (text !== cutTheirs[i]) mismatches.push(`${hexBytes(c)} (cut): ours [${units(text)}], Chromium [${units(cutTheirs[i]!)}]`);
    });
    // One call per text reads as the batch does.
    for (const i of [0, 1, cases.length >> 1, cases.length - 1]) assert.equal(ours.decode(cases[i]!), ourTexts[i]);
    assert.deepEqual(mismatches.slice(0, 20), [], `${mismatches.length} of ${cases.length} cases differ`);
    for (const [d, n] of departed) t.diagnostic(`${n} of ${cases.length} cases differ where Chromium departs: ${d.step}`);
  });
}
