import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DOWNLOAD_PAGE_URL, type ProviderProcessEvent } from "../bridge";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "./ControlPanel";
import { NOT_REQUIRED, ScriptedBridge } from "./testing/scriptedBridge";

const KEY = "qtp-test-key-0001";

interface Mounted {
  bridge: ScriptedBridge;
  profile: () => ProviderProfile;
  setProfile: (p: ProviderProfile) => void;
  unmount: () => void;
}

async function mount(
  bridge = new ScriptedBridge(),
  overrides: Partial<ProviderProfile> = {},
): Promise<Mounted> {
  const holder: { profile?: ProviderProfile; set?: (p: ProviderProfile) => void } = {};
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({
      ...defaultProfile(),
      apiKey: KEY,
      ...overrides,
    });
    holder.profile = profile;
    holder.set = setProfile;
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} />;
  }
  const { unmount } = render(<Harness />);
  await flush();
  return {
    bridge,
    profile: () => holder.profile as ProviderProfile,
    setProfile: (p) => act(() => holder.set?.(p)),
    unmount,
  };
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

/** Delivers events in one task and waits until the panel has drawn them (it draws a few times a second). */
async function emit(bridge: ScriptedBridge, ...events: ProviderProcessEvent[]) {
  await act(async () => {
    for (const e of events) bridge.emit(e);
    await new Promise((resolve) => setTimeout(resolve, 80));
  });
  await flush();
}

async function answer(bridge: ScriptedBridge, op: Parameters<ScriptedBridge["answer"]>[0], value: unknown) {
  await act(async () => bridge.answer(op, value));
  await flush();
}

const buttons = () => {
  const [start, stop, restart] = Array.from(
    document.querySelectorAll(".toolbar-actions > button"),
  ) as HTMLButtonElement[];
  return { start: start!, stop: stop!, restart: restart! };
};
const logLines = () => Array.from(document.querySelectorAll(".log-line .log-text")).map((p) => p.textContent);
const banner = () => document.querySelector(".error-banner")?.textContent ?? "";
const viewStatus = () => (document.querySelector(".provider-layout") as HTMLElement).dataset.status;
const startRequests = (bridge: ScriptedBridge) =>
  bridge.callsOf("startProvider") as { args: string[]; controlPath: string }[];

async function click(button: HTMLButtonElement) {
  await act(async () => fireEvent.click(button));
  await flush();
}

/** Start and reach "running" with pid 42; the initial poll is answered idle first. */
async function startRunning(m: Mounted) {
  await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
  await click(buttons().start);
  await emit(m.bridge, { type: "started", pid: 42 });
  await answer(m.bridge, "startProvider", { status: "running", pid: 42 });
}

afterEach(() => {
  vi.useRealTimers();
});

