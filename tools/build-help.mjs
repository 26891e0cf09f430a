// Prints the help manual (page/help/help.html, A4 pages set by its print
// style sheet) to build/page/help.pdf with Debian's Chromium, which embeds
// the Noto CJK fonts. Runs only when the source is newer than the PDF.
// Usage: node tools/build-help.mjs
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const source = join(root, "page/help/help.html");
const out = join(root, "build/page/help.pdf");

export async function buildHelp() {
  if (existsSync(out) && statSync(out).mtimeMs >= statSync(source).mtimeMs) return;
  const profile = mkdtempSync(join(tmpdir(), "qv-help-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await context.newPage();
    await page.goto(pathToFileURL(source).href);
    await page.evaluate(() => document.fonts.ready);
    mkdirSync(dirname(out), { recursive: true });
    await page.pdf({ path: out, preferCSSPageSize: true, printBackground: true });
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await buildHelp();
