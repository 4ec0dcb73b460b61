// The page built with a pseudo-locale in place of English (every letter accented, texts 40 % longer)
// draws every view without clipping a text or running one into another: the settings, the menus, the
// dialogs, the running toolbar, the log and the other page, wide and narrow, at 100 and 125 %.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { launchBrowser, repoRoot, startPageServer } from "./harness.mjs";
import { layoutProblems } from "./layoutProblems.mjs";
import { clickAt } from "./pointer.mjs";
import { preferLanguages } from "./preferredLanguages.mjs";

const pseudoDir = join(repoRoot, "build", "page-pseudo");
const VERSION_PATH = "/provider/v1/desktop/version/check";

let server;
let browser;

before(async () => {
  const build = spawnSync(
    join(repoRoot, "node_modules", ".bin", "vite"),
    ["build", "--mode", "pseudo", "--outDir", pseudoDir, "--emptyOutDir", "--logLevel", "warn"],
    { cwd: repoRoot, encoding: "utf8" },
  );
  assert.equal(build.status, 0, `the pseudo-locale build failed:\n${build.stdout}${build.stderr}`);
  server = await startPageServer({
    root: pseudoDir,
    routes: {
      [`POST ${VERSION_PATH}`]: (_req, res) => {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ data: { upgrade_required: true, minimum_version: "9.9.9" } }));
      },
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage({ width = 1240, height = 960, scale = 100, profile = { providerBaseUrl: "" } } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  await preferLanguages(page, ["en-US", "en"]);
  await page.addInitScript(
    ([storedProfile, storedScale]) => {
      localStorage.setItem("brellis.provider.profile.v1", JSON.stringify(storedProfile));
      localStorage.setItem("brellis.ui.scale-percent.v1", String(storedScale));
    },
    [profile, scale],
  );
  await page.goto(server.url);
  await page.locator(".log-line").first().waitFor();
  return page;
}

async function assertLaidOut(page, view) {
  const problems = await page.evaluate(layoutProblems);
  assert.deepEqual(problems, [], `${view}:\n${problems.join("\n")}`);
}

const advancedToggle = (page) => page.locator(".advanced-toggle");
const startButton = (page) => page.locator(".toolbar-actions > button").first();

for (const scale of [100, 125]) {
  describe(`at ${scale} %`, () => {
    for (const [width, height] of [
      [1240, 960],
      [680, 900],
    ]) {
      test(`${width} px: the settings open, each menu, the log searched, the statistics, the other page`, async () => {
        const page = await openPage({ width, height, scale });
        await assertLaidOut(page, "the page");
        await clickAt(page, advancedToggle(page));
        await page.locator("#provider-language").waitFor();
        await assertLaidOut(page, "the advanced settings");
        for (const select of ["provider-language", "provider-log-level", "provider-api-format"]) {
          await clickAt(page, page.locator(`#${select}`));
          await page.locator(".desktop-select-menu").waitFor();
          await assertLaidOut(page, `the menu of ${select}`);
          await page.keyboard.press("Escape");
        }
        await clickAt(page, page.locator(".theme-trigger"));
        await page.locator(".theme-menu").waitFor();
        await assertLaidOut(page, "the theme menu");
        await page.keyboard.press("Escape");
        await page.locator(".log-search-input").fill("e");
        await assertLaidOut(page, "the searched log");
        await clickAt(page, page.locator(".nav-button").nth(1));
        await page.locator(".statistics-chart-canvas canvas").nth(3).waitFor();
        await assertLaidOut(page, "the statistics");
        await clickAt(page, page.locator(".nav-button").nth(2));
        await page.locator(".placeholder-panel").waitFor();
        await assertLaidOut(page, "the other page");
        await page.close();
      });
    }

    test("the key warning, the saved toast and the running toolbar", async () => {
      const page = await openPage({ scale });
      const key = page.locator("#provider-api-key");
      await key.fill("sk-wrong");
      await key.blur();
      await page.locator(".provider-api-key-warning-dialog").waitFor();
      await assertLaidOut(page, "the key warning");
      await page.keyboard.press("Escape");
      await key.fill("qtp-pseudo-0001");
      await clickAt(page, page.locator(".config-panel .panel-header button"));
      await page.locator(".floating-toast").waitFor();
      await assertLaidOut(page, "the saved toast");
      await clickAt(page, startButton(page));
      await page.locator(".toolbar-actions > button.is-inferring").waitFor();
      await assertLaidOut(page, "the running toolbar");
      await page.close();
    });

    test("the upgrade dialog", async () => {
      const page = await openPage({
        scale,
        profile: { providerBaseUrl: server.origin, apiKey: "qtp-pseudo-0002" },
      });
      await clickAt(page, startButton(page));
      await page.locator(".blocking-dialog, [role=alertdialog]").first().waitFor();
      await assertLaidOut(page, "the upgrade dialog");
      await page.close();
    });
  });
}