describe("ControlPanel flows", () => {
  it("start → started → ready → task → settled → stop → exited", async () => {
    const m = await mount();
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    expect(buttons().start.textContent).toBe("启动");
    expect(buttons().start.disabled).toBe(false);
    expect(buttons().stop.disabled).toBe(true);

    await click(buttons().start);
    expect(buttons().start.textContent).toBe("启动中");
    expect(logLines()).toContain("正在启动供应 Token");
    const [request] = m.bridge.callsOf("startProvider") as {
      args: string[];
      env: object;
      controlPath: string;
    }[];
    expect(request?.env).toEqual({ PROVIDER_AGENT_DESKTOP_VERSION: "0.6.2" });
    expect(request?.args.slice(0, 7)).toEqual([
      "start",
      "--api-key",
      KEY,
      "--model",
      "qwen3.8:27b",
      "--api-format",
      "unsloth",
    ]);
    expect(request?.args).toContain("Qwen/Qwen3.8-27B");
    expect(request?.args.at(-1)).toBe(request?.controlPath);
    expect(m.profile().runtimeModelId).toBe("Qwen/Qwen3.8-27B");

    await emit(m.bridge, { type: "started", pid: 42 });
    expect(buttons().start.textContent).toBe("连接中");
    await answer(m.bridge, "startProvider", { status: "running", pid: 42 });
    expect(buttons().start.title).toBe("当前状态：连接中 · PID 42");

    await emit(m.bridge, { type: "log", stream: "stdout", line: "agent.start.ready" });
    expect(buttons().start.textContent).toBe("Token等单中");
    expect(buttons().start.className).toBe("button-primary is-inferring");
    expect(buttons().stop.disabled).toBe(false);

    await emit(m.bridge, { type: "log", stream: "stdout", line: 'task.accepted {"activeCount":1}' });
    expect(buttons().start.textContent).toBe("Token处理中");
    expect(document.querySelector(".supply-upload-icon")).not.toBeNull();
    expect(buttons().stop.disabled).toBe(true);
    expect(buttons().stop.title).toBe("Token处理中，任务完成后可停止");
    expect(buttons().restart.disabled).toBe(true);

    await emit(m.bridge, { type: "log", stream: "stdout", line: 'task.settled {"remainingActive":0}' });
    expect(buttons().start.textContent).toBe("Token等单中");

    await click(buttons().stop);
    expect(buttons().start.textContent).toBe("停止中");
    expect(m.bridge.callsOf("stopProvider")).toEqual([
      { controlPath: request?.controlPath, reason: "gui_stop" },
    ]);
    expect(logLines()).toContain("已请求停止供应 Token：gui_stop");

    await emit(m.bridge, { type: "exited", exitCode: 143 });
    expect(buttons().start.textContent).toBe("启动");
    expect(buttons().start.disabled).toBe(false);
    expect(buttons().stop.disabled).toBe(true);
    expect(banner()).toBe("");
  });

  it("a failed start shows the failure and crashes the view", async () => {
    const m = await mount();
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    expect(viewStatus()).toBe("idle");
    await click(buttons().start);
    expect(viewStatus()).toBe("starting");
    await act(async () => m.bridge.fail("startProvider", "provider process is already active"));
    await flush();
    expect(banner()).toBe("provider process is already active");
    expect(viewStatus()).toBe("crashed");
    expect(buttons().start.textContent).toBe("启动");
    expect(buttons().start.disabled).toBe(false);
  });

  it("starts once when 重启并应用 is clicked twice while idle", async () => {
    const m = await mount();
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    await act(async () => {
      fireEvent.click(buttons().restart);
      fireEvent.click(buttons().restart);
    });
    await flush();
    expect(startRequests(m.bridge)).toHaveLength(1);
    await answer(m.bridge, "startProvider", { status: "running", pid: 42 });
    expect(banner()).toBe("");
    expect(viewStatus()).toBe("running");
  });

  it("stops and restarts through the control path the agent was started with", async () => {
    const m = await mount();
    await startRunning(m);
    const first = startRequests(m.bridge)[0]!.controlPath;
    m.setProfile({ ...m.profile(), supervisorControlPath: "/srv/elsewhere/control.json" });
    await flush();
    await click(buttons().restart);
    expect(m.bridge.callsOf("stopProvider")).toEqual([{ controlPath: first, reason: "gui_model_switch" }]);
    await emit(m.bridge, { type: "exited", exitCode: 0 });
    // The restart applies the form: the new run has the new path, and its stop goes there.
    expect(startRequests(m.bridge)[1]!.controlPath).toBe("/srv/elsewhere/control.json");
    expect(startRequests(m.bridge)[1]!.args.at(-1)).toBe("/srv/elsewhere/control.json");
    await emit(m.bridge, { type: "started", pid: 43 });
    await answer(m.bridge, "startProvider", { status: "running", pid: 43 });
    m.setProfile({ ...m.profile(), supervisorControlPath: "" });
    await flush();
    await click(buttons().stop);
    expect(m.bridge.callsOf("stopProvider")[1]).toEqual({
      controlPath: "/srv/elsewhere/control.json",
      reason: "gui_stop",
    });
  });

  it("a failed start leaves stops going to the running agent's control path", async () => {
    const m = await mount();
    await startRunning(m);
    const first = startRequests(m.bridge)[0]!.controlPath;
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    m.setProfile({ ...m.profile(), supervisorControlPath: "/srv/other.json" });
    await flush();
    await click(buttons().start);
    await act(async () => m.bridge.fail("startProvider", "provider process is already active"));
    await flush();
    // The backend says an agent still runs: it is the one started with the first path.
    await act(async () => fireEvent.focus(window));
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "running", pid: 42 });
    await click(buttons().stop);
    expect(m.bridge.callsOf("stopProvider")).toEqual([{ controlPath: first, reason: "gui_stop" }]);
  });

  it("shows a run's reported error once, and not again after the run has ended", async () => {
    const m = await mount(new ScriptedBridge(), {});
    await startRunning(m);
    await emit(m.bridge, {
      type: "runtimeState",
      pid: 42,
      snapshot: { status: "degraded", acceptingRequests: false, lastError: "inference server refused" },
    });
    expect(banner()).toBe("inference server refused");
    // A newer message is not covered by the same error coming back in a poll while the run lasts.
    m.setProfile({ ...m.profile(), apiKey: "sk-wrong" });
    await flush();
    // While the node runs the configuration is folded to one line; the user opens it to save.
    await click(screen.getByRole("button", { name: "展开" }));
    await click(screen.getByTitle("保存配置"));
    const keyMessage = "供应 Token API 密钥应该是 qtp 开头的，请仔细核对粘贴的 API Key。";
    expect(banner()).toBe(keyMessage);
    await click(screen.getByRole("button", { name: "我知道了" }));
    const runtime = { status: "degraded", acceptingRequests: false, lastError: "inference server refused" };
    await act(async () => fireEvent.focus(window));
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "running", pid: 42, runtime });
    expect(banner()).toBe(keyMessage);

    // After the run has ended its last report stays in every snapshot; it never returns to the banner.
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    const ended = { status: "crashed", pid: null, lastExitCode: 1, runtime };
    await act(async () => fireEvent.focus(window));
    await answer(m.bridge, "getProviderProcessSnapshot", ended);
    expect(banner()).toBe(keyMessage);
    m.setProfile({ ...m.profile(), apiKey: KEY });
    await flush();
    expect(banner()).toBe("");
    await act(async () => fireEvent.focus(window));
    await answer(m.bridge, "getProviderProcessSnapshot", ended);
    expect(banner()).toBe("");

    // A new error of a current run is shown.
    await act(async () => fireEvent.focus(window));
    await answer(m.bridge, "getProviderProcessSnapshot", {
      status: "running",
      pid: 50,
      runtime: { ...runtime, lastError: "model not loaded" },
    });
    expect(banner()).toBe("model not loaded");
  });

  it("drops a poll answer when an event came in between, and applies the next poll", async () => {
    const m = await mount();
    expect(m.bridge.hasPending("getProviderProcessSnapshot")).toBe(true);
    await emit(m.bridge, { type: "log", stream: "stderr", line: "hello" });
    const running = { status: "running", pid: 7, runtime: { status: "ready", acceptingRequests: true } };
    await answer(m.bridge, "getProviderProcessSnapshot", running);
    expect(buttons().start.textContent).toBe("启动");

    await act(async () => fireEvent.focus(window));
    await answer(m.bridge, "getProviderProcessSnapshot", running);
    expect(buttons().start.textContent).toBe("Token等单中");
    expect(buttons().start.title).toBe("当前状态：Token等单中 · PID 7");
  });

  it("does not poll while a start is in flight", async () => {
    const m = await mount();
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    await click(buttons().start);
    await act(async () => fireEvent.focus(window));
    expect(m.bridge.hasPending("getProviderProcessSnapshot")).toBe(false);
  });

  it("restart while running stops with gui_model_switch and starts again once stopped", async () => {
    const m = await mount();
    await startRunning(m);
    await click(buttons().restart);
    expect(m.bridge.callsOf("stopProvider")).toEqual([
      expect.objectContaining({ reason: "gui_model_switch" }),
    ]);
    expect(m.bridge.callsOf("startProvider")).toHaveLength(1);
    await emit(
      m.bridge,
      { type: "log", stream: "stdout", line: "agent.stop.completed" },
      { type: "exited", exitCode: 0 },
    );
    await flush();
    expect(m.bridge.callsOf("startProvider")).toHaveLength(2);
    expect(buttons().start.textContent).toBe("启动中");
    expect(logLines().filter((l) => l === "正在启动供应 Token")).toHaveLength(2);
  });

  it("shows a refused stop and forgets the restart that waited for it", async () => {
    const m = await mount();
    await startRunning(m);
    m.bridge.auto.stopProvider = () => {
      throw "failed to write control file: Permission denied";
    };
    await click(buttons().restart);
    expect(banner()).toBe("failed to write control file: Permission denied");
    expect(buttons().start.textContent).toBe("停止中");
    await emit(m.bridge, { type: "exited", exitCode: 0 });
    expect(m.bridge.callsOf("startProvider")).toHaveLength(1);
    expect(buttons().start.textContent).toBe("启动");
  });

  it("a PROVIDER_VERSION_TOO_OLD line raises the upgrade dialog", async () => {
    const m = await mount();
    await startRunning(m);
    await emit(m.bridge, {
      type: "log",
      stream: "stderr",
      line: "register failed: PROVIDER_VERSION_TOO_OLD, upgrade to v0.9.1",
    });
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("当前版本过低，请升级到 0.9.1 以上再连接。");
    expect(banner()).toBe("当前版本过低，请升级到 0.9.1 以上再连接。");
    expect(buttons().start.disabled).toBe(true);
    expect(buttons().start.title).toBe("当前版本过低，请升级到 0.9.1 以上再连接。");
    expect(logLines().at(-1)).toBe("register failed: PROVIDER_VERSION_TOO_OLD, upgrade to v0.9.1");
  });

  it("the agent's upgrade dialog stops the agent behind it and closes once the agent has ended", async () => {
    const m = await mount();
    await startRunning(m);
    await emit(m.bridge, {
      type: "log",
      stream: "stderr",
      line: "PROVIDER_VERSION_TOO_OLD upgrade to 0.9.1",
    });
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).queryByRole("button", { name: "关闭" })).toBeNull();
    // Nothing closes it while the agent may run.
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBe(dialog);

    await click(within(dialog).getByRole("button", { name: "停止" }));
    expect(m.bridge.callsOf("stopProvider")).toEqual([
      { controlPath: startRequests(m.bridge)[0]!.controlPath, reason: "gui_stop" },
    ]);
    expect(logLines()).toContain("已请求停止供应 Token：gui_stop");
    const stopping = within(dialog).getByRole<HTMLButtonElement>("button", { name: "停止中" });
    expect(stopping.disabled).toBe(true);

    await emit(m.bridge, { type: "exited", exitCode: 0 });
    expect(within(dialog).queryByRole("button", { name: /^停止/ })).toBeNull();
    await act(async () => fireEvent.keyDown(document.body, { key: "Escape" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(banner()).toBe("当前版本过低，请升级到 0.9.1 以上再连接。");
    expect(buttons().start.disabled).toBe(false);
  });

  it("the agent's upgrade dialog offers 关闭 when the agent ended by itself", async () => {
    const m = await mount();
    await startRunning(m);
    await emit(
      m.bridge,
      { type: "log", stream: "stderr", line: "PROVIDER_VERSION_TOO_OLD" },
      { type: "exited", exitCode: 1 },
    );
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).queryByRole("button", { name: "停止" })).toBeNull();
    await click(within(dialog).getByRole("button", { name: "关闭" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(m.bridge.callsOf("stopProvider")).toEqual([]);
  });

  it("shows the context-capacity banner without touching the status", async () => {
    const m = await mount();
    await startRunning(m);
    await emit(m.bridge, { type: "log", stream: "stdout", line: "agent.start.ready" });
    await emit(m.bridge, { type: "log", stream: "stdout", line: "CONTEXT_CAPACITY_UNVERIFIED" });
    expect(banner()).toContain("无法核实当前模型的运行时上下文容量");
    expect(buttons().start.textContent).toBe("连接中");
  });
});

