// Encodings, computed by the core: detection, the decoders of the six labels
// and the byte encoders. The page decodes with the same C++ decoders as every
// other part of the program, so a cell reads the same everywhere.
import type { QvCoreModule } from "qvcore";
import { loadCore, type EncodingInfo } from "./core";

export type { EncodingInfo };

export const decoderLabels = ["utf-8", "utf-16le", "utf-16be", "shift-jis", "euc-jp", "iso-2022-jp"] as const;
export type DecoderLabel = (typeof decoderLabels)[number];

export interface Decoder {
  readonly label: DecoderLabel;
  // The text of the bytes, decoded by themselves from the decoder's initial state.
  decode(bytes: Uint8Array): string;
  // Many cells in one call: cell k is bytes[ends[k-1] .. ends[k]) (from 0 for the first).
  decodeCells(bytes: Uint8Array, ends: Uint32Array): string[];
}

export interface ByteEncoder {
  // Whether the encoding can write the character (one code point).
  has(character: string): boolean;
  // The bytes of the text; a character the encoding cannot write becomes 0x3F ("?").
  encode(text: string): Uint8Array;
  // How many characters of the text the encoding cannot write.
  unrepresentableCount(text: string): number;
}

export async function detectEncoding(bytes: Uint8Array): Promise<EncodingInfo> {
  const core = await loadCore();
  return core.detectEncoding(bytes);
}

function checkedLabel(label: string): DecoderLabel {
  if (!(decoderLabels as readonly string[]).includes(label)) throw new RangeError(`unknown encoding label: ${label}`);
  return label as DecoderLabel;
}

export function makeDecoder(core: QvCoreModule, label: string): Decoder {
  const known = checkedLabel(label);
  const id = core.encodingId(known);
  return {
    label: known,
    decode: (bytes) => core.decodeBytes(id, bytes) as string,
    decodeCells(bytes, ends) {
      const cells = core.decodeCells(id, bytes, ends);
      if (!cells) throw new RangeError("cell ends must rise and stay within the bytes");
      return cells;
    },
  };
}

export function makeEncoder(core: QvCoreModule, label: string): ByteEncoder {
  const known = checkedLabel(label);
  return {
    has(character) {
      const cp = character.codePointAt(0);
      return cp !== undefined && character.length === (cp > 0xffff ? 2 : 1) && core.encoderHas(known, cp);
    },
    encode: (text) => core.encodeText(known, text) as Uint8Array,
    unrepresentableCount: (text) => core.unrepresentableCount(known, text),
  };
}

export async function decoderFor(label: string): Promise<Decoder> {
  return makeDecoder(await loadCore(), label);
}

export async function buildEncoder(label: string): Promise<ByteEncoder> {
  return makeEncoder(await loadCore(), label);
}

// EF BB BF for "utf-8", FF FE for "utf-16le", FE FF for "utf-16be", else no bytes.
export async function bomBytes(label: string): Promise<Uint8Array> {
  return (await loadCore()).bomBytes(label);
}
