// The agent beyond one page, on the built page in Chromium with the in-page simulation and real pointer
// input: a node the last page left running (a reload stands in for quitting and starting the app
// again), stop and forced stop, the question before a second node, the restart after a crash and the log
// folder button the simulation cannot offer, and the background service's node on a fake shell. Playwright's clock stands in for the 15 s and 1 s waits.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openOnFakeShell } from "./fakeShell.mjs";
import { launchBrowser, startPageServer } from "./harness.mjs";

const KEY = "qtp-e2e-0002";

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

/** A fresh tab on the panel, with `simulate` behaviours for the simulated agent. */
async function openPanel(simulate = []) {
  const page = await browser.newPage();
  await page.clock.install();
  await page.addInitScript(() => {
    // No provider API: nothing to check before a start.
    window.localStorage.setItem("brellis.provider.profile.v1", JSON.stringify({ providerBaseUrl: "" }));
  });
  const query = simulate.map((name) => `simulate=${name}`).join("&");
  await page.goto(query === "" ? server.url : `${server.url}?${query}`);
  await fillKey(page);
  return page;
}

async function fillKey(page) {
  await page.waitForSelector(".toolbar-actions");
  await page.getByPlaceholder("从Quenra Token 网站控制台获取供应API密钥").fill(KEY);
}

const toolbarButton = (page, text) => page.locator(".toolbar-actions > button", { hasText: text });
const startButton = (page) => page.locator(".toolbar-actions > button").nth(0);
const notice = (page) => page.locator(".leftover-notice");

async function startNode(page) {
  await startButton(page).click();
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "Token等单中",
  );
}

test("a node the last page left running is shown after a reload and stopped from the notice", async () => {
  const page = await openPanel();
  await startNode(page);
  assert.equal(await notice(page).count(), 0);
  await page.reload();
  await fillKey(page);

  await notice(page).waitFor();
  assert.match(await notice(page).textContent(), /之前窗口启动的供应节点仍在运行（PID 1001，自 .+ 起）。/);
  // This page knows nothing of the run itself.
  assert.equal(await startButton(page).textContent(), "启动");

  // A start asks first; cancelling starts nothing.
  await startButton(page).click();
  const dialog = page.getByRole("alertdialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /同一个 API 密钥的两个节点会互相争抢订单/);
  await dialog.getByRole("button", { name: "取消" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await startButton(page).textContent(), "启动");

  await notice(page).getByRole("button", { name: "停止该节点" }).click();
  await notice(page).waitFor({ state: "detached" });
  const lines = await page.locator(".log-line .log-text").allTextContents();
  assert.ok(lines.includes("已请求停止之前窗口启动的供应节点：PID 1001"));
  assert.ok(lines.includes("之前窗口启动的供应节点已停止：PID 1001"));

  // Nothing left: a start goes ahead without a question.
  await startNode(page);
  await page.close();
});

test("the background service's node is shown instead of a start, refuses one, and is stopped from its notice", async () => {
  const startedAt = new Date(2025, 5, 1, 14, 30, 5).toISOString();
  const page = await openOnFakeShell(browser, server.url, {
    provider_foreign_node: {
      owner: "service",
      status: "running",
      pid: 777,
      startedAt,
      runtimeState: "ready",
      restarts: 0,
    },
    // The run record lists the service's agent too.
    provider_leftover_agent: { pid: 777, controlPath: "/tmp/orvane-e2e/control.json", startedAt },
    provider_stop_foreign_node: { owner: "service", status: "running", pid: 777 },
  });
  await fillKey(page);
  const serviceNotice = page.locator(".foreign-node-notice");
  await serviceNotice.waitFor();
  assert.match(
    await serviceNotice.textContent(),
    /后台服务（orvane node run）正在本机运行节点（PID 777，自 .+ 起）。 节点状态：ready。/,
  );
  assert.equal(await page.locator(".leftover-notice").count(), 1);

  await startButton(page).click();
  const banner = page.locator(".error-banner");
  await banner.waitFor();
  assert.match(
    await banner.textContent(),
    /^后台服务（orvane node run）已在本机运行节点，本窗口不会再启动第二个。/,
  );
  assert.equal(await page.getByRole("alertdialog").count(), 0);

  await serviceNotice.getByRole("button", { name: "停止" }).click();
  await serviceNotice.getByRole("button", { name: "停止中" }).waitFor();
  await page.evaluate(() => {
    window.__fakeShell.answers.provider_foreign_node = null;
    window.__fakeShell.answers.provider_leftover_agent = null;
  });
  await serviceNotice.waitFor({ state: "detached" });
  const commands = await page.evaluate(() => window.__fakeShell.calls.map((call) => call.cmd));
  assert.equal(commands.filter((cmd) => cmd === "provider_stop_foreign_node").length, 1);
  assert.equal(commands.filter((cmd) => cmd === "provider_start").length, 0);
  await page.close();
});

test("a leftover that ignores its stop request is forced 15 s later, and then a second node may start", async () => {
  const page = await openPanel(["agent-ignores-stop"]);
  await startNode(page);
  await page.reload();
  await fillKey(page);
  await notice(page).waitFor();

  await notice(page).getByRole("button", { name: "停止该节点" }).click();
  await notice(page).getByRole("button", { name: "停止中" }).waitFor();
  assert.equal(await notice(page).getByRole("button", { name: "强制停止" }).count(), 0);
  await page.clock.fastForward(15000);
  await notice(page).getByRole("button", { name: "强制停止" }).click();
  await notice(page).waitFor({ state: "detached" });

  await startButton(page).click();
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "Token等单中",
  );
  await page.close();
});

test("the toolbar offers a forced stop once a stop request has had no effect for 15 s", async () => {
  const page = await openPanel(["agent-ignores-stop"]);
  await startNode(page);
  await toolbarButton(page, "停止").first().click();
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "停止中",
  );
  assert.equal(await toolbarButton(page, "强制停止").count(), 0);
  await page.clock.fastForward(14000);
  assert.equal(await toolbarButton(page, "强制停止").count(), 0);
  await page.clock.fastForward(1000);
  const force = toolbarButton(page, "强制停止");
  await force.waitFor();
  assert.equal(await force.getAttribute("title"), "停止请求 15 秒内未生效，强制结束节点进程");
  await force.click();
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "启动",
  );
  assert.equal(await toolbarButton(page, "强制停止").count(), 0);
  assert.ok(
    (await page.locator(".log-line .log-text").allTextContents()).includes(
      "正在强制停止供应 Token：PID 1001",
    ),
  );
  await page.close();
});