describe("configuration while the node runs", () => {
  const summary = () => document.querySelector(".config-summary-text")?.textContent ?? null;
  const keyField = () => document.querySelector("#provider-api-key");

  it("folds to one line of model, framework and URL, opens with one click and remembers the choice", async () => {
    const m = await mount(new ScriptedBridge(), {
      modelCode: "qwen3.5:9b",
      apiFormat: "vllm",
      baseUrl: "http://127.0.0.1:8000",
    });
    expect(keyField()).not.toBeNull();
    expect(summary()).toBeNull();
    await startRunning(m);
    expect(keyField()).toBeNull();
    expect(summary()).toBe("供应模型 qwen3.5:9b推理框架 vLLM服务 URL http://127.0.0.1:8000");

    await click(screen.getByRole("button", { name: "展开" }));
    expect(keyField()).not.toBeNull();
    expect(summary()).toBeNull();
    await emit(m.bridge, { type: "exited", exitCode: 0 });
    expect(screen.queryByRole("button", { name: "收起" })).toBeNull();

    // A later run, and a later launch, keep it open until the user folds it again.
    m.unmount();
    const again = await mount(new ScriptedBridge(), { modelCode: "qwen3.5:9b" });
    await startRunning(again);
    expect(keyField()).not.toBeNull();
    await click(screen.getByRole("button", { name: "收起" }));
    expect(keyField()).toBeNull();
    expect(summary()).toContain("qwen3.5:9b");
  });
});

