// The desktop host's command bridge. Its presence means the page runs inside
// the host; in a plain browser it is absent and host-only features are off.
import { decodeByteArray, encodeByteArray } from "./byte-codec";

interface HostBridge {
  core: {
    invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
    // The same call with the arguments and the result as JSON text in UTF-8.
    invokeBytes(command: string, argsJson: Uint8Array): Promise<Uint8Array>;
    // The arguments' JSON text in parts: UTF-8 text (even parts) and byte
    // values (odd parts) that the host's side writes as JSON arrays; with
    // byteResult a byte-array result arrives as its values. Only in the
    // desktop host (its web extension); absent from stand-ins.
    invokeParts?(command: string, parts: Uint8Array[], byteResult: boolean): Promise<Uint8Array>;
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

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

export function hasHost(): boolean {
  return window.__QUORVANTILE__ !== undefined;
}

// The argument object's JSON text in parts: UTF-8 text at even places and,
// at odd places, the Uint8Array values, which stand for arrays of byte
// values.
export function argsParts(args: CommandArgs | undefined): Uint8Array[] {
  const parts: Uint8Array[] = [];
  let text = "{";
  for (const [key, value] of Object.entries(args ?? {})) {
    if (value === undefined) continue;
    text += `${text === "{" ? "" : ","}${JSON.stringify(key)}:`;
    if (value instanceof Uint8Array) {
      parts.push(utf8.encode(text), value);
      text = "";
    } else {
      text += JSON.stringify(value);
    }
  }
  parts.push(utf8.encode(text === "{" ? "{}" : text + "}"));
  return parts;
}

// The argument object as JSON text in UTF-8; Uint8Array values become arrays
// of byte values.
export function encodeArgs(args: CommandArgs | undefined): Uint8Array {
  const parts = argsParts(args).map((p, i) => (i % 2 ? encodeByteArray(p) : p));
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Calls a host command: fulfilled with its result, rejected with its error
// text. Byte arrays go both ways as Uint8Array.
export async function invoke<T>(command: string, args?: CommandArgs): Promise<T> {
  const bridge = window.__QUORVANTILE__;
  if (!bridge) throw "no host";
  const bytes = byteResults.has(command);
  if (bridge.core.invokeParts) {
    const reply = await bridge.core.invokeParts(command, argsParts(args), bytes);
    return (bytes ? reply : JSON.parse(fromUtf8.decode(reply))) as T;
  }
  const json = await bridge.core.invokeBytes(command, encodeArgs(args));
  return (bytes ? decodeByteArray(json) : JSON.parse(fromUtf8.decode(json))) as T;
}

export const readFile = (path: string) => invoke<Uint8Array>("read_file", { path });
export const writeFile = (path: string, bytes: Uint8Array) => invoke<null>("write_file", { path, bytes });

// A file's stamp: its device, inode, size and modification time as one text,
// which changes when another program writes or replaces the file; null when
// there is no file.
export const statFile = (path: string) => invoke<string | null>("stat_file", { path });
// The error of a write whose target no longer has the stamp it was expected to have.
export const changedOnDisk = "changed on disk";
// Writes only while the file still has the stamp `expect` ("" for no file);
// fulfilled with its new stamp.
export const writeFileIfUnchanged = (path: string, bytes: Uint8Array, expect: string) =>
  invoke<string | null>("write_file", { path, bytes, expect });

// The first argument after the program that is not an option.
export function startupPath(argv: readonly string[]): string | null {
  return argv.slice(1).find((a) => !a.startsWith("-")) ?? null;
}

// The part of a path after its last backslash or slash.
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
