// The control panel on the built page in Chromium, running on the in-page simulation.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";

const KEY = "qtp-e2e-0001";
const VERSION_PATH = "/provider/v1/desktop/version/check";

let server;
let browser;
const versionRequests = [];

before(async () => {
  server = await startPageServer({
    routes: {
      [`POST ${VERSION_PATH}`]: (req, res) => {
        let body = "";
        req.on("data", (chunk) => (body += chunk));
        req.on("end", () => {
          versionRequests.push(JSON.parse(body));
          res.writeHead(200, { "content-type": "application/json" });
          res.end(
            JSON.stringify({
              data: { upgrade_required: true, minimum_version: "9.9.9", download_url: "" },
            }),
          );
        });
      },
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** A page whose stored profile has no provider API, so nothing is checked until the test says so. */
async function openPanel() {
  const page = await browser.newPage();
  // Keep every request on loopback.
  await page.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  await page.addInitScript(() => {
    if (!window.localStorage.getItem("brellis.provider.profile.v1")) {
      window.localStorage.setItem("brellis.provider.profile.v1", JSON.stringify({ providerBaseUrl: "" }));
    }
  });
  await page.goto(server.url);
  await page.waitForSelector(".toolbar-actions");
  await page.getByPlaceholder("从Quenra Token 网站控制台获取供应API密钥").fill(KEY);
  return page;
}

const startButton = (page) => page.locator(".toolbar-actions > button").nth(0);
const stopButton = (page) => page.locator(".toolbar-actions > button").nth(1);

test("a simulated start reaches Token等单中 and stop returns to 启动", async () => {
  const page = await openPanel();
  await page.waitForFunction(() => !document.querySelector(".toolbar-actions > button")?.disabled);
  await startButton(page).click();
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "Token等单中",
  );
  assert.equal(await startButton(page).getAttribute("title"), "当前状态：Token等单中 · PID 1001");
  const lines = await page.locator(".log-line .log-text").allTextContents();
  assert.ok(lines.includes("正在启动供应 Token"));
  assert.ok(lines.includes("agent.start.ready"));

  await stopButton(page).click();
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "启动",
  );
  const after = await page.locator(".log-line .log-text").allTextContents();
  assert.ok(after.includes("已请求停止供应 Token：gui_stop"));
  assert.ok(after.includes("browser bridge wrote supervisor stop request"));
  await page.close();
});

test("the upgrade dialog blocks start-up when the version check answers upgrade_required", async () => {
  const page = await openPanel();
  await page.getByText("高级配置").click();
  await page.getByLabel("供应方 API").fill(server.origin);
  await startButton(page).click();
  const dialog = page.getByRole("alertdialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /当前版本过低，请升级到 9\.9\.9 以上再连接。/);
  assert.deepEqual(versionRequests.at(-1), { desktop_version: "0.6.2" });
  assert.equal(await startButton(page).isDisabled(), true);
  const lines = await page.locator(".log-line .log-text").allTextContents();
  assert.ok(lines.includes("桌面端版本 0.6.2 低于最低版本要求，已阻止启动。"));
  assert.ok(!lines.includes("正在启动供应 Token"));
  await page.close();
});