describe("inference server check", () => {
  it("shows the verdict under the service URL and never holds up 启动", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.probeInferenceServer = () => ({
      reachable: false,
      models: [],
      modelLoaded: null,
      error: "Couldn't connect to server",
    });
    const m = await mount(bridge, { apiFormat: "vllm", baseUrl: "http://127.0.0.1:9" });
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    await waitFor(
      () =>
        expect(document.getElementById("provider-inference-probe")?.textContent).toBe(
          "无法连接：Couldn't connect to server",
        ),
      { timeout: 10_000 },
    );
    expect(m.bridge.callsOf("probeInferenceServer").at(-1)).toEqual({
      framework: "vllm",
      baseUrl: "http://127.0.0.1:9",
      model: "Qwen/Qwen3.8-27B",
    });
    expect(screen.getByLabelText("推理框架服务 URL").getAttribute("aria-describedby")).toBe(
      "provider-inference-probe",
    );
    expect(buttons().start.disabled).toBe(false);
    await click(buttons().start);
    expect(m.bridge.callsOf("startProvider")).toHaveLength(1);
  });
});

describe("version gate", () => {
  it("blocks start-up on an upgrade-required answer and opens the download page", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.checkDesktopVersion = () => ({
      ...NOT_REQUIRED,
      upgradeRequired: true,
      minimumVersion: "",
      minProviderVersion: "0.7.0",
    });
    const m = await mount(bridge);
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.getAttribute("aria-labelledby")).toBe("version-upgrade-title");
    expect(screen.getByText("请升级桌面端后再连接")).toBeTruthy();
    expect(dialog.textContent).toContain("当前版本过低，请升级到 0.7.0 以上再连接。");
    expect(logLines()).toContain("桌面端版本 0.6.2 低于最低版本要求，已阻止启动。");
    expect(buttons().start.disabled).toBe(true);

    await click(screen.getByRole("button", { name: "打开下载页面" }));
    expect(m.bridge.callsOf("openExternalUrl")).toEqual([DOWNLOAD_PAGE_URL]);

    const open = vi.spyOn(window, "open").mockReturnValue(null);
    m.bridge.auto.openExternalUrl = () => {
      throw new Error("external URL is not allowed");
    };
    await click(screen.getByRole("button", { name: "打开下载页面" }));
    expect(open).toHaveBeenCalledWith(DOWNLOAD_PAGE_URL, "_blank", "noopener,noreferrer");

    // The gate's verdict has no way to dismiss it, and no agent to stop.
    expect(within(dialog).queryByRole("button", { name: "关闭" })).toBeNull();
    expect(within(dialog).queryByRole("button", { name: "停止" })).toBeNull();
    await act(async () => fireEvent.keyDown(document.body, { key: "Escape" }));
    expect(screen.getByRole("alertdialog")).toBe(dialog);
  });

  it("the gate's dialog offers to stop an agent that is already running", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.checkDesktopVersion = () => ({ ...NOT_REQUIRED, upgradeRequired: true });
    const m = await mount(bridge);
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "running", pid: 77 });
    const dialog = screen.getByRole("alertdialog");
    await click(within(dialog).getByRole("button", { name: "停止" }));
    expect(m.bridge.callsOf("stopProvider")).toEqual([expect.objectContaining({ reason: "gui_stop" })]);
    await emit(m.bridge, { type: "exited", exitCode: 0 });
    expect(within(dialog).queryByRole("button", { name: /^停止/ })).toBeNull();
    expect(within(dialog).queryByRole("button", { name: "关闭" })).toBeNull();
  });

  it("does not block when the check fails, and skips the check without a provider API", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.checkDesktopVersion = () => {
      throw "error sending request";
    };
    const m = await mount(bridge);
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    expect(logLines()).toContain("桌面端版本检查失败，继续本地流程：error sending request");
    await click(buttons().start);
    expect(m.bridge.callsOf("startProvider")).toHaveLength(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();

    const quiet = await mount(new ScriptedBridge(), { providerBaseUrl: "  " });
    expect(quiet.bridge.callsOf("checkDesktopVersion")).toEqual([]);
  });

  it("checks with the trimmed provider API and this version, once per panel", async () => {
    const m = await mount(new ScriptedBridge(), { providerBaseUrl: " http://127.0.0.1:9/ " });
    expect(m.bridge.callsOf("checkDesktopVersion")).toEqual([
      { providerBaseUrl: "http://127.0.0.1:9/", desktopVersion: "0.6.2" },
    ]);
  });
});

