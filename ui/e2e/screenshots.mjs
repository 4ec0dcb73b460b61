// Takes screenshots of the built page in both languages and both themes, at three scales and three
// widths, and of a few states (the machine area among them), for a person to look at:
// `npm run build && node ui/e2e/screenshots.mjs [part of a name]`.
// Files go to test-results/screenshots/, named language-theme-width-scale.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, screenshotDir, startPageServer } from "./harness.mjs";
import { preferLanguages } from "./preferredLanguages.mjs";

// The browser prefers Chinese; English is what the desktop window sets for an English system.
const LANGUAGES = [
  { name: "zh-CN", preferred: null, synced: /已从服务器同步模型列表/ },
  { name: "en", preferred: ["en-US", "en"], synced: /models? from the server/ },
];

const server = await startPageServer();
const browser = await launchBrowser();
mkdirSync(screenshotDir, { recursive: true });
const only = process.argv[2];

async function openPage(language, theme, { width = 1240, height = 960, scale = 100 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  if (language.preferred) await preferLanguages(page, language.preferred);
  await page.addInitScript(
    ([t, s]) => {
      localStorage.setItem("brellis-theme-mode", t);
      localStorage.setItem("brellis.ui.scale-percent.v1", String(s));
    },
    [theme, scale],
  );
  await page.goto(server.url);
  await page.getByText(language.synced).waitFor();
  return page;
}

try {
  for (const language of LANGUAGES) {
    for (const theme of ["dark", "light"]) {
      for (const [width, height, scale] of [
        [1240, 960, 100],
        [1240, 960, 80],
        [1240, 960, 125],
        [900, 900, 100],
        [680, 900, 100],
      ]) {
        const name = `${language.name}-${theme}-${width}-${scale}`;
        if (only && !name.includes(only)) continue;
        const page = await openPage(language, theme, { width, height, scale });
        await page.waitForTimeout(300);
        // Narrow windows scroll: one shot at the top and one at the bottom (full-page captures of the
        // scaled frame leave text out in headless Chromium, so they would mislead).
        await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
        if (width < 1000) {
          await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
          await page.waitForTimeout(150);
          await page.screenshot({ path: join(screenshotDir, `${name}-bottom.png`) });
        }
        await page.close();
      }
    }
  }
  // A few interface states, in both languages and both themes.
  for (const language of LANGUAGES) {
    for (const theme of ["dark", "light"]) {
      const prefix = `${language.name}-${theme}`;
      if (only && !`${prefix}-states`.includes(only)) continue;
      const page = await openPage(language, theme);
      // The machine area with the simulation's two GPUs, after a few seconds of their last hour.
      await page.waitForTimeout(3200);
      await page.locator(".machine-panel").screenshot({ path: join(screenshotDir, `${prefix}-machine.png`) });
      await page.locator(".advanced-toggle").click();
      await page.locator("#provider-log-level").click();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(screenshotDir, `${prefix}-select-open.png`) });
      await page.keyboard.press("Escape");
      const key = page.locator("#provider-api-key");
      const save = page.locator(".config-panel .panel-header button");
      await key.fill("sk-wrong-prefix");
      await save.click();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(screenshotDir, `${prefix}-key-warning.png`) });
      await page.locator(".provider-api-key-warning-dialog button").click();
      await key.fill("qtp-screenshot");
      await save.click();
      await page.locator(".advanced-toggle").click();
      await page.locator(".toolbar-actions > button").first().click();
      await page.waitForTimeout(700);
      await page.screenshot({ path: join(screenshotDir, `${prefix}-running-toast.png`) });
      await page.locator(".theme-trigger").click();
      await page.screenshot({
        path: join(screenshotDir, `${prefix}-theme-menu.png`),
        clip: { x: 0, y: 0, width: 420, height: 320 },
      });
      await page.close();
    }
  }
  // The statistics view, on the simulation's recorded history, in both languages and both themes.
  for (const language of LANGUAGES) {
    for (const theme of ["dark", "light"]) {
      const name = `${language.name}-${theme}-statistics`;
      if (only && !name.includes(only)) continue;
      const page = await openPage(language, theme);
      await page.locator(".nav-button").nth(1).click();
      await page.locator(".statistics-chart-canvas canvas").nth(3).waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
      await page.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
}
console.log(`screenshots in ${screenshotDir}`);
