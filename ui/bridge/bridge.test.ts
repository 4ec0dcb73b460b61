// @vitest-environment node
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BrowserBridge, noLogFolderText, simulatedAgentBehaviour } from "./browserBridge";
import {
  DOWNLOAD_PAGE_URL,
  DesktopBridge,
  createProviderBridge,
  errorText,
  type ProviderProcessEvent,
  type ShellIpc,
} from "./index";

describe("BrowserBridge simulation", () => {
  it("answers the host defaults and the built-in catalog", async () => {
    const bridge = new BrowserBridge();
    expect(await bridge.getDefaultNodeName()).toBe("browser-host");
    expect(await bridge.getDefaultProviderPaths()).toEqual({
      statePath: "provider-agent-state.json",
      supervisorControlPath: "provider-agent-control.json",
    });
    const catalog = await bridge.getProviderModelCatalog({ gatewayBaseUrl: "https://ignored.example" });
    expect(catalog.map((m) => m.modelCode)).toEqual([
      "qwen3.8:27b",
      "qwen3.5:9b",
      "qwen3.6:35b",
      "gemma4:26b",
    ]);
    expect(catalog[3]).toEqual({
      modelCode: "gemma4:26b",
      huggingfaceModelIds: ["google/gemma-4-26B-A4B-it"],
      runtimeModelMappings: {
        lmstudio: "google/gemma-4-26B-A4B-it",
        vllm: "google/gemma-4-26B-A4B-it",
        "llama.cpp": "google/gemma-4-26B-A4B-it",
        unsloth: "google/gemma-4-26B-A4B-it",
        omlx: "mlx-community/gemma-4-26b-a4b-it-8bit",
      },
      runtimeModelOptions: {
        lmstudio: [["google/gemma-4-26B-A4B-it", "google/gemma-4-26B-A4B-it"]],
        vllm: [["google/gemma-4-26B-A4B-it", "google/gemma-4-26B-A4B-it"]],
        "llama.cpp": [["google/gemma-4-26B-A4B-it", "google/gemma-4-26B-A4B-it"]],
        unsloth: [["google/gemma-4-26B-A4B-it", "google/gemma-4-26B-A4B-it"]],
        omlx: [["mlx-community/gemma-4-26b-a4b-it-8bit", "mlx-community/gemma-4-26b-a4b-it-8bit"]],
      },
    });
    // Every call hands out a fresh copy.
    catalog[0].huggingfaceModelIds.push("mutated");
    expect((await bridge.getProviderModelCatalog())[0].huggingfaceModelIds).toEqual(["Qwen/Qwen3.8-27B"]);
  });

  it.each([
    [
      ["models"],
      0,
      '{"ok":true,"command":"models","data":{"models":[{"modelCode":"qwen3.8:27b","ollamaModelName":"qwen3.8:27b"},{"modelCode":"qwen3.5:9b","ollamaModelName":"qwen3.5:9b"},{"modelCode":"qwen3.6:35b","ollamaModelName":"qwen3.6:35b"},{"modelCode":"gemma4:26b","ollamaModelName":"gemma4:26b"}]}}\n',
      "",
    ],
    [
      ["models", "--json"],
      0,
      '{"ok":true,"command":"models","data":{"models":[{"modelCode":"qwen3.8:27b","ollamaModelName":"qwen3.8:27b"},{"modelCode":"qwen3.5:9b","ollamaModelName":"qwen3.5:9b"},{"modelCode":"qwen3.6:35b","ollamaModelName":"qwen3.6:35b"},{"modelCode":"gemma4:26b","ollamaModelName":"gemma4:26b"}]}}\n',
      "",
    ],
    [
      ["preflight", "start"],
      0,
      '{"ok":true,"command":"preflight start","data":{"ok":true,"modelCode":"unknown"}}\n',
      "",
    ],
    [
      ["preflight", "start", "--model", "qwen3.5:9b"],
      0,
      '{"ok":true,"command":"preflight start","data":{"ok":true,"modelCode":"qwen3.5:9b"}}\n',
      "",
    ],
    [["preflight", "stop"], 1, "", "unsupported browser bridge command"],
    [["start"], 1, "", "unsupported browser bridge command"],
    [[], 1, "", "unsupported browser bridge command"],
  ])("runProviderCommand %j", async (args, exitCode, stdout, stderr) => {
    expect(await new BrowserBridge().runProviderCommand({ args })).toEqual({ exitCode, stdout, stderr });
  });

  it("simulates start and stop with events in order, before the call completes", async () => {
    const bridge = new BrowserBridge();
    const seen: ProviderProcessEvent[] = [];
    const second: string[] = [];
    const unsubscribe = await bridge.subscribeProviderEvents((e) => seen.push(e));
    await bridge.subscribeProviderEvents((e) => second.push(`${e.type}@${seen.length}`));
    expect(await bridge.getProviderProcessSnapshot()).toEqual({ status: "idle" });

    const started = bridge.startProvider({ args: [], env: {}, controlPath: "c.json" });
    // Delivered synchronously inside the call, in subscription order.
    expect(seen.map((e) => e.type)).toEqual(["started", "log", "log"]);
    expect(second[0]).toBe("started@1");
    expect(await started).toEqual({ status: "running", pid: 1001 });
    expect(seen).toEqual([
      { type: "started", pid: 1001 },
      { type: "log", stream: "system", line: "browser bridge started provider simulation" },
      { type: "log", stream: "stdout", line: "agent.start.ready" },
    ]);
    expect(await bridge.getProviderProcessSnapshot()).toEqual({ status: "running", pid: 1001 });

    seen.length = 0;
    expect(await bridge.stopProvider({ controlPath: "c.json", reason: "gui_stop" })).toEqual({
      status: "stopping",
    });
    expect(seen).toEqual([
      { type: "log", stream: "system", line: "browser bridge wrote supervisor stop request" },
      { type: "exited", exitCode: 0 },
    ]);
    const snapshot = await bridge.getProviderProcessSnapshot();
    expect(snapshot).toEqual({ status: "stopped", lastExitCode: 0 });
    snapshot.status = "mutated";
    expect((await bridge.getProviderProcessSnapshot()).status).toBe("stopped");

    unsubscribe();
    seen.length = 0;
    await bridge.startProvider({ args: [], env: {}, controlPath: "c.json" });
    expect(seen).toEqual([]);
  });

  it("keeps the credentials in memory only", async () => {
    const bridge = new BrowserBridge();
    expect(await bridge.loadCredentials()).toEqual({ apiKey: "", runtimeApiKey: "" });
    await bridge.storeCredentials({ apiKey: "qtp-1", runtimeApiKey: "rk" });
    expect(await bridge.loadCredentials()).toEqual({ apiKey: "qtp-1", runtimeApiKey: "rk" });
    expect(await new BrowserBridge().loadCredentials()).toEqual({ apiKey: "", runtimeApiKey: "" });
  });

  it("stands in for the machine's GPUs with an NVIDIA card and an AMD APU whose figures move a little", async () => {
    const bridge = new BrowserBridge();
    const first = await bridge.getGpuSnapshot();
    const second = await bridge.getGpuSnapshot();
    expect(first.gpus.map((gpu) => [gpu.vendor, gpu.gttTotalBytes !== null])).toEqual([
      ["nvidia", false],
      ["amd", true],
    ]);
    expect(second.gpus[0]?.utilizationPercent).not.toBe(first.gpus[0]?.utilizationPercent);
    // The same sequence on every page, so screenshots compare.
    const another = new BrowserBridge();
    expect((await another.getGpuSnapshot()).gpus).toEqual(first.gpus);
    await expect(
      bridge.notifyGpuTemperature({ gpuName: "x", temperatureC: 95, thresholdC: 90 }),
    ).resolves.toBe(undefined);
  });

  it("keeps the launch-at-login switch in memory only, off at first", async () => {
    const bridge = new BrowserBridge();
    expect(await bridge.getLaunchAtLogin()).toBe(false);
    expect(await bridge.setLaunchAtLogin(true)).toBe(true);
    expect(await bridge.getLaunchAtLogin()).toBe(true);
    expect(await new BrowserBridge().getLaunchAtLogin()).toBe(false);
    expect(await bridge.setLaunchAtLogin(false)).toBe(false);
  });

  it("opens external URLs in a new browsing context without opener", async () => {
    const calls: unknown[][] = [];
    await new BrowserBridge({ open: (...args) => calls.push(args) }).openExternalUrl("https://x.example/a");
    expect(calls).toEqual([["https://x.example/a", "_blank", "noopener,noreferrer"]]);
  });
});

