// Loads the WebAssembly document core once per page.
import createQvCore, { type QvCoreModule } from "qvcore";

export type { DelimiterInfo, EncodingInfo, OpenHints } from "qvcore";

let loading: Promise<QvCoreModule> | null = null;
let loaded: QvCoreModule | null = null;

export function loadCore(): Promise<QvCoreModule> {
  loading ??= createQvCore().then((core) => (loaded = core));
  return loading;
}

// The core once loadCore has finished; the page awaits that at start-up, so
// that documents can be opened synchronously afterwards.
export function coreNow(): QvCoreModule {
  if (!loaded) throw new Error("the document core is not loaded yet (await loadCore() first)");
  return loaded;
}