test("the restart switch is stored in the profile and starts a crashed node again", async () => {
  const page = await openPanel(["agent-crashes"]);
  await page.getByText("高级配置").click();
  const toggle = page.getByLabel("崩溃后自动重启");
  assert.equal(await toggle.isChecked(), false);
  await toggle.click();
  assert.equal(await toggle.isChecked(), true);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("brellis.provider.profile.v1")));
  assert.equal(stored.autoRestart, true);

  await startNode(page);
  // The simulated agent exits with status 1 a second after it is ready; the restart comes a second later.
  await page.clock.fastForward(1000);
  await page.getByText("供应节点意外退出，1 秒后自动重启（第 1 次）。").waitFor();
  await page.clock.fastForward(1000);
  await page.waitForFunction(
    () =>
      [...document.querySelectorAll(".log-line .log-text")].filter(
        (p) => p.textContent === "正在启动供应 Token",
      ).length === 2,
  );
  // Turned off, the next crash stays down. While the node runs the configuration is folded: opened first.
  await page.getByRole("button", { name: "展开", exact: true }).click();
  await page.getByText("高级配置").click();
  await toggle.click();
  await page.clock.fastForward(1000);
  await page.waitForFunction(
    () => document.querySelector(".toolbar-actions > button")?.textContent === "启动",
  );
  await page.clock.fastForward(60000);
  const starts = (await page.locator(".log-line .log-text").allTextContents()).filter(
    (line) => line === "正在启动供应 Token",
  );
  assert.equal(starts.length, 2);
  await page.close();
});

test("the simulation has no log folder, and the button says so", async () => {
  const page = await openPanel();
  const button = page.getByRole("button", { name: "打开日志文件夹" });
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".log-panel button")].some(
      (b) => b.textContent === "打开日志文件夹" && b.disabled,
    ),
  );
  assert.equal(await button.isDisabled(), true);
  assert.equal(await button.getAttribute("title"), "浏览器模拟中没有日志文件夹");
  await page.close();
});
