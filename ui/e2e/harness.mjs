// Shared pieces of the browser tests: a loopback HTTP server for the built page and a headless Chromium.
// The built page uses module scripts, which do not run from file://, so it is always served over HTTP.
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const repoRoot = fileURLToPath(new URL("../../", import.meta.url));
export const distDir = join(repoRoot, "dist");
export const screenshotDir = join(repoRoot, "test-results", "screenshots");

const mediaTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

/**
 * Serves dist/ (or another build, `root`) on 127.0.0.1 at a free port. Unknown paths answer the entry
 * document, as the desktop shell does. `routes` may add handlers for extra paths (for example a fake
 * platform API): `{ "POST /provider/v1/desktop/version/check": (req, res) => ... }`.
 */
export async function startPageServer({ routes = {}, root = distDir } = {}) {
  if (!existsSync(join(root, "index.html"))) {
    throw new Error(`${join(root, "index.html")} is missing: run \`npm run build\` first`);
  }
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const route = routes[`${req.method} ${url.pathname}`];
    if (route) {
      route(req, res);
      return;
    }
    let path = normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, "");
    if (path === "" || path.includes("..") || !existsSync(join(root, path))) path = "index.html";
    const file = join(root, path);
    res.writeHead(200, { "content-type": mediaTypes[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]", "::1"]);
// Debian's headless build of Chromium: the same engine as /usr/bin/chromium without the desktop browser's
// user interface layers, about a quarter less CPU per test. ORVANE_CHROMIUM=/usr/bin/chromium runs the full one.
const chromiumPath = process.env.ORVANE_CHROMIUM ?? "/usr/bin/chromium-headless-shell";

// One browser per process, started by the first caller and closed when the last one closes: the suite runs
// every test file in one process (ui/e2e/suite.mjs), and a browser start costs more than most tests.
let shared = null;
let users = 0;

async function sharedBrowser() {
  users += 1;
  shared ??= chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-gpu",
    ],
  });
  return shared;
}

async function releaseSharedBrowser() {
  users -= 1;
  if (users > 0 || shared === null) return;
  const browser = await shared;
  shared = null;
  await browser.close();
}

/**
 * A fresh, private context (its own storage and permissions) in headless Debian Chromium. The browser
 * prefers Chinese, as a Chinese desktop does, so the page shows its Chinese texts.
 */
export async function launchBrowser() {
  const browser = await sharedBrowser();
  const context = await browser.newContext({ viewport: { width: 1240, height: 960 }, locale: "zh-CN" });
  // The page calls the deployment's platform origins (the version check); tests reach loopback only.
  const blocked = [];
  await context.route(
    (url) => /^(https?|wss?):$/.test(url.protocol) && !LOOPBACK_HOSTS.has(url.hostname),
    (route) => {
      blocked.push(route.request().url());
      return route.abort("addressunreachable");
    },
  );
  return {
    context,
    /** URLs the page tried to reach outside loopback (aborted). */
    blocked,
    async newPage(options = {}) {
      const page = await context.newPage();
      if (options.viewport) await page.setViewportSize(options.viewport);
      return page;
    },
    async close() {
      await context.close();
      await releaseSharedBrowser();
    },
  };
}
