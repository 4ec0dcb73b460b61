// Feeds 100 000 "log" process events through the page's real event handler (the desktop bridge's
// listener) into the rendered control panel, in headless Chromium on the built page, and prints
// the throughput and the longest main-thread task. Not a test: it prints figures.
//
//   node ui/log/bench/log-burst.mjs [--search=TEXT] [total] [events-per-task ...]
//
// With --search the text is typed into the log's search field first, so every render also counts and
// highlights its occurrences.
//
// It builds the page into a private folder first, so it always measures the current sources.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { launchBrowser, repoRoot } from "../../e2e/harness.mjs";

const searchArg = process.argv.find((arg) => arg.startsWith("--search="));
const searchText = searchArg?.slice("--search=".length);
const numbers = process.argv.slice(2).filter((arg) => !arg.startsWith("--"));
const total = Number(numbers[0] ?? 100_000);
const batchSizes = numbers.slice(1).map(Number);
if (batchSizes.length === 0) batchSizes.push(1000, 100, 10);

// A stand-in for the desktop shell's call bridge: answers the panel's commands and hands the
// benchmark the listener that the page registers for "provider-process-event".
function installShell() {
  const listeners = [];
  window.__benchListeners = listeners;
  window.__ORVANE_IPC__ = {
    invoke(cmd) {
      const answers = {
        provider_default_node_name: "bench-host",
        provider_default_paths: { statePath: "/tmp/state.json", supervisorControlPath: "/tmp/control.json" },
        provider_model_catalog: { models: [] },
        provider_check_desktop_version: {
          component: "desktop",
          currentVersion: "0.6.2",
          minimumVersion: "",
          minProviderVersion: "",
          upgradeRequired: false,
          forceUpgrade: false,
          downloadUrl: "",
        },
        provider_process_snapshot: { status: "running", pid: 4242, lastExitCode: null, stopReason: null },
        provider_load_credentials: { apiKey: "", runtimeApiKey: "" },
        provider_probe_inference_server: { reachable: true, models: [], modelLoaded: null, error: null },
      };
      return Promise.resolve(cmd in answers ? answers[cmd] : null);
    },
    listen(event, handler) {
      if (event === "provider-process-event") listeners.push(handler);
      return Promise.resolve(() => {
        const i = listeners.indexOf(handler);
        if (i >= 0) listeners.splice(i, 1);
      });
    },
  };
}

// Runs inside the page.
async function runBurst({ total, perTask }) {
  const handler = window.__benchListeners[0];
  if (!handler) throw new Error("the panel has not subscribed");
  const stream = document.querySelector(".log-stream");
  let maxRows = 0;
  const rowCount = () => stream.querySelector(".log-rows")?.childElementCount ?? 0;
  const observer = new MutationObserver(() => {
    const rows = rowCount();
    if (rows > maxRows) maxRows = rows;
  });
  observer.observe(stream, { childList: true, subtree: true });

  const longTasks = [];
  const po = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push(e.duration);
  });
  po.observe({ type: "longtask" });

  // A ping loop on its own channel: the gap between two pings bounds every task that ran between.
  const probe = new MessageChannel();
  let probing = true;
  let lastPing = performance.now();
  let maxGap = 0;
  probe.port1.onmessage = () => {
    const now = performance.now();
    if (now - lastPing > maxGap) maxGap = now - lastPing;
    lastPing = now;
    if (probing) probe.port2.postMessage(0);
  };
  probe.port2.postMessage(0);

  const line = (i) =>
    `2026-01-01T00:00:00Z INFO relay.frame.received {"lease":"l-${i % 97}","seq":${i},"bytes":${(i * 37) % 4096}}`;
  const lastLine = line(total - 1);
  const delivery = new MessageChannel();
  const start = performance.now();
  await new Promise((resolve) => {
    let sent = 0;
    delivery.port1.onmessage = () => {
      const end = Math.min(total, sent + perTask);
      for (; sent < end; sent += 1) {
        handler({
          event: "provider-process-event",
          payload: { type: "log", stream: "stdout", line: line(sent) },
        });
      }
      if (sent < total) delivery.port2.postMessage(0);
      else resolve();
    };
    delivery.port2.postMessage(0);
  });
  const delivered = performance.now();
  // Done when the last line is on screen.
  await new Promise((resolve) => {
    const check = () => {
      const last = stream
        .querySelector(".log-rows")
        ?.lastElementChild?.querySelector(".log-text")?.textContent;
      if (last === lastLine) resolve();
      else setTimeout(check, 0);
    };
    check();
  });
  const shown = performance.now();
  await new Promise((r) => setTimeout(r, 100));
  probing = false;
  observer.disconnect();
  po.disconnect();
  return {
    deliveredMs: delivered - start,
    shownMs: shown - start,
    maxRows,
    rowsNow: rowCount(),
    longestLongTask: longTasks.length ? Math.max(...longTasks) : 0,
    longTaskCount: longTasks.length,
    maxGap,
  };
}

