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
    // With `raw`, bytes cross as they are: `send` beside the call, and the
    // reply's bytes copied into the array `into` gives for their count.
    invokeParts?(command: string, parts: Uint8Array[], byteResult: boolean, raw?: RawBytes): Promise<Uint8Array>;
  };
}

interface RawBytes {
  send?: Uint8Array;
  into?: (count: number) => Uint8Array;
}

declare global {
  interface Window {
    __QUORVANTILE__?: HostBridge;
  }
}

export type CommandArgs = Record<string, unknown>;

// Commands whose result is a byte array; the page receives it as a Uint8Array.
const byteResults = new Set(["read_file", "journal_read"]);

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

// The raw form of a call: the JSON result, with bytes sent and received as they are.
async function invokeRaw<T>(command: string, args: CommandArgs, raw: RawBytes): Promise<T> {
  const bridge = window.__QUORVANTILE__;
  if (!bridge?.core.invokeParts) throw "no host";
  return JSON.parse(fromUtf8.decode(await bridge.core.invokeParts(command, argsParts(args), false, raw))) as T;
}

// Files cross the bridge in pieces of this size: each is one call, so the
// window stays responsive and progress shows between them, and no block of
// the whole file is ever made.
export const filePiece = 64 * 2 ** 20;

// Progress of a long read or write: bytes done of all.
export type Progress = (done: number, total: number) => void;

// The file is larger than the page can open (its size in bytes).
export class FileTooLargeError extends Error {
  constructor(readonly size: number) {
    super(`file too large: ${size} bytes`);
    this.name = "FileTooLargeError";
  }
}

// Whether files cross raw (only in the desktop host with its web extension).
export function hasRawFiles(): boolean {
  return window.__QUORVANTILE__?.core.invokeParts !== undefined;
}

// Reads the file raw, a piece at a time, into the memory `reserve` gives for
// its size: each piece goes from the file into a block and from the block
// straight into that memory. A file over maxBytes is refused before a byte
// is read; a file that changes while it is read is refused too.
export async function readFileInto(
  path: string,
  maxBytes: number,
  reserve: (size: number) => (offset: number, length: number) => Uint8Array,
  progress: Progress = () => {},
): Promise<void> {
  let head: { size: number; identity: string };
  try {
    head = await invokeRaw("read_file", { path, offset: 0, length: 0, maxBytes }, { into: () => new Uint8Array(0) });
  } catch (error) {
    const tooLarge = /^file too large: (\d+) bytes$/.exec(String(error));
    throw tooLarge ? new FileTooLargeError(Number(tooLarge[1])) : error;
  }
  const view = reserve(head.size);
  // The next piece is asked for before this one is read, so that the
  // bridge's way there and back overlaps the reading (the extension reads
  // each piece as its answer comes, in order).
  const ask = (at: number) =>
    invokeRaw("read_file", { path, offset: at, length: Math.min(filePiece, head.size - at), identity: head.identity }, {
      into: (n) => view(at, n),
    });
  let next = head.size > 0 ? ask(0) : null;
  for (let at = 0; next; ) {
    const piece = next;
    at = Math.min(at + filePiece, head.size);
    next = at < head.size ? ask(at) : null;
    next?.catch(() => {});
    await piece;
    progress(at, head.size);
  }
}

// Writes `size` bytes raw, a piece at a time from `view` (taken right before
// each piece is sent), beside the target, and then puts them in its place;
// a failure anywhere leaves the target as it was.
export async function writeFileFrom(
  path: string,
  size: number,
  view: (offset: number, length: number) => Uint8Array,
  progress: Progress = () => {},
): Promise<void> {
  const { token } = await invokeRaw<{ token: string }>("write_file", { path, stage: "begin" }, {});
  // Each piece is copied out of the view as the call is made; the next one
  // is copied while the host writes this one (they arrive in order).
  let writing: Promise<unknown> = Promise.resolve();
  try {
    for (let at = 0; at < size; ) {
      const length = Math.min(filePiece, size - at);
      const piece = invokeRaw("write_file", { token, stage: "piece" }, { send: view(at, length) });
      piece.catch(() => {});
      await writing;
      writing = piece;
      at += length;
      progress(at - length, size);
    }
    await writing;
    progress(size, size);
    await invokeRaw("write_file", { token, stage: "commit" }, {});
  } catch (error) {
    await invokeRaw("write_file", { token, stage: "abort" }, {}).catch(() => {});
    throw error;
  }
}

export const readFile = (path: string) => invoke<Uint8Array>("read_file", { path });
export const writeFile = (path: string, bytes: Uint8Array) => invoke<null>("write_file", { path, bytes });

// A file's stamp: its device, inode, size and modification time as one text,
// which changes when another program writes or replaces the file; null when
// there is no file.
export const statFile = (path: string) => invoke<string | null>("stat_file", { path });


// The recovery journals' files (journal.ts).
export const journalFiles = {
  list: () =>
    invoke<{ dir: string; journals: { name: string; size: number; modified: number; live: boolean }[] }>("journal_list"),
  append: (name: string, bytes: Uint8Array, fresh: boolean, base?: { path: string; stamp: string }) =>
    invoke<null>("journal_append", { name, bytes, fresh: fresh ? 1 : 0, base: base?.path, stamp: base?.stamp }),
  read: (name: string, base = false) => invoke<Uint8Array>("journal_read", { name, base: base ? 1 : 0 }),
  remove: (name: string) => invoke<null>("journal_remove", { name }),
};

// The first argument after the program that is not an option.
// "--" ends the options: the argument after it is the file, whatever its
// first character.
export function startupPath(argv: readonly string[]): string | null {
  const rest = argv.slice(1);
  for (const [i, a] of rest.entries()) {
    if (a === "--") return rest[i + 1] ?? null;
    if (!a.startsWith("-")) return a;
  }
  return null;
}

// The arguments skipped as options before the file (or "--"). The program
// has no options, so each may be a file the user meant to open.
export function skippedOptions(argv: readonly string[]): string[] {
  const out: string[] = [];
  for (const a of argv.slice(1)) {
    if (a === "--" || !a.startsWith("-")) break;
    out.push(a);
  }
  return out;
}

// A path of the command line read against the folder the program started
// in. Symbolic links and ".." stay as the user wrote them: only "./" steps go.
export function absolutePath(path: string, folder: string): string {
  if (path.startsWith("/") || folder === "") return path;
  let rest = path;
  while (rest.startsWith("./")) rest = rest.slice(2).replace(/^\/+/, "");
  if (rest === "" || rest === ".") return folder;
  return folder.endsWith("/") ? folder + rest : `${folder}/${rest}`;
}

// The folder part of a path ("/" for a file at the top), or "" without one.
export function folderOf(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? "" : cut === 0 ? "/" : path.slice(0, cut);
}

// The part of a path after its last backslash or slash.
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
