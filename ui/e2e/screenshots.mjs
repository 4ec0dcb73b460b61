// Takes screenshots of the built page in both themes, at three scales and three widths, for a person to
// look at: `npm run build && node ui/e2e/screenshots.mjs`. Files go to test-results/screenshots/.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, screenshotDir, startPageServer } from "./harness.mjs";

const server = await startPageServer();
const browser = await launchBrowser();
mkdirSync(screenshotDir, { recursive: true });
const only = process.argv[2];
try {
  for (const theme of ["dark", "light"]) {
    for (const [width, height, scale] of [
      [1240, 960, 100],
      [1240, 960, 80],
      [1240, 960, 125],
      [900, 900, 100],
      [680, 900, 100],
    ]) {
      const name = `${theme}-${width}-${scale}`;
      if (only && !name.includes(only)) continue;
      const page = await browser.newPage({ viewport: { width, height } });
      await page.addInitScript(
        ([t, s]) => {
          localStorage.setItem("brellis-theme-mode", t);
          localStorage.setItem("brellis.ui.scale-percent.v1", String(s));
        },
        [theme, scale],
      );
      await page.goto(server.url);
      await page.getByText(/已从服务器同步模型列表/).waitFor();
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
  // A few interface states, in both themes.
  for (const theme of ["dark", "light"]) {
    if (only && !`${theme}-states`.includes(only)) continue;
    const page = await browser.newPage({ viewport: { width: 1240, height: 960 } });
    await page.addInitScript((t) => localStorage.setItem("brellis-theme-mode", t), theme);
    await page.goto(server.url);
    await page.getByText(/已从服务器同步模型列表/).waitFor();
    await page.getByRole("button", { name: /高级配置/ }).click();
    await page.locator("#provider-log-level").click();
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(screenshotDir, `${theme}-select-open.png`) });
    await page.keyboard.press("Escape");
    await page.getByLabel("API 密钥", { exact: true }).fill("sk-wrong-prefix");
    await page.getByTitle("保存配置").click();
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(screenshotDir, `${theme}-key-warning.png`) });
    await page.getByRole("button", { name: "我知道了" }).click();
    await page.getByLabel("API 密钥", { exact: true }).fill("qtp-screenshot");
    await page.getByTitle("保存配置").click();
    await page.getByRole("button", { name: /高级配置/ }).click();
    await page.getByRole("button", { name: "启动" }).click();
    await page.waitForTimeout(700);
    await page.screenshot({ path: join(screenshotDir, `${theme}-running-toast.png`) });
    await page.getByRole("button", { name: "主题切换" }).click();
    await page.screenshot({
      path: join(screenshotDir, `${theme}-theme-menu.png`),
      clip: { x: 0, y: 0, width: 420, height: 320 },
    });
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
console.log(`screenshots in ${screenshotDir}`);
