// Serves the built page on loopback and drives Debian's Chromium with
// playwright-core, for page tests.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, normalize, extname } from "node:path";
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const types: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".pdf": "application/pdf",
  ".wasm": "application/wasm",
};

export async function servePage(dir: string): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const rel = normalize(path === "/" ? "/index.html" : path).replace(/^[/\\]+/, "");
    try {
      const body = await readFile(join(dir, rel));
      res.writeHead(200, { "content-type": types[extname(rel)] ?? "application/octet-stream" });
      res.end(req.method === "HEAD" ? undefined : body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export async function launchChromium(): Promise<{ browser: Browser; context: BrowserContext; close(): Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), "qv-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const browser = context.browser() as Browser;
  return {
    browser,
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Serves a built folder (relative to the working directory) and starts
// Chromium around the tests of one file; both are stopped after them.
export function servedChromium(dir: string): { readonly url: string; readonly context: BrowserContext } {
  let server: Awaited<ReturnType<typeof servePage>> | undefined;
  let chrome: Awaited<ReturnType<typeof launchChromium>> | undefined;
  before(async () => {
    server = await servePage(join(process.cwd(), dir));
    chrome = await launchChromium();
  });
  after(async () => {
    await chrome?.close();
    await server?.close();
  });
  return {
    get url() {
      if (!server) throw new Error("the page is not served yet");
      return server.url;
    },
    get context() {
      if (!chrome) throw new Error("Chromium is not started yet");
      return chrome.context;
    },
  };
}

// A fresh page of the grid's component harness at the given viewport; the
// test fails on any page error.
export async function openGridHarness(
  env: { readonly url: string; readonly context: BrowserContext },
  t: { after(fn: () => Promise<void>): void },
  width = 900,
  height = 500,
): Promise<Page> {
  const page = await env.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width, height });
  await page.goto(`${env.url}grid.harness.html`);
  await page.waitForFunction(() => window.lattisHarness !== undefined);
  t.after(async () => {
    await page.close();
    assert.deepEqual(errors, []);
  });
  return page;
}
