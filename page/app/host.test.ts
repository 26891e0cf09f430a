import { test } from "node:test";
import assert from "node:assert/strict";
import { baseName, startupPath } from "./host";
import { sizeText } from "./format";

test("the start-up path is the first argument after the program that is no option", () => {
  assert.equal(startupPath(["prog"]), null);
  assert.equal(startupPath(["prog", "--x", "-y", "a.csv", "b.csv"]), "a.csv");
  assert.equal(startupPath(["-prog-looks-like-option", "a.csv"]), "a.csv");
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
