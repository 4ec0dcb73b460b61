// axe-core over the built page in Chromium: both themes, the advanced settings open, every dialog, the open
// menus and a searched log. No serious or critical violation is allowed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { launchBrowser, startPageServer } from "./harness.mjs";
import { emitLines, openOnFakeShell } from "./fakeShell.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const VERSION_PATH = "/provider/v1/desktop/version/check";

let server;
let browser;

before(async () => {
  server = await startPageServer({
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

/** Runs axe over the whole document and fails on serious or critical violations, listing them. */
async function assertAccessible(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) {
    await page.addScriptTag({ content: axeSource });
  }
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ["violations"],
      // Off by default (experimental): the visible text of a control must be part of its name.
      rules: { "label-content-name-mismatch": { enabled: true } },
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary}`),
    }));
  });
  const serious = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  assert.deepEqual(serious, [], `${state}: ${JSON.stringify(serious, null, 2)}`);
}

async function openPage(theme, viewport) {
  const page = await browser.newPage(viewport ? { viewport } : {});
  await page.addInitScript((t) => {
    // No provider API: no version check until a test asks for one.
    localStorage.setItem("brellis-theme-mode", t);
    localStorage.setItem("brellis.provider.profile.v1", JSON.stringify({ providerBaseUrl: "" }));
  }, theme);
  await page.goto(server.url);
  await page.getByText(/已从服务器同步模型列表/).waitFor();
  return page;
}

for (const theme of ["dark", "light"]) {
  describe(`the ${theme} theme`, () => {
    test("the page with the advanced settings open, a menu open, and a searched log", async () => {
      const page = await openPage(theme);
      await page.getByRole("button", { name: /高级配置/ }).click();
      await page.locator("#provider-log-level").waitFor();
      await assertAccessible(page, "advanced settings open");

      await page.locator("#provider-api-format").click();
      await page.locator(".desktop-select-menu").waitFor();
      await assertAccessible(page, "framework menu open");
      await page.keyboard.press("Escape");

      await page.getByRole("button", { name: "主题切换" }).click();
      await page.getByRole("menu", { name: "主题选项" }).waitFor();
      await assertAccessible(page, "theme menu open");
      await page.keyboard.press("Escape");

      await page.getByRole("searchbox", { name: "搜索日志" }).fill("模型");
      await page.locator(".log-match").first().waitFor();
      await page.getByRole("button", { name: "系统", exact: true }).click();
      await assertAccessible(page, "searched and filtered log");

      await page.getByRole("button", { name: "节点统计" }).click();
      await page.locator(".statistics-chart-canvas canvas").nth(3).waitFor();
      await assertAccessible(page, "statistics");
      await page.close();
    });

    test("the key warning dialog", async () => {
      const page = await openPage(theme);
      const key = page.getByLabel("API 密钥", { exact: true });
      await key.fill("sk-wrong");
      await key.blur();
      await page.getByRole("alertdialog", { name: "供应 Token API 密钥格式不正确" }).waitFor();
      await assertAccessible(page, "key warning dialog");
      await page.close();
    });

    test("the upgrade dialog of the version gate", async () => {
      const page = await openPage(theme);
      await page.getByLabel("API 密钥", { exact: true }).fill("qtp-a11y-0001");
      await page.getByRole("button", { name: /高级配置/ }).click();
      await page.getByLabel("供应方 API").fill(server.origin);
      await page.getByRole("button", { name: "启动" }).click();
      await page.getByRole("alertdialog", { name: "请升级桌面端后再连接" }).waitFor();
      await assertAccessible(page, "upgrade dialog");
      await page.close();
    });

    test("the upgrade dialog raised by the agent, while it runs and after it ended", async () => {
      const page = await openOnFakeShell(browser, server.url, {
        provider_process_snapshot: { status: "running", pid: 31, lastExitCode: null, stopReason: null },
      });
      await page.evaluate((t) => {
        document.documentElement.dataset.theme = t;
      }, theme);
      await emitLines(page, ["PROVIDER_VERSION_TOO_OLD upgrade to 9.9.9"]);
      const dialog = page.getByRole("alertdialog", { name: "请升级桌面端后再连接" });
      await dialog.getByRole("button", { name: "停止" }).waitFor();
      await assertAccessible(page, "agent's upgrade dialog with 停止");
      await page.evaluate(() => {
        const shell = window.__fakeShell;
        shell.answers.provider_process_snapshot = { status: "crashed", pid: null, lastExitCode: 1 };
        shell.emit([{ type: "exited", exitCode: 1 }]);
      });
      await dialog.getByRole("button", { name: "关闭" }).waitFor();
      await assertAccessible(page, "agent's upgrade dialog with 关闭");
      await page.close();
    });
  });
}

test("a narrow window at 125 %", async () => {
  const page = await openPage("dark", { width: 680, height: 800 });
  await page.evaluate(() => localStorage.setItem("brellis.ui.scale-percent.v1", "125"));
  await page.reload();
  await page.getByText(/已从服务器同步模型列表/).waitFor();
  await assertAccessible(page, "680 px at 125 %");
  await page.close();
});
