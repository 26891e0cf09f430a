// The desktop host's command bridge. Its presence means the page runs inside
// the host; in a plain browser it is absent and host-only features are off.
interface HostBridge {
  core: { invoke(command: string, args?: Record<string, unknown>): Promise<unknown> };
}

declare global {
  interface Window {
    __QUORVANTILE__?: HostBridge;
  }
}

export function hasHost(): boolean {
  return window.__QUORVANTILE__ !== undefined;
}

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = window.__QUORVANTILE__;
  if (!bridge) return Promise.reject("no host");
  return bridge.core.invoke(command, args) as Promise<T>;
}

// The first argument after the program that is not an option.
export function startupPath(argv: readonly string[]): string | null {
  return argv.slice(1).find((a) => !a.startsWith("-")) ?? null;
}

// The part of a path after its last backslash or slash.
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
