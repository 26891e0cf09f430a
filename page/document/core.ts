// Loads the WebAssembly document core once per page.
import createQvCore, { type QvCoreModule } from "qvcore";

export type { EncodingInfo } from "qvcore";

let loading: Promise<QvCoreModule> | null = null;

export function loadCore(): Promise<QvCoreModule> {
  loading ??= createQvCore();
  return loading;
}
