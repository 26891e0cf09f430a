// The page in a plain browser, without the host.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { servePage, launchChromium } from "./browser";

const pageDir = join(process.cwd(), "build/page");
let server: Awaited<ReturnType<typeof servePage>>;
let chrome: Awaited<ReturnType<typeof launchChromium>>;

before(async () => {
  server = await servePage(pageDir);
  chrome = await launchChromium();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

test("without the host the page loads cleanly and says no file is open", async () => {
  const page = await chrome.context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(server.url);
  await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  assert.equal(await page.textContent("#fname"), "(未オープン)");
  assert.equal(await page.title(), "(未オープン) — Quorvantile");
  assert.equal(await page.textContent("#size"), "0 B");
  assert.deepEqual(problems, []);
  await page.close();
});
