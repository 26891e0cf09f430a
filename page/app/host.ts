// The desktop host's command bridge. Its presence means the page runs inside
// the host; in a plain browser it is absent and host-only features are off.
import { decodeByteArray, encodeByteArray } from "./byte-codec";

interface HostBridge {
  core: {
    invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
    // The same call with the arguments and the result as JSON text.
    invokeText(command: string, argsJson: string): Promise<string>;
  };
}

declare global {
  interface Window {
    __QUORVANTILE__?: HostBridge;
  }
}

export type CommandArgs = Record<string, unknown>;

// Commands whose result is a byte array; the page receives it as a Uint8Array.
const byteResults = new Set(["read_file"]);

export function hasHost(): boolean {
  return window.__QUORVANTILE__ !== undefined;
}

// The argument object as JSON; Uint8Array values become arrays of byte values.
export function encodeArgs(args: CommandArgs | undefined): string {
  if (args === undefined) return "{}";
  const members: string[] = [];
  for (const [key, value] of Object.entries(args)) {
    if (value === undefined) continue;
    const json = value instanceof Uint8Array ? encodeByteArray(value) : JSON.stringify(value);
    members.push(`${JSON.stringify(key)}:${json}`);
  }
  return `{${members.join(",")}}`;
}

// Calls a host command: fulfilled with its result, rejected with its error
// text. Byte arrays go both ways as Uint8Array.
export async function invoke<T>(command: string, args?: CommandArgs): Promise<T> {
  const bridge = window.__QUORVANTILE__;
  if (!bridge) throw "no host";
  const text = await bridge.core.invokeText(command, encodeArgs(args));
  return (byteResults.has(command) ? decodeByteArray(text) : JSON.parse(text)) as T;
}

export const readFile = (path: string) => invoke<Uint8Array>("read_file", { path });
export const writeFile = (path: string, bytes: Uint8Array) => invoke<null>("write_file", { path, bytes });

// The first argument after the program that is not an option.
export function startupPath(argv: readonly string[]): string | null {
  return argv.slice(1).find((a) => !a.startsWith("-")) ?? null;
}

// The part of a path after its last backslash or slash.
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