/** Session storage of one tab, in memory. */
class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

describe("BrowserBridge simulation of an agent beyond one page", () => {
  const request = { args: [], env: {}, controlPath: "c.json" };

  it("has no log folder, and says why", async () => {
    const bridge = new BrowserBridge({ storage: new MemoryStorage() });
    await expect(bridge.getLogFolder()).rejects.toThrow(noLogFolderText());
    await expect(bridge.openLogFolder()).rejects.toThrow(noLogFolderText());
    expect(noLogFolderText()).toBe("浏览器模拟中没有日志文件夹");
  });

  it("keeps the node's profile, without keys, for the next page in the tab", async () => {
    const storage = new MemoryStorage();
    expect(await new BrowserBridge({ storage }).loadNodeProfile()).toBeNull();
    await new BrowserBridge({ storage }).storeNodeProfile({
      nodeName: "n",
      apiKey: "qtp-k",
      runtimeApiKey: "r",
    });
    expect(await new BrowserBridge({ storage }).loadNodeProfile()).toEqual({ nodeName: "n" });
  });

  it("leaves a running simulated agent to the next page in the tab, which can stop it", async () => {
    const storage = new MemoryStorage();
    const first = new BrowserBridge({ storage });
    await first.startProvider(request);
    // Its own run is no leftover of the page that started it.
    expect(await first.getLeftoverAgent()).toBeNull();

    const second = new BrowserBridge({ storage });
    expect(await second.getProviderProcessSnapshot()).toEqual({ status: "idle" });
    const leftover = await second.getLeftoverAgent();
    expect(leftover).toMatchObject({ pid: 1001, controlPath: "c.json" });
    expect(Number.isNaN(Date.parse(leftover?.startedAt ?? ""))).toBe(false);
    expect(await second.stopLeftoverAgent("gui_stop")).toEqual(leftover);
    expect(await second.getLeftoverAgent()).toBeNull();
    expect(await second.stopLeftoverAgent("gui_stop")).toBeNull();
    expect(await second.forceStopProvider("leftover")).toBeNull();

    // A stopped run leaves nothing behind.
    await second.startProvider(request);
    await second.stopProvider({ controlPath: "c.json", reason: "gui_stop" });
    expect(await new BrowserBridge({ storage }).getLeftoverAgent()).toBeNull();
  });

  it("has no background service and no other window, so no foreign node", async () => {
    const bridge = new BrowserBridge({ storage: new MemoryStorage() });
    expect(await bridge.getForeignNode()).toBeNull();
    expect(await bridge.stopForeignNode()).toBeNull();
  });

  it("with ?simulate=agent-ignores-stop, stop requests do nothing until a forced stop", async () => {
    expect(simulatedAgentBehaviour("?simulate=agent-ignores-stop")).toEqual({
      ignoresStop: true,
      crashes: false,
    });
    expect(simulatedAgentBehaviour("?x=1&simulate=agent-crashes")).toEqual({
      ignoresStop: false,
      crashes: true,
    });
    const storage = new MemoryStorage();
    const bridge = new BrowserBridge({ storage, agent: { ignoresStop: true } });
    const seen: ProviderProcessEvent[] = [];
    await bridge.subscribeProviderEvents((e) => seen.push(e));
    await bridge.startProvider(request);
    seen.length = 0;
    expect(await bridge.stopProvider({ controlPath: "c.json", reason: "gui_stop" })).toEqual({
      status: "stopping",
    });
    expect(seen.map((e) => e.type)).toEqual(["log"]);
    expect(await bridge.getProviderProcessSnapshot()).toEqual({ status: "stopping", pid: 1001 });
    expect(await bridge.forceStopProvider("current")).toEqual({ pid: 1001, killed: true });
    expect(seen.at(-1)).toEqual({ type: "exited", exitCode: null });
    expect(await bridge.getProviderProcessSnapshot()).toEqual({ status: "stopped" });
    expect(await bridge.forceStopProvider("current")).toBeNull();

    // A leftover that ignores its stop request is forced the same way.
    await bridge.startProvider(request);
    const next = new BrowserBridge({ storage, agent: { ignoresStop: true } });
    await next.stopLeftoverAgent("gui_stop");
    expect(await next.getLeftoverAgent()).not.toBeNull();
    expect(await next.forceStopProvider("leftover")).toEqual({ pid: 1001, killed: true });
    expect(await next.getLeftoverAgent()).toBeNull();
  });
});

