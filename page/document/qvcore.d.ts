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
  }
  const createQvCore: () => Promise<QvCoreModule>;
  export default createQvCore;
}
