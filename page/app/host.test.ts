import { test } from "node:test";
import assert from "node:assert/strict";
import { absolutePath, baseName, encodeArgs, folderOf, invoke, readFile, skippedOptions, startupPath, writeFile } from "./host";
import { sizeText } from "./format";

test("the start-up path is the first argument after the program that is no option", () => {
  assert.equal(startupPath(["prog"]), null);
  assert.equal(startupPath(["prog", "--x", "-y", "a.csv", "b.csv"]), "a.csv");
  assert.equal(startupPath(["-prog-looks-like-option", "a.csv"]), "a.csv");
  // "--" ends the options.
  assert.equal(startupPath(["prog", "--", "-data.csv"]), "-data.csv");
  assert.equal(startupPath(["prog", "-x", "--", "--", "b.csv"]), "--");
  assert.equal(startupPath(["prog", "--"]), null);
  assert.equal(startupPath(["prog", "-data.csv"]), null);
  assert.deepEqual(skippedOptions(["prog", "-data.csv", "-y"]), ["-data.csv", "-y"]);
  assert.deepEqual(skippedOptions(["prog", "--", "-data.csv"]), []);
  assert.deepEqual(skippedOptions(["prog", "a.csv", "-y"]), []);
});

test("command-line paths are read against the starting folder, links and .. kept", () => {
  const cases: [string, string, string][] = [
    ["a.csv", "/home/u", "/home/u/a.csv"],
    ["./a.csv", "/home/u", "/home/u/a.csv"],
    [".//./d/a.csv", "/home/u", "/home/u/d/a.csv"],
    ["../link/a.csv", "/home/u", "/home/u/../link/a.csv"],
    ["a.csv", "/", "/a.csv"],
    ["/abs/a.csv", "/home/u", "/abs/a.csv"],
    ["-data.csv", "/home/u", "/home/u/-data.csv"],
    ["a.csv", "", "a.csv"],
  ];
  for (const [path, folder, want] of cases) assert.equal(absolutePath(path, folder), want, `${path} in ${folder}`);
  assert.equal(folderOf("/home/u/a.csv"), "/home/u");
  assert.equal(folderOf("/a.csv"), "/");
  assert.equal(folderOf("a.csv"), "");
});

test("base names cut at the last slash or backslash", () => {
  assert.equal(baseName("/home/u/データ.csv"), "データ.csv");
  assert.equal(baseName("C:\\Users\\u\\a.csv"), "a.csv");
  assert.equal(baseName("plain.csv"), "plain.csv");
});

test("size texts", () => {
  assert.equal(sizeText(0), "0 B");
  assert.equal(sizeText(1023), "1023 B");
  assert.equal(sizeText(1024), "1.0 KB");
  assert.equal(sizeText(1536), "1.5 KB");
  assert.equal(sizeText(10 * 1024 * 1024), "10240.0 KB");
});

const utf8 = (text: string) => new TextEncoder().encode(text);
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

test("arguments are the JSON that JSON.stringify gives, byte arrays as integer arrays", () => {
  const bytes = Uint8Array.of(0, 128, 255);
  assert.equal(text(encodeArgs({ path: 'C:\\a "b".csv', bytes })), JSON.stringify({ path: 'C:\\a "b".csv', bytes: [0, 128, 255] }));
  assert.equal(text(encodeArgs({ defaultName: "名前.csv", skipped: undefined })), '{"defaultName":"名前.csv"}');
  assert.equal(text(encodeArgs(undefined)), "{}");
  assert.equal(text(encodeArgs({ bytes: new Uint8Array(0) })), '{"bytes":[]}');
});

// A bridge that answers as the host would and records what it was sent.
function fakeHost(answer: (command: string, argsJson: string) => string) {
  const sent: [string, string][] = [];
  (globalThis as { window?: unknown }).window = {
    __QUORVANTILE__: {
      core: {
        invoke: () => Promise.reject("not used"),
        invokeBytes: async (command: string, argsJson: Uint8Array) => {
          sent.push([command, text(argsJson)]);
          const reply = answer(command, text(argsJson));
          if (reply.startsWith("!")) throw reply.slice(1);
          return utf8(reply);
        },
      },
    },
  };
  return sent;
}

test("invoke decodes byte results to Uint8Array and passes errors on unchanged", async () => {
  const sent = fakeHost((command) =>
    command === "read_file" ? "[97,44,255]" : command === "argv" ? '["prog","a.csv"]' : command === "write_file" ? "null" : "!No such file or directory (os error 2)");
  assert.deepEqual(await readFile("/a.csv"), Uint8Array.of(97, 44, 255));
  assert.deepEqual(await invoke<string[]>("argv"), ["prog", "a.csv"]);
  assert.equal(await writeFile("/b.csv", Uint8Array.of(1, 2)), null);
  await assert.rejects(invoke("open_help_pdf", { bytes: new Uint8Array(0) }), (e) => e === "No such file or directory (os error 2)");
  assert.deepEqual(sent, [
    ["read_file", '{"path":"/a.csv"}'],
    ["argv", "{}"],
    ["write_file", '{"path":"/b.csv","bytes":[1,2]}'],
    ["open_help_pdf", '{"bytes":[]}'],
  ]);
});

test("with the desktop host's invokeParts, byte values travel as they are and byte results come back as values", async () => {
  const sent: [string, string[], boolean][] = [];
  (globalThis as { window?: unknown }).window = {
    __QUORVANTILE__: {
      core: {
        invoke: () => Promise.reject("not used"),
        invokeBytes: () => Promise.reject("not used"),
        invokeParts: async (command: string, parts: Uint8Array[], byteResult: boolean) => {
          // Text at even places, byte values at odd ones.
          sent.push([command, parts.map((p, i) => (i % 2 ? `<${Array.from(p).join(" ")}>` : text(p))), byteResult]);
          if (command === "open_url") throw "invalid url";
          return command === "read_file" ? Uint8Array.of(97, 0, 255) : utf8("null");
        },
      },
    },
  };
  assert.deepEqual(await readFile("/a.csv"), Uint8Array.of(97, 0, 255));
  assert.equal(await writeFile("/b.csv", Uint8Array.of(1, 2)), null);
  assert.equal(await invoke("open_help_pdf", { bytes: new Uint8Array(0), after: "x" }), null);
  await assert.rejects(invoke("open_url", { url: "file:///" }), (e) => e === "invalid url");
  assert.deepEqual(sent, [
    ["read_file", ['{"path":"/a.csv"}'], true],
    ["write_file", ['{"path":"/b.csv","bytes":', "<1 2>", "}"], false],
    ["open_help_pdf", ['{"bytes":', "<>", ',"after":"x"}'], false],
    ["open_url", ['{"url":"file:///"}'], false],
  ]);
});