describe("blocking dialogs", () => {
  it("a badly formed key refuses the start with the warning, whose button takes the focus", async () => {
    const m = await mount(new ScriptedBridge(), { apiKey: "sk-wrong" });
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    await click(buttons().start);
    const dialog = screen.getByRole("alertdialog", { name: "供应 Token API 密钥格式不正确" });
    expect(dialog.getAttribute("aria-describedby")).toBe("provider-api-key-warning-message");
    expect(dialog.textContent).toContain("密钥需要核对");
    const close = screen.getByRole<HTMLButtonElement>("button", { name: "我知道了" });
    expect(close.title).toBe("关闭提示");
    expect(document.activeElement).toBe(close);
    expect(banner()).toBe("供应 Token API 密钥应该是 qtp 开头的，请仔细核对粘贴的 API Key。");
    expect(m.bridge.callsOf("startProvider")).toEqual([]);

    await click(close);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    m.setProfile({ ...m.profile(), apiKey: KEY });
    await flush();
    expect(banner()).toBe("");
  });

  it("keeps the keyboard inside a dialog, closes it with Escape and gives the focus back", async () => {
    const m = await mount(new ScriptedBridge(), { apiKey: "sk-wrong" });
    await answer(m.bridge, "getProviderProcessSnapshot", { status: "idle", pid: null });
    buttons().start.focus();
    await click(buttons().start);
    const close = screen.getByRole<HTMLButtonElement>("button", { name: "我知道了" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(close);
    await act(async () => fireEvent.keyDown(close, { key: "Escape" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(document.activeElement).toBe(buttons().start);
  });

  it("the upgrade dialog leaves the focus where it was", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.checkDesktopVersion = () => ({ ...NOT_REQUIRED, forceUpgrade: true });
    await mount(bridge);
    const dialog = screen.getByRole("alertdialog", { name: "请升级桌面端后再连接" });
    expect(dialog.getAttribute("aria-describedby")).toBe("version-upgrade-message");
    expect(dialog.textContent).toContain("当前版本过低，请升级后再连接。");
    expect(document.activeElement).not.toBe(screen.getByRole("button", { name: "打开下载页面" }));
  });
});

describe("catalog sync", () => {
  it("drops a stale answer and keeps the newest", async () => {
    const bridge = new ScriptedBridge();
    delete bridge.auto.getProviderModelCatalog;
    const m = await mount(bridge, { modelCode: "gone:1b", relayWsUrl: "wss://relay.example.com/ws?x=1" });
    m.setProfile({ ...m.profile(), relayWsUrl: "ws://relay.example.com:9000/ws" });
    await flush();
    expect(bridge.callsOf("getProviderModelCatalog")).toEqual([
      { gatewayBaseUrl: "https://relay.example.com" },
      { gatewayBaseUrl: "http://relay.example.com:9000" },
    ]);
    await answer(bridge, "getProviderModelCatalog", [{ modelCode: "old:1b" }]);
    expect(m.profile().modelCode).toBe("gone:1b");
    await answer(bridge, "getProviderModelCatalog", [
      { modelCode: "new:2b", huggingfaceModelIds: ["org/new-2b"] },
    ]);
    expect(m.profile().modelCode).toBe("new:2b");
    expect(m.profile().runtimeModelId).toBe("org/new-2b");
    expect(logLines()).toEqual(["已从服务器同步模型列表（1 个）"]);
  });

  it("falls back to the built-in list on failure and keeps the stored code", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getProviderModelCatalog = () => {
      throw "model catalog is empty";
    };
    const m = await mount(bridge, { modelCode: "gone:1b", relayWsUrl: "ftp://x/" });
    expect(bridge.callsOf("getProviderModelCatalog")).toEqual([{}]);
    expect(logLines()).toEqual(["服务器模型列表同步失败，继续使用本地默认列表：model catalog is empty"]);
    expect(m.profile().modelCode).toBe("gone:1b");
    expect(document.querySelector("#provider-model-code")?.textContent).toContain("gone:1b");
  });
});

describe("log-stream visibility", () => {
  it("reports on show, blur (after 0 ms), page hide and when the panel goes away", async () => {
    const m = await mount();
    expect(m.bridge.callsOf("setProviderLogStreamVisible")).toEqual([true]);
    vi.useFakeTimers();
    act(() => {
      fireEvent.blur(window);
    });
    expect(m.bridge.callsOf("setProviderLogStreamVisible")).toEqual([true]);
    act(() => {
      vi.advanceTimersByTime(0);
    });
    expect(m.bridge.callsOf("setProviderLogStreamVisible")).toEqual([true, true]);
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
      window.dispatchEvent(new Event("pageshow"));
    });
    expect(m.bridge.callsOf("setProviderLogStreamVisible")).toEqual([true, true, false, true]);
    m.unmount();
    expect(m.bridge.callsOf("setProviderLogStreamVisible")).toEqual([true, true, false, true, false]);
    window.dispatchEvent(new Event("pagehide"));
    expect(m.bridge.callsOf("setProviderLogStreamVisible")).toHaveLength(5);
    expect(m.bridge.handlers).toHaveLength(0);
  });
});

describe("log view", () => {
  it("clears on demand and shows the empty note", async () => {
    const m = await mount();
    await emit(m.bridge, {
      type: "log",
      stream: "system",
      line: "browser bridge started provider simulation",
    });
    const row = document.querySelector(".log-line");
    expect(row?.className).toBe("log-line system");
    expect(row?.querySelector(".log-label")?.textContent).toBe("系统");
    await click(screen.getByTitle("清空日志"));
    expect(document.querySelector(".empty-log")?.textContent).toBe("暂无日志。");
  });

  it("applies a burst as one update and keeps 500 rows", async () => {
    const m = await mount();
    const events: ProviderProcessEvent[] = Array.from({ length: 1200 }, (_, i) => ({
      type: "log",
      stream: "stdout",
      line: `line ${i}`,
    }));
    await emit(m.bridge, ...events);
    const rows = logLines();
    expect(rows).toHaveLength(500);
    expect(rows[0]).toBe("line 700");
    expect(rows.at(-1)).toBe("line 1199");
    // That the view follows the newest line needs layout: ui/e2e/log.test.mjs checks it in Chromium.
  });
});
