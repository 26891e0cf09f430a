// Bundles the page (one ES module and one style sheet beside index.html) and
// the TypeScript tests and benchmarks that run under Node. Files are written
// only when their content changed, so that the host is not rebuilt for nothing.
// Usage: node tools/build-page.mjs [--tests]
import { build } from "esbuild";
import { mkdirSync, readFileSync, writeFileSync, existsSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { buildHelp } from "./build-help.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const wasmCore = join(root, "build/wasm/core/qvcore.cjs");
// The page's core: the loader alone, its WebAssembly served beside it.
const webCore = join(root, "build/wasm/core/qvcore-web.cjs");
const webCoreWasm = join(root, "build/wasm/core/qvcore-web.wasm");
const pageOut = join(root, "build/page");
const testsOut = join(root, "build/node");

function writeIfChanged(file, content) {
  const data = typeof content === "string" ? Buffer.from(content) : Buffer.from(content);
  if (existsSync(file) && readFileSync(file).equals(data)) return;
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, data);
}

function walk(dir, accept) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full, accept) : accept(full) ? [full] : [];
  });
}

// The page's version and the address of the maker's web page, which the
// about box links to; while QV_AUTHOR_URL is unset the link is left out.
const pkg = JSON.parse(readFileSync(join(root, "package.json"), "utf8"));
const define = {
  __QV_VERSION__: JSON.stringify(pkg.version),
  __QV_AUTHOR_URL__: JSON.stringify(process.env.QV_AUTHOR_URL ?? ""),
};

const common = {
  bundle: true,
  define,
  write: false,
  alias: { qvcore: wasmCore },
  logLevel: "warning",
  target: "es2022",
};

async function buildPage() {
  const result = await build({
    ...common,
    entryPoints: { app: join(root, "page/app/main.ts") },
    alias: { qvcore: webCore },
    outdir: join(pageOut, "assets"),
    format: "esm",
    platform: "browser",
    minify: true,
    // The core's loader names Node modules on a path that never runs in the page.
    external: ["fs", "path", "crypto"],
  });
  for (const f of result.outputFiles) writeIfChanged(f.path, f.contents);
  writeIfChanged(join(pageOut, "assets/qvcore.wasm"), readFileSync(webCoreWasm));
  writeIfChanged(join(pageOut, "index.html"), readFileSync(join(root, "page/index.html")));
}

// Pages that hold one component alone, for page tests and benchmarks:
// page/tests/NAME.harness.ts and NAME.harness.html go to build/harness/.
async function buildHarnesses() {
  const dir = join(root, "page/tests");
  const entries = walk(dir, (f) => f.endsWith(".harness.ts"));
  if (entries.length === 0) return;
  const result = await build({
    ...common,
    entryPoints: entries,
    outdir: join(root, "build/harness"),
    format: "esm",
    platform: "browser",
    external: ["fs", "path", "crypto"],
  });
  for (const f of result.outputFiles) writeIfChanged(f.path, f.contents);
  for (const f of walk(dir, (f) => f.endsWith(".harness.html"))) {
    writeIfChanged(join(root, "build/harness", relative(dir, f)), readFileSync(f));
  }
}

// Node code that loads the core needs require and __dirname inside an ES module.
const nodeBanner = [
  'import { createRequire as __qvCreateRequire } from "node:module";',
  'import { fileURLToPath as __qvFileURLToPath } from "node:url";',
  'import { dirname as __qvDirname } from "node:path";',
  "const require = __qvCreateRequire(import.meta.url);",
  "const __filename = __qvFileURLToPath(import.meta.url);",
  "const __dirname = __qvDirname(__filename);",
].join("\n");

async function buildNodeCode() {
  const entries = [
    ...walk(join(root, "page"), (f) => f.endsWith(".test.ts")),
    ...walk(join(root, "bench"), (f) => f.endsWith(".bench.ts")),
  ];
  const entryPoints = Object.fromEntries(
    entries.map((f) => [relative(root, f).replace(/\.ts$/, ""), f]),
  );
  const result = await build({
    ...common,
    entryPoints,
    outdir: testsOut,
    outExtension: { ".js": ".mjs" },
    format: "esm",
    platform: "node",
    packages: "external",
    banner: { js: nodeBanner },
    loader: { ".css": "empty" },
  });
  for (const f of result.outputFiles) writeIfChanged(f.path, f.contents);
}

// Scripts that the real-window benchmarks run inside the page: *.window.ts
// under bench/, each one a script whose global qvWindowScript holds its exports.
async function buildWindowScripts() {
  const entries = walk(join(root, "bench"), (f) => f.endsWith(".window.ts"));
  const result = await build({
    ...common,
    entryPoints: Object.fromEntries(entries.map((f) => [relative(root, f).replace(/\.ts$/, ""), f])),
    outdir: join(root, "build/window"),
    format: "iife",
    globalName: "qvWindowScript",
    platform: "browser",
  });
  for (const f of result.outputFiles) writeIfChanged(f.path, f.contents);
}

await buildPage();
await buildHelp();
if (process.argv.includes("--tests")) {
  await buildHarnesses();
  await buildNodeCode();
  await buildWindowScripts();
}