async function buildAndServe() {
  const outDir = mkdtempSync(join(tmpdir(), "orvane-bench-dist-"));
  execFileSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: repoRoot,
    stdio: "inherit",
  });
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file =
      path.startsWith("/assets/") && !path.includes("..") ? join(outDir, path) : join(outDir, "index.html");
    try {
      const body = readFileSync(file);
      res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: async () => {
      await new Promise((resolve) => server.close(resolve));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

// Records the renderer main thread's tasks, with wall and thread CPU time: on a shared machine the
// wall figures include time the thread waited for a core, the CPU figures do not.
async function startTrace(cdp) {
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["toplevel", "disabled-by-default-devtools.timeline", "__metadata"] },
  });
  return {
    async stop() {
      await cdp.send("Tracing.end");
      await complete;
      const mainThreads = new Set(
        events
          .filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain")
          .map((e) => `${e.pid}:${e.tid}`),
      );
      const byThread = new Map();
      for (const e of events) {
        const key = `${e.pid}:${e.tid}`;
        if (e.ph !== "X" || e.name !== "RunTask" || !mainThreads.has(key)) continue;
        const t = byThread.get(key) ?? { cpuMs: 0, maxCpuMs: 0, maxWallMs: 0 };
        const cpu = (e.tdur ?? e.dur) / 1000;
        t.cpuMs += cpu;
        t.maxCpuMs = Math.max(t.maxCpuMs, cpu);
        t.maxWallMs = Math.max(t.maxWallMs, e.dur / 1000);
        byThread.set(key, t);
      }
      // The page's renderer is the busiest one.
      return (
        [...byThread.values()].sort((a, b) => b.cpuMs - a.cpuMs)[0] ?? {
          cpuMs: NaN,
          maxCpuMs: NaN,
          maxWallMs: NaN,
        }
      );
    },
  };
}

const server = await buildAndServe();
const browser = await launchBrowser();
try {
  const searching = searchText === undefined ? "" : `, searching for "${searchText}"`;
  console.log(`log burst benchmark: ${total} events, headless Chromium, built page${searching}`);
  for (const perTask of batchSizes) {
    const page = await browser.newPage();
    await page.addInitScript(installShell);
    await page.goto(server.url);
    await page.waitForSelector(".log-stream");
    await page.waitForFunction(() => window.__benchListeners.length > 0);
    if (searchText !== undefined) await page.getByRole("searchbox", { name: "搜索日志" }).fill(searchText);
    const cdp = await page.context().newCDPSession(page);
    const trace = await startTrace(cdp);
    const r = await page.evaluate(runBurst, { total, perTask });
    const tasks = await trace.stop();
    const rate = Math.round(total / (r.shownMs / 1000));
    const cpuRate = Math.round(total / (tasks.cpuMs / 1000));
    console.log(
      `  ${String(perTask).padStart(5)} events/task: ` +
        `wall ${rate.toLocaleString("en-US")} events/s (all on screen after ${r.shownMs.toFixed(0)} ms, ` +
        `longest task ${tasks.maxWallMs.toFixed(1)} ms, event-loop gap ${r.maxGap.toFixed(1)} ms); ` +
        `main-thread CPU ${tasks.cpuMs.toFixed(0)} ms = ${cpuRate.toLocaleString("en-US")} events/s, ` +
        `longest task ${tasks.maxCpuMs.toFixed(1)} ms CPU; max rows ${r.maxRows}, rows now ${r.rowsNow}`,
    );
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
