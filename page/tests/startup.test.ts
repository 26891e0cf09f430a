// The page in a plain browser, without the host.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedChromium } from "./browser";

const env = servedChromium("build/page");

test("without the host the page loads cleanly and says no file is open", async () => {
  const page = await env.context.newPage();
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(env.url);
  await page.waitForFunction(() => document.getElementById("emptyhint")?.classList.contains("show"));
  assert.equal(await page.textContent("#fname"), "(未オープン)");
  assert.equal(await page.title(), "(未オープン) — Quorvantile");
  assert.equal(await page.textContent("#size"), "0 B");
  assert.deepEqual(problems, []);
  await page.close();
});
