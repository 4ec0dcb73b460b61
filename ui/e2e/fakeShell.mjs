// A stand-in for the desktop shell's call bridge, installed before the page's scripts run, so the page
// uses its desktop bridge: commands are answered from a table the test can change, every call is
// recorded, and the test delivers process events through the listener the page registered.

export const PROCESS_EVENT = "provider-process-event";

export const DEFAULT_ANSWERS = {
  provider_default_node_name: "test-host",
  provider_default_paths: {
    statePath: "/tmp/orvane-e2e/state.json",
    supervisorControlPath: "/tmp/orvane-e2e/control.json",
  },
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
  provider_process_snapshot: { status: "idle", pid: null, lastExitCode: null, stopReason: null },
  provider_load_credentials: { apiKey: "", runtimeApiKey: "" },
  provider_probe_inference_server: { reachable: true, models: [], modelLoaded: null, error: null },
  provider_log_folder: "/tmp/orvane-e2e/logs",
  provider_leftover_agent: null,
  provider_foreign_node: null,
  app_set_language: { language: "zh-CN" },
  system_gpu_snapshot: { sampledAt: "2026-12-16T18:00:00.000Z", gpus: [] },
};

/** Runs in the page (pass it to `page.addInitScript` with the answers). */
export function installFakeShell(answers) {
  const listeners = [];
  const calls = [];
  const shell = {
    answers,
    calls,
    /** Delivers process events, in order, in this task. */
    emit(payloads) {
      for (const payload of payloads) {
        for (const listener of [...listeners]) listener({ event: "provider-process-event", payload });
      }
    },
    listening: () => listeners.length > 0,
  };
  window.__fakeShell = shell;
  window.__ORVANE_IPC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = shell.answers[cmd];
      if (answer !== null && typeof answer === "object" && "error" in answer)
        return Promise.reject(answer.error);
      return Promise.resolve(answer === undefined ? null : answer);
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

/** Opens the built page on the fake shell; `answers` override the defaults. */
export async function openOnFakeShell(browser, url, answers = {}, viewport) {
  const page = await browser.newPage(viewport ? { viewport } : {});
  await page.addInitScript(installFakeShell, { ...DEFAULT_ANSWERS, ...answers });
  await page.goto(url);
  await page.waitForFunction(() => window.__fakeShell.listening());
  return page;
}

/** Delivers "log" events with the given lines (stdout unless a line is given as [stream, text]). */
export function emitLines(page, lines) {
  const payloads = lines.map((line) =>
    Array.isArray(line)
      ? { type: "log", stream: line[0], line: line[1] }
      : { type: "log", stream: "stdout", line },
  );
  return page.evaluate((p) => window.__fakeShell.emit(p), payloads);
}
