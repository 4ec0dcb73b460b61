// The page's two languages in Chromium: the choice in the settings applies at once, under real pointer
// input, and is kept in the profile; without a choice the page follows the browser's preferred languages.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";
import { clickAt } from "./pointer.mjs";
import { preferLanguages } from "./preferredLanguages.mjs";

const PROFILE_KEY = "brellis.provider.profile.v1";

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

async function openPage(languages) {
  const page = await browser.newPage();
  if (languages) await preferLanguages(page, languages);
  await page.addInitScript((key) => {
    // No provider API: no version check.
    if (!localStorage.getItem(key)) localStorage.setItem(key, JSON.stringify({ providerBaseUrl: "" }));
  }, PROFILE_KEY);
  await page.goto(server.url);
  await page.locator(".log-line").first().waitFor();
  return page;
}

async function chooseLanguage(page, advancedName, optionName) {
  if (!(await page.locator("#provider-language").isVisible())) {
    await clickAt(page, page.getByRole("button", { name: advancedName }));
  }
  await clickAt(page, page.locator("#provider-language"));
  const option = page.locator(".desktop-select-menu [role=option]", { hasText: optionName });
  assert.equal(await clickAt(page, option), "itself", `the option ${optionName} is covered`);
}

const storedLanguage = (page) =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "{}").language ?? null, PROFILE_KEY);

test("choosing English applies at once, is kept in the profile, and following the system again gives Chinese", async () => {
  const page = await openPage();
  await page.getByRole("heading", { name: "配置" }).waitFor();

  await chooseLanguage(page, "高级配置", "English");
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Supply tokens" }).count(), 1);
  assert.equal(await page.locator(".toolbar-actions > button").first().textContent(), "Start");
  assert.equal(await page.getByLabel("Log level").count(), 1, "the open settings are drawn in English too");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  assert.equal(await storedLanguage(page), "en");

  await page.reload();
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  assert.equal(await page.getByRole("heading", { name: "配置" }).count(), 0);

  await chooseLanguage(page, "Advanced", "System");
  await page.getByRole("heading", { name: "配置" }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), "zh-CN");
  assert.equal(await storedLanguage(page), null);
  await page.close();
});

test("without a choice, a browser that prefers English shows English, with English plurals", async () => {
  const page = await openPage(["en-US", "en"]);
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  await page.getByText(/^Got \d+ models? from the server$/).waitFor();
  const themeTitle = await page.getByRole("button", { name: "Theme" }).getAttribute("title");
  assert.match(themeTitle, /^System \((dark|light)\)$/);
  await page.close();
});