describe("BrowserBridge version check against a loopback server", () => {
  let server: Server;
  let base: string;
  let reply: (req: IncomingMessage, res: ServerResponse) => void = () => {};
  const received: { method?: string; url?: string; headers: Record<string, unknown>; body: string }[] = [];

  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        received.push({ method: req.method, url: req.url, headers: req.headers, body });
        reply(req, res);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  const json = (status: number, value: unknown) => (_req: IncomingMessage, res: ServerResponse) => {
    res.writeHead(status, { "content-type": "application/json" });
    res.end(typeof value === "string" ? value : JSON.stringify(value));
  };
  const defaults = {
    component: "desktop",
    currentVersion: "0.6.2",
    minimumVersion: "",
    minProviderVersion: "",
    upgradeRequired: false,
    forceUpgrade: false,
    downloadUrl: DOWNLOAD_PAGE_URL,
  };

  it("posts the version to the fixed path, replacing any path of the base", async () => {
    received.length = 0;
    reply = json(200, { data: { upgrade_required: true, minimum_version: "0.7.0" } });
    const result = await new BrowserBridge().checkDesktopVersion({
      providerBaseUrl: `${base}/some/prefix?q=1`,
      desktopVersion: "0.6.2",
    });
    expect(received).toHaveLength(1);
    expect(received[0].method).toBe("POST");
    expect(received[0].url).toBe("/provider/v1/desktop/version/check");
    expect(received[0].headers.accept).toBe("application/json");
    expect(received[0].headers["content-type"]).toBe("application/json");
    expect(JSON.parse(received[0].body)).toEqual({ desktop_version: "0.6.2" });
    expect(result).toEqual({ ...defaults, upgradeRequired: true, minimumVersion: "0.7.0" });
  });

  it.each([
    [
      "snake_case wins over camelCase",
      { current_version: 6, currentVersion: "x", force_upgrade: 1, download_url: "https://d.example/" },
      { currentVersion: "6", forceUpgrade: true, downloadUrl: "https://d.example/" },
    ],
    [
      "camelCase when snake_case is null",
      { min_provider_version: null, minProviderVersion: "1.2.3", upgradeRequired: "yes" },
      { minProviderVersion: "1.2.3", upgradeRequired: true },
    ],
    [
      "an empty string counts as present",
      { download_url: "", minimum_version: "", minimumVersion: "9.9.9" },
      { downloadUrl: "", minimumVersion: "" },
    ],
    ["falsy flags stay false", { upgrade_required: 0, force_upgrade: "" }, {}],
  ])("maps %s", async (_name, data, expected) => {
    reply = json(200, { data });
    const result = await new BrowserBridge().checkDesktopVersion({
      providerBaseUrl: base,
      desktopVersion: "0.6.2",
    });
    expect(result).toEqual({ ...defaults, ...expected });
  });

  it.each([
    ["no data member", json(200, { ok: true })],
    ["a falsy data member", json(200, { data: 0 })],
    ["a failure status", json(503, { data: { upgrade_required: true } })],
    ["a body that is not JSON", json(200, "<html>")],
  ])("answers the default result for %s", async (_name, handler) => {
    reply = handler;
    expect(
      await new BrowserBridge().checkDesktopVersion({ providerBaseUrl: base, desktopVersion: "0.6.2" }),
    ).toEqual(defaults);
  });

  it("answers the default result when the URL cannot be built or the server is unreachable", async () => {
    const bridge = new BrowserBridge();
    expect(
      await bridge.checkDesktopVersion({ providerBaseUrl: "not a url", desktopVersion: "0.6.2" }),
    ).toEqual(defaults);
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    expect(
      await bridge.checkDesktopVersion({
        providerBaseUrl: `http://127.0.0.1:${port}`,
        desktopVersion: "0.6.2",
      }),
    ).toEqual(defaults);
  });
});

