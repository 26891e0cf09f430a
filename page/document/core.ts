// Loads the WebAssembly document core once per page.
import createQvCore, { type QvCoreModule } from "qvcore";

export type { DelimiterInfo, EncodingInfo, OpenHints } from "qvcore";

let loading: Promise<QvCoreModule> | null = null;
let loaded: QvCoreModule | null = null;

declare global {
  // The page's core WebAssembly, compiled by index.html's first script; the
  // core of Node and of the test pages carries its own.
  var __qvCoreWasm: Promise<WebAssembly.Module> | undefined;
}

function create(): Promise<QvCoreModule> {
  const compiled = globalThis.__qvCoreWasm;
  if (!compiled) return createQvCore();
  return new Promise((resolve, reject) => {
    createQvCore({
      instantiateWasm(imports, receive) {
        compiled
          .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
          .catch(reject);
        return {};
      },
    }).then(resolve, reject);
  });
}

export function loadCore(): Promise<QvCoreModule> {
  loading ??= create().then((core) => (loaded = core));
  return loading;
}

// The core once loadCore has finished; the page awaits that at start-up, so
// that documents can be opened synchronously afterwards.
export function coreNow(): QvCoreModule {
  if (!loaded) throw new Error("the document core is not loaded yet (await loadCore() first)");
  return loaded;
}
