// The built page in Chromium on its in-page simulation: start-up, scale, theme, navigation, the key kept
// out of local storage, and a reload that keeps the settings.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startPageServer } from "./harness.mjs";
import { clickAt } from "./pointer.mjs";

const SECRET_KEY = "qtp-e2e-not-a-real-key-7f3a";
let server;
let browser;
const versionChecks = [];

before(async () => {
  server = await startPageServer({
    routes: {
      // Stands in for the platform's provider API: the simulation posts the version check itself.
      "POST /provider/v1/desktop/version/check": (req, res) => {
        let body = "";
        req.on("data", (chunk) => (body += chunk));
        req.on("end", () => {
          versionChecks.push({ contentType: req.headers["content-type"], body: JSON.parse(body) });
          res.writeHead(200, { "content-type": "application/json" });
          res.end(JSON.stringify({ data: { upgrade_required: false, minimum_version: "0.5.0" } }));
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

const storageDump = (page) => page.evaluate(() => JSON.stringify({ ...localStorage }));
/**
 * Changes the system colour preference and waits until the page has been told: the page's own listener,
 * registered earlier, has run by the time this one does.
 */
async function changePreference(page, scheme) {
  const seen = page.evaluate(
    (s) =>
      new Promise((resolve) => {
        const query = matchMedia("(prefers-color-scheme: dark)");
        if (query.matches === (s === "dark")) resolve("unchanged");
        else query.addEventListener("change", () => resolve("changed"), { once: true });
      }),
    scheme,
  );
  await page.emulateMedia({ colorScheme: scheme });
  return seen;
}

const rootAttr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);

describe("the page on its simulation", () => {
  let page;
  before(async () => {
    page = await browser.newPage();
    await page.emulateMedia({ colorScheme: "dark" });
    await page.goto(server.url);
    await page.getByText(/已从服务器同步模型列表（4 个）/).waitFor();
  });
  after(() => page.close());

  test("starts in system mode on the provider page with a stored scale of 100", async () => {
    assert.equal(await rootAttr(page, "data-theme-mode"), "system");
    assert.equal(await rootAttr(page, "data-theme"), "dark");
    assert.equal(await page.evaluate(() => localStorage.getItem("brellis.ui.scale-percent.v1")), "100");
    assert.match(await page.locator("nav button.active").innerText(), /供应 Token/);
    assert.equal(await page.locator(".app-version").innerText(), "v0.6.2");
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("brellis.provider.profile.v1")));
    assert.equal(stored.nodeName, "browser-host");
    assert.equal(stored.runtimeModelId, "Qwen/Qwen3.8-27B");
  });

  test("follows the system preference in system mode only", async () => {
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  });

  test("starts and stops the simulated agent with the key kept out of local storage", async () => {
    await page.getByLabel("API 密钥", { exact: true }).fill(SECRET_KEY);
    await page.getByRole("button", { name: /高级配置/ }).click();
    await page.getByLabel("供应方 API").fill(server.origin);
    await page.getByRole("button", { name: "启动" }).click();
    await page.getByRole("button", { name: "Token等单中" }).waitFor();
    assert.equal(versionChecks.length >= 1, true);
    assert.deepEqual(versionChecks.at(-1).body, { desktop_version: "0.6.2" });
    await page.getByText("browser bridge started provider simulation").waitFor();
    await page.getByRole("button", { name: "停止" }).click();
    await page.getByText("browser bridge wrote supervisor stop request").waitFor();
    await page.getByRole("button", { name: "启动" }).waitFor();
    assert.ok(!(await storageDump(page)).includes(SECRET_KEY), "the key must not reach local storage");
  });

  test("stores the scale from the slider", async () => {
    const slider = page.locator("#ui-scale-slider");
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.evaluate(() => localStorage.getItem("brellis.ui.scale-percent.v1")), "105");
    assert.equal(
      await page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue("--ui-scale").trim(),
      ),
      "1.05",
    );
    assert.equal(await page.locator(".ui-scale-header output").innerText(), "105%");
  });

  test("switches theme and page", async () => {
    await page.getByRole("button", { name: "主题切换" }).click();
    await page.getByRole("menuitemradio", { name: /浅色/ }).click();
    assert.equal(await rootAttr(page, "data-theme"), "light");
    assert.equal(await page.evaluate(() => localStorage.getItem("brellis-theme-mode")), "light");
    // An explicit mode ignores the system preference: after real changes of the preference (the page
    // has seen each one), the theme is still light.
    assert.equal(await changePreference(page, "light"), "changed");
    assert.equal(await changePreference(page, "dark"), "changed");
    assert.equal(await rootAttr(page, "data-theme"), "light");
    const fg = await page.evaluate(() => getComputedStyle(document.body).color);
    assert.equal(fg, "rgb(16, 24, 40)");

    // The log draws only the rows in view, following the newest: the newest line is the one to find again.
    const newest = await page.locator(".log-line").last().innerText();
    await page.getByRole("button", { name: "P2P 获取" }).click();
    await page.getByText("当前版本暂未开放 P2P 获取 Token 功能。").waitFor();
    assert.equal(await page.locator(".app-page").first().isHidden(), true);
    await page.getByRole("button", { name: "供应 Token" }).click();
    assert.equal(await page.locator(".log-line").last().innerText(), newest);
    assert.equal(await page.locator(".log-line").last().isVisible(), true);
  });

  test("survives a reload with its settings", async () => {
    await page.reload();
    await page.getByText(/已从服务器同步模型列表/).waitFor();
    assert.equal(await rootAttr(page, "data-theme"), "light");
    assert.equal(await page.locator("#ui-scale-slider").inputValue(), "105");
    await page.getByRole("button", { name: /高级配置/ }).click();
    assert.equal(await page.getByLabel("供应方 API").inputValue(), server.origin);
    assert.equal(await page.getByLabel("节点名称（默认机器名）").inputValue(), "browser-host");
    // The simulation's credential store lives in memory: the key is gone, and never was in local storage.
    assert.equal(await page.getByLabel("API 密钥", { exact: true }).inputValue(), "");
    assert.ok(!(await storageDump(page)).includes(SECRET_KEY));
  });

  test("saves the node's profile without keys, and a window with nothing stored takes it", async () => {
    const nodeFile = () =>
      page.evaluate(() => sessionStorage.getItem("brellis.simulation.node-profile.v1") ?? "");
    await page.getByLabel("API 密钥", { exact: true }).fill(SECRET_KEY);
    await page.getByLabel("推理框架服务 URL").fill("http://gpu.example:8888");
    await page.getByTitle("保存配置").click();
    await page.getByText("配置已保存").waitFor();
    await page.waitForFunction(() =>
      (sessionStorage.getItem("brellis.simulation.node-profile.v1") ?? "").includes("gpu.example"),
    );
    assert.ok(!(await nodeFile()).includes(SECRET_KEY));

    await page.evaluate(() => localStorage.removeItem("brellis.provider.profile.v1"));
    await page.reload();
    await page.getByText(/已从服务器同步模型列表/).waitFor();
    assert.equal(await page.getByLabel("推理框架服务 URL").inputValue(), "http://gpu.example:8888");
  });
});

describe("layout", () => {
  for (const scale of [80, 100, 125]) {
    test(`at ${scale} % the frame fills the window without scrolling`, async () => {
      const page = await browser.newPage({ viewport: { width: 1240, height: 960 } });
      await page.addInitScript((s) => localStorage.setItem("brellis.ui.scale-percent.v1", String(s)), scale);
      await page.goto(server.url);
      await page.locator(".toolbar").waitFor();
      const m = await page.evaluate(() => {
        const r = document.querySelector(".app-shell").getBoundingClientRect();
        const root = document.getElementById("root");
        return {
          right: r.right,
          bottom: r.bottom,
          rootWidth: root.clientWidth,
          innerHeight: window.innerHeight,
          scrollHeight: document.documentElement.scrollHeight,
        };
      });
      assert.ok(Math.abs(m.right - m.rootWidth) <= 1, `frame right ${m.right} vs ${m.rootWidth}`);
      assert.ok(Math.abs(m.bottom - m.innerHeight) <= 1, `frame bottom ${m.bottom} vs ${m.innerHeight}`);
      assert.ok(m.scrollHeight <= m.innerHeight, `document scrolls: ${m.scrollHeight} > ${m.innerHeight}`);
      await page.close();
    });
  }

  test("the colour tokens follow data-theme, dark when it is absent", async () => {
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.locator(".toolbar").waitFor();
    const colours = () =>
      page.evaluate(() => {
        const css = getComputedStyle(document.documentElement);
        return [
          getComputedStyle(document.body).color,
          css.getPropertyValue("--accent").trim(),
          css.colorScheme,
        ];
      });
    await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
    assert.deepEqual((await colours()).slice(0, 2), ["rgb(16, 24, 40)", "#6d4cff"]);
    await page.evaluate(() => (document.documentElement.dataset.theme = "dark"));
    assert.deepEqual((await colours()).slice(0, 2), ["rgb(245, 247, 255)", "#8b5cf6"]);
    await page.evaluate(() => {
      delete document.documentElement.dataset.theme;
      document.documentElement.style.removeProperty("color-scheme");
    });
    assert.deepEqual(await colours(), ["rgb(245, 247, 255)", "#8b5cf6", "dark"]);
    await page.close();
  });

  for (const width of [900, 680]) {
    test(`at ${width} px a stored 125 % can still be brought down with the slider`, async () => {
      const page = await browser.newPage({ viewport: { width, height: 800 } });
      await page.addInitScript(() => localStorage.setItem("brellis.ui.scale-percent.v1", "125"));
      await page.goto(server.url);
      await page.locator(".toolbar").waitFor();
      const slider = page.locator("#ui-scale-slider");
      assert.equal(await slider.isVisible(), true);
      // A real press near the left end of the track.
      const box = await slider.boundingBox();
      await page.mouse.click(box.x + 3, box.y + box.height / 2);
      await page.waitForFunction(() => localStorage.getItem("brellis.ui.scale-percent.v1") === "80");
      assert.equal(await page.locator(".ui-scale-header output").innerText(), "80%");
      await slider.focus();
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.evaluate(() => localStorage.getItem("brellis.ui.scale-percent.v1")), "85");
      await page.close();
    });
  }

  // The form's advanced settings end with fields after the last select (the metrics endpoint), so its menu
  // opens over them rather than over the log below the form.
  test("a select low in the form shows its whole menu over the fields after it", async () => {
    const page = await browser.newPage({ viewport: { width: 1240, height: 960 } });
    await page.goto(server.url);
    await page.getByText(/已从服务器同步模型列表/).waitFor();
    await page.getByRole("button", { name: /高级配置/ }).click();
    await page.locator("#provider-log-level").click();
    const menu = page.locator(".desktop-select-menu");
    await menu.waitFor();
    const box = await menu.boundingBox();
    const below = await page.getByText("启动应用时自动开始供应").boundingBox();
    assert.ok(box.y + box.height > below.y, "the menu reaches the fields after it");
    const topmost = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest(".desktop-select-menu") !== null,
      [box.x + box.width / 2, box.y + box.height - 8],
    );
    assert.ok(topmost, "the menu's last option is drawn above the fields after it");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await page.close();
  });

  test("the metrics switch serves at the typed address and warns beyond this machine", async () => {
    const page = await browser.newPage({ viewport: { width: 1240, height: 960 } });
    await page.goto(server.url);
    await page.getByText(/已从服务器同步模型列表/).waitFor();
    await clickAt(page, page.getByRole("button", { name: /高级配置/ }));
    const toggle = page.locator("#provider-metrics-endpoint");
    assert.equal(await clickAt(page, toggle), "itself");
    await page.getByText("正在 http://127.0.0.1:9464/metrics 提供").waitFor();
    const warning = page.getByText("这不是本机回环地址：网络上的其他机器也能读取本节点的指标。");
    assert.equal(await warning.count(), 0);
    const field = page.locator("#provider-metrics-address");
    await clickAt(page, field);
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.type("192.168.1.20:9464");
    await page.keyboard.press("Enter");
    await page.getByText("正在 http://192.168.1.20:9464/metrics 提供").waitFor();
    await warning.waitFor();
    await clickAt(page, toggle);
    await page.getByText(/正在 http:.*提供/).waitFor({ state: "detached" });
    assert.equal(await toggle.isChecked(), false);
    await page.close();
  });

  test("the key warning dialog stays in view in a narrow, scrolled window at 125 %", async () => {
    const page = await browser.newPage({ viewport: { width: 680, height: 700 } });
    await page.addInitScript(() => localStorage.setItem("brellis.ui.scale-percent.v1", "125"));
    await page.goto(server.url);
    await page.locator(".toolbar").waitFor();
    await page.getByLabel("API 密钥", { exact: true }).fill("sk-wrong");
    // Leaving the key field with a badly formed key opens the warning.
    await page.getByLabel("API 密钥", { exact: true }).blur();
    const dialog = page.getByRole("alertdialog", { name: "供应 Token API 密钥格式不正确" });
    await dialog.waitFor();
    const box = await dialog.boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 700, `dialog at y=${box.y} h=${box.height}`);
    assert.ok(box.x >= 0 && box.x + box.width <= 680, `dialog at x=${box.x} w=${box.width}`);
    await page.getByRole("button", { name: "我知道了" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.close();
  });
});