describe("DesktopBridge", () => {
  // Stands in for the object the desktop shell injects; records each call and answers from a table.
  function fakeIpc(answers: Record<string, unknown> = {}) {
    const calls: [string, unknown][] = [];
    const listeners: ((e: { event: string; payload: unknown }) => void)[] = [];
    let unlistened = 0;
    const ipc: ShellIpc = {
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        const answer = answers[cmd];
        if (answer instanceof Error) throw answer.message;
        return answer ?? null;
      },
      listen: async (event, handler) => {
        calls.push([`listen:${event}`, undefined]);
        listeners.push(handler);
        return () => {
          unlistened += 1;
        };
      },
    };
    return { ipc, calls, listeners, unlistened: () => unlistened };
  }

  it("maps each operation onto its command and argument keys", async () => {
    const { ipc, calls } = fakeIpc({
      provider_default_node_name: "host-a",
      provider_model_catalog: { models: [{ modelCode: "m" }] },
      provider_load_credentials: { apiKey: "qtp-k", runtimeApiKey: "" },
      app_launch_at_login: false,
      app_set_launch_at_login: true,
    });
    const bridge = new DesktopBridge(ipc);
    expect(await bridge.getDefaultNodeName()).toBe("host-a");
    await bridge.getDefaultProviderPaths();
    expect(await bridge.getProviderModelCatalog()).toEqual([{ modelCode: "m" }]);
    await bridge.getProviderModelCatalog({ gatewayBaseUrl: "https://g.example" });
    await bridge.checkDesktopVersion({ providerBaseUrl: "https://p.example", desktopVersion: "0.6.2" });
    await bridge.openExternalUrl("https://d.example");
    await bridge.runProviderCommand({ args: ["models"] });
    await bridge.startProvider({ args: ["start"], env: { A: "1" }, controlPath: "c.json" });
    await bridge.stopProvider({ controlPath: "c.json", reason: "gui_stop" });
    await bridge.setProviderLogStreamVisible(false);
    await bridge.getProviderProcessSnapshot();
    expect(await bridge.loadCredentials()).toEqual({ apiKey: "qtp-k", runtimeApiKey: "" });
    await bridge.storeCredentials({ apiKey: "", runtimeApiKey: "r" });
    await bridge.storeNodeProfile({ nodeName: "n" });
    expect(await bridge.loadNodeProfile()).toBeNull();
    await bridge.getLogFolder();
    await bridge.openLogFolder();
    await bridge.getLeftoverAgent();
    await bridge.stopLeftoverAgent("gui_stop");
    await bridge.getForeignNode();
    await bridge.stopForeignNode();
    await bridge.followForeignLog();
    await bridge.unfollowForeignLog();
    await bridge.forceStopProvider("leftover");
    await bridge.notifyRestartGaveUp(5);
    expect(await bridge.getLaunchAtLogin()).toBe(false);
    expect(await bridge.setLaunchAtLogin(true)).toBe(true);
    await bridge.notifyGpuTemperature({ gpuName: "RTX", temperatureC: 91, thresholdC: 90 });
    expect(calls).toEqual([
      ["provider_default_node_name", {}],
      ["provider_default_paths", {}],
      ["provider_model_catalog", { request: null }],
      ["provider_model_catalog", { request: { gatewayBaseUrl: "https://g.example" } }],
      [
        "provider_check_desktop_version",
        { request: { providerBaseUrl: "https://p.example", desktopVersion: "0.6.2" } },
      ],
      ["open_external_url", { url: "https://d.example" }],
      ["provider_run_command", { request: { args: ["models"] } }],
      ["provider_start", { request: { args: ["start"], env: { A: "1" }, controlPath: "c.json" } }],
      ["provider_stop", { request: { controlPath: "c.json", reason: "gui_stop" } }],
      ["provider_set_log_stream_visible", { visible: false }],
      ["provider_process_snapshot", {}],
      ["provider_load_credentials", {}],
      ["provider_store_credentials", { request: { apiKey: "", runtimeApiKey: "r" } }],
      ["provider_store_node_profile", { profile: { nodeName: "n" } }],
      ["provider_load_node_profile", {}],
      ["provider_log_folder", {}],
      ["provider_open_log_folder", {}],
      ["provider_leftover_agent", {}],
      ["provider_stop_leftover_agent", { request: { reason: "gui_stop" } }],
      ["provider_foreign_node", {}],
      ["provider_stop_foreign_node", {}],
      ["provider_follow_foreign_log", {}],
      ["provider_unfollow_foreign_log", {}],
      ["provider_force_stop", { target: "leftover" }],
      ["provider_notify_restart_gave_up", { restarts: 5 }],
      ["app_launch_at_login", {}],
      ["app_set_launch_at_login", { enabled: true }],
      ["system_notify_gpu_temperature", { alert: { gpuName: "RTX", temperatureC: 91, thresholdC: 90 } }],
    ]);
  });

  it("passes backend error texts through unchanged", async () => {
    const { ipc } = fakeIpc({ provider_start: new Error("provider process is already active") });
    await expect(new DesktopBridge(ipc).startProvider({ args: [], env: {}, controlPath: "c" })).rejects.toBe(
      "provider process is already active",
    );
  });

  it("hands only the payload to the handler and unlistens through the shell", async () => {
    const { ipc, calls, listeners, unlistened } = fakeIpc();
    const seen: unknown[] = [];
    const unsubscribe = await new DesktopBridge(ipc).subscribeProviderEvents((e) => seen.push(e));
    expect(calls).toEqual([["listen:provider-process-event", undefined]]);
    listeners[0]({ event: "provider-process-event", payload: { type: "started", pid: 7 } });
    expect(seen).toEqual([{ type: "started", pid: 7 }]);
    unsubscribe();
    expect(unlistened()).toBe(1);
  });
});

describe("choosing the bridge", () => {
  it("uses the shell's call bridge when present and the simulation otherwise", async () => {
    const ipc: ShellIpc = { invoke: async () => null, listen: async () => () => {} };
    expect(await createProviderBridge({ __ORVANE_IPC__: ipc } as unknown as Window)).toBeInstanceOf(
      DesktopBridge,
    );
    expect(await createProviderBridge({} as Window)).toBeInstanceOf(BrowserBridge);
  });

  it.each([
    ["a backend text", "model catalog is empty", "model catalog is empty"],
    ["an Error", new Error("boom"), "boom"],
    ["an object with a message", { message: "m" }, "m"],
    ["anything else", 42, "42"],
  ])("errorText of %s", (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
