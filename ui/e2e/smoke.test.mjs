import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";

let server;
let browser;
before(async () => {
  server = await startPageServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test("the built page loads with its title and root", async () => {
  const page = await browser.newPage();
  await page.goto(server.url);
  assert.equal(await page.title(), "Quenra Token 桌面端");
  assert.equal(await page.getAttribute("html", "lang"), "zh-CN");
  await page.waitForSelector("#root .app-shell", { state: "attached" });
});
