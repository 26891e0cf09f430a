// The WebAssembly build of the document core (core/wasm), as the page sees it.
// Only page/document/ imports this module.
declare module "qvcore" {
  export interface EncodingInfo {
    name: string;
    bom: number;
    label: string;
  }
  export interface QvCoreModule {
    detectEncoding(bytes: Uint8Array): EncodingInfo;
    // Decoder number for a decoder label, -1 for any other text.
    encodingId(label: string): number;
    // undefined for an unknown decoder number.
    decodeBytes(id: number, bytes: Uint8Array): string | undefined;
    // Cell k is bytes[ends[k-1] .. ends[k]) (from 0 for the first), each decoded
    // by itself; undefined for an unknown decoder or ends that do not rise
    // within the bytes.
    decodeCells(id: number, bytes: Uint8Array, ends: Uint32Array): string[] | undefined;
    // false for an unknown label.
    encoderHas(label: string, codePoint: number): boolean;
    // A new array (never a view of the core's memory); undefined for an unknown label.
    encodeText(label: string, text: string): Uint8Array | undefined;
    // -1 for an unknown label.
    unrepresentableCount(label: string, text: string): number;
    bomBytes(label: string): Uint8Array;
  }
  const createQvCore: () => Promise<QvCoreModule>;
  export default createQvCore;
}
