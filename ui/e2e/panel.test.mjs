// The control panel on the built page in Chromium, running on the in-page simulation.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";
import { clickAt } from "./pointer.mjs";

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

/** How many pixels of each chart's canvas are drawn on. */
const drawnPixels = (page) =>
  page.locator(".statistics-chart-canvas canvas").evaluateAll((canvases) =>
    canvases.map((canvas) => {
      const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      let drawn = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) drawn += 1;
      return drawn;
    }),
  );

const totalsText = (page) => page.locator(".statistics-totals").innerText();

/** A page whose profile names no provider API, so no version check (the test above answers one) stands in the way. */
async function openWithoutVersionCheck(path = "", scalePercent = 100) {
  const page = await browser.newPage();
  await page.addInitScript((scale) => {
    window.localStorage.setItem("brellis.provider.profile.v1", JSON.stringify({ providerBaseUrl: "" }));
    window.localStorage.setItem("brellis.ui.scale-percent.v1", String(scale));
  }, scalePercent);
  await page.goto(`${server.url}${path}`);
  await page.waitForSelector(".toolbar-actions");
  return page;
}

test("the statistics open from the sidebar, draw their charts and follow the range; an unreadable history says so", async () => {
  // Zoomed to 125 %, as the sidebar's slider does: the charts must read the pointer where they are drawn.
  const page = await openWithoutVersionCheck("", 125);
  assert.equal(await clickAt(page, page.getByRole("button", { name: "节点统计" })), "itself");
  await page.locator(".statistics-chart-canvas canvas").nth(3).waitFor();
  await page.waitForFunction(
    () => document.querySelector(".statistics-panel")?.getAttribute("aria-busy") === "false",
  );
  const week = await totalsText(page);
  const weekPixels = await drawnPixels(page);
  assert.equal(weekPixels.length, 4);
  for (const drawn of weekPixels) assert.ok(drawn > 2000, `a chart is blank: ${weekPixels}`);
  // The pointer over the newest day's bar shows that day's figures in the legend.
  const today = (await page.locator(".statistics-period").innerText()).slice(-5);
  const plot = await page.locator(".statistics-chart-canvas .u-over").first().boundingBox();
  await page.mouse.move(plot.x + (plot.width * 6.5) / 7, plot.y + plot.height / 2);
  await page.waitForFunction(
    (day) => document.querySelector(".statistics-chart-canvas .u-legend .u-value")?.textContent === day,
    today,
  );
  assert.match(
    await page.locator(".statistics-chart-canvas").first().getAttribute("aria-label"),
    /^等单与处理时长，\d\d-\d\d 至 \d\d-\d\d：等单 \d+ 小时 \d+ 分/,
  );

  assert.equal(await clickAt(page, page.getByRole("radio", { name: "24 小时" })), "itself");
  await page.waitForFunction(
    (before) => {
      const totals = document.querySelector(".statistics-totals")?.textContent;
      return totals !== undefined && totals !== before;
    },
    week.replace(/\n/g, ""),
  );
  assert.notEqual(await totalsText(page), week);
  assert.equal(await page.getByRole("radio", { name: "24 小时" }).getAttribute("aria-checked"), "true");
  assert.match(
    await page.locator(".statistics-period").innerText(),
    /^\d\d-\d\d \d\d:00 至 \d\d-\d\d \d\d:00$/,
  );
  for (const drawn of await drawnPixels(page)) assert.ok(drawn > 2000);
  await page.close();

  const unreadable = await openWithoutVersionCheck("?simulate=statistics-unavailable");
  await clickAt(unreadable, unreadable.getByRole("button", { name: "节点统计" }));
  await unreadable.getByText("历史记录暂不可用，节点照常运行。请稍后再看。").waitFor();
  assert.equal(await unreadable.locator(".statistics-chart-canvas").count(), 0);
  // The rest of the page goes on.
  await clickAt(unreadable, unreadable.getByRole("button", { name: "供应 Token" }));
  await unreadable.locator(".toolbar-actions").waitFor();
  await unreadable.close();
});

test("the machine area shows the simulated GPUs and a click closes and opens it, remembered", async () => {
  const page = await browser.newPage();
  await page.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  // No provider API: the earlier test's version check must not raise its dialog over the area.
  await page.addInitScript(() => {
    window.localStorage.setItem("brellis.provider.profile.v1", JSON.stringify({ providerBaseUrl: "" }));
  });
  await page.goto(server.url);
  const toggle = page.locator(".machine-toggle");
  const vram = page.getByRole("meter", { name: "显存" });
  await page.getByRole("article", { name: "AMD Radeon 780M" }).waitFor();
  assert.equal(await toggle.getAttribute("aria-expanded"), "true");
  assert.equal(await vram.count(), 2);
  assert.match(await vram.first().getAttribute("aria-valuetext"), /^已用 \d+\.\d GiB，共 24\.0 GiB（\d+%）$/);
  assert.equal(await page.getByRole("meter", { name: "GTT 共享内存" }).count(), 1);
  assert.match(await page.locator(".machine-summary").textContent(), /2 个 GPU/);

  assert.equal(await clickAt(page, toggle), "itself");
  await page.waitForFunction(() => document.querySelector(".gpu-card") === null);
  assert.equal(await toggle.getAttribute("aria-expanded"), "false");
  assert.equal(await page.evaluate(() => localStorage.getItem("brellis.ui.machine-area-open.v1")), "false");

  // The next load keeps it closed until it is opened again.
  await page.reload();
  await page.locator(".machine-toggle").waitFor();
  assert.equal(await toggle.getAttribute("aria-expanded"), "false");
  assert.equal(await clickAt(page, toggle), "itself");
  await page.getByRole("article", { name: "NVIDIA GeForce RTX 4090" }).waitFor();
  assert.match(await page.locator(".gpu-readings").first().textContent(), /利用率\s*\d+%.*温度\s*\d+ °C/);
  await page.close();
});
