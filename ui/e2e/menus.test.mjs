// Every drop-down menu is drawn above the rest of the page: a real pointer click on each option, at the
// point where the option is drawn, picks that option. In both themes, at every scale and at the three
// layout widths.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";
import { clickAt } from "./pointer.mjs";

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

const SELECTS = [
  "provider-model-code",
  "provider-api-format",
  "provider-runtime-model-id",
  "provider-log-level",
];

// The waits below run in the page and look again on each change of the document, instead of on every
// animation frame as waitForFunction does: hundreds of picks per page made that polling most of the cost.
function whenMenuClosedShowing([id, text]) {
  const holds = () =>
    document.querySelector(".desktop-select-menu") === null &&
    document.querySelector(`#${CSS.escape(id)} .desktop-select-label`)?.textContent === text;
  return new Promise((resolve, reject) => {
    if (holds()) return resolve(true);
    const observer = new MutationObserver(() => {
      if (!holds()) return;
      observer.disconnect();
      clearTimeout(timer);
      resolve(true);
    });
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`${id} did not close showing "${text}"`));
    }, 10000);
    observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

function whenThemeModeIs(mode) {
  return new Promise((resolve, reject) => {
    if (document.documentElement.dataset.themeMode === mode) return resolve(true);
    const observer = new MutationObserver(() => {
      if (document.documentElement.dataset.themeMode !== mode) return;
      observer.disconnect();
      clearTimeout(timer);
      resolve(true);
    });
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`the theme mode did not become ${mode}`));
    }, 10000);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme-mode"] });
  });
}

async function chooseEveryOption(page, selectId, width) {
  const trigger = page.locator(`#${selectId}`);
  const menu = page.locator(".desktop-select-menu");
  await clickAt(page, trigger);
  const labels = await menu.locator(".desktop-select-option-label").allTextContents();
  assert.ok(labels.length > 0, `${width} px: ${selectId} has options`);
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });

  for (const [index, label] of labels.entries()) {
    await clickAt(page, trigger);
    const top = await clickAt(page, menu.locator("[role=option]").nth(index));
    assert.equal(top, "itself", `${width} px: ${selectId}: option "${label}" is covered`);
    await page.evaluate(whenMenuClosedShowing, [selectId, label]);
  }
}

async function chooseEveryTheme(page, lastMode, width) {
  const modes = ["system", "light", "dark"].filter((mode) => mode !== lastMode).concat(lastMode);
  const labels = { system: "系统", light: "浅色", dark: "深色" };
  const trigger = page.getByRole("button", { name: "主题切换" });
  for (const mode of modes) {
    await clickAt(page, trigger);
    const top = await clickAt(page, page.getByRole("menuitemradio", { name: labels[mode] }));
    assert.equal(top, "itself", `${width} px: theme item ${mode} is covered`);
    await page.evaluate(whenThemeModeIs, mode);
  }
}

// One page per theme and scale, resized through the three widths as a user resizes the window: a page load
// costs more than all of a width's clicks.
for (const theme of ["dark", "light"]) {
  describe(`menus in the ${theme} theme`, () => {
    for (const scale of [80, 100, 125]) {
      test(`at ${scale} %, 1240, 900 and 680 px wide: every option is picked by a click where it is drawn`, async () => {
        const page = await browser.newPage({ viewport: { width: 1240, height: 960 } });
        await page.addInitScript(
          ([t, s]) => {
            localStorage.setItem("brellis-theme-mode", t);
            localStorage.setItem("brellis.ui.scale-percent.v1", String(s));
          },
          [theme, scale],
        );
        await page.goto(server.url);
        await page.getByText(/已从服务器同步模型列表/).waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
        await clickAt(page, page.getByRole("button", { name: /高级配置/ }));
        await page.locator("#provider-log-level").waitFor();
        for (const width of [1240, 900, 680]) {
          await page.setViewportSize({ width, height: 960 });
          await page.waitForFunction((w) => window.innerWidth === w, width);
          for (const id of SELECTS) await chooseEveryOption(page, id, width);
          await chooseEveryTheme(page, theme, width);
        }
        await page.close();
      });
    }
  });
}
