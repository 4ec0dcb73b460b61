import { describe, expect, it } from "vitest";
import {
  type DerivedInputs,
  type SupervisorViewAction,
  type SupervisorViewState,
  derive,
  supervisorReducer,
  toolbarTexts,
} from "./toolbarMachine";

const readyRuntime = { status: "ready", acceptingRequests: true };

describe("supervisorReducer", () => {
  const rows: {
    name: string;
    view: SupervisorViewState;
    action: SupervisorViewAction;
    expected: SupervisorViewState | "same";
  }[] = [
    {
      name: "start drops everything",
      view: { status: "crashed", pid: 3, runtime: readyRuntime, lastExitCode: 1 },
      action: { type: "startRequested" },
      expected: { status: "starting" },
    },
    {
      name: "started while starting",
      view: { status: "starting" },
      action: { type: "processStarted", pid: 7 },
      expected: { status: "running", pid: 7 },
    },
    {
      name: "second started with the same pid",
      view: { status: "running", pid: 7 },
      action: { type: "processStarted", pid: 7 },
      expected: "same",
    },
    {
      name: "started not belonging to a start",
      view: { status: "idle" },
      action: { type: "processStarted", pid: 7 },
      expected: "same",
    },
    {
      name: "stop keeps the rest",
      view: { status: "running", pid: 7, runtime: readyRuntime },
      action: { type: "stopRequested" },
      expected: { status: "stopping", pid: 7, runtime: readyRuntime },
    },
    {
      name: "exit after stop with non-zero code",
      view: { status: "stopping", pid: 7, runtime: readyRuntime },
      action: { type: "processExited", exitCode: 143 },
      expected: { status: "stopped", runtime: readyRuntime },
    },
    {
      name: "exit without stop, non-zero",
      view: { status: "running", pid: 7 },
      action: { type: "processExited", exitCode: 2 },
      expected: { status: "crashed" },
    },
    {
      name: "exit without stop, no code",
      view: { status: "running", pid: 7 },
      action: { type: "processExited", exitCode: null },
      expected: { status: "crashed" },
    },
    {
      name: "exit with code 0",
      view: { status: "running", pid: 7 },
      action: { type: "processExited", exitCode: 0 },
      expected: { status: "stopped" },
    },
    {
      name: "runtime booting keeps running",
      view: { status: "running", pid: 7 },
      action: { type: "runtimeState", pid: 7, snapshot: { status: "booting", acceptingRequests: false } },
      expected: { status: "running", pid: 7, runtime: { status: "booting", acceptingRequests: false } },
    },
    {
      name: "runtime stopping without stop request",
      view: { status: "running", pid: 7 },
      action: { type: "runtimeState", pid: 7, snapshot: { status: "stopping", acceptingRequests: false } },
      expected: { status: "stopping", pid: 7, runtime: { status: "stopping", acceptingRequests: false } },
    },
    {
      name: "runtime stopped",
      view: { status: "stopping", pid: 7 },
      action: { type: "runtimeState", pid: 7, snapshot: { status: "stopped", acceptingRequests: false } },
      expected: { status: "stopped", pid: 7, runtime: { status: "stopped", acceptingRequests: false } },
    },
    {
      name: "runtime ready while stopping stays stopping",
      view: { status: "stopping", pid: 7 },
      action: { type: "runtimeState", pid: 7, snapshot: readyRuntime },
      expected: { status: "stopping", pid: 7, runtime: readyRuntime },
    },
    {
      name: "runtime of another pid",
      view: { status: "running", pid: 7 },
      action: { type: "runtimeState", pid: 8, snapshot: readyRuntime },
      expected: "same",
    },
    {
      name: "snapshot replaces the view",
      view: { status: "running", pid: 7, runtime: readyRuntime },
      action: { type: "processSnapshot", snapshot: { status: "stopped", pid: null, lastExitCode: 0 } },
      expected: { status: "stopped", pid: null, lastExitCode: 0 },
    },
    {
      name: "failure",
      view: { status: "starting", extra: 1 },
      action: { type: "processFailed" },
      expected: { status: "crashed" },
    },
  ];
  it.each(rows)("$name", ({ view, action, expected }) => {
    const next = supervisorReducer(view, action);
    if (expected === "same") expect(next).toBe(view);
    else expect(next).toEqual(expected);
  });
});

const base: DerivedInputs = {
  view: { status: "idle" },
  ready: false,
  activeTasks: 0,
  requiredMessage: "",
  upgradePromptShown: false,
  versionCheckRunning: false,
};

describe("derived values and toolbar texts", () => {
  const rows: {
    name: string;
    inputs: Partial<DerivedInputs>;
    upgradeMessage?: string;
    expected: [start: boolean, stop: boolean, restart: boolean, label: string, text: string, tooltip: string];
  }[] = [
    { name: "idle", inputs: {}, expected: [true, false, true, "空闲", "启动", "启动"] },
    {
      name: "missing key",
      inputs: { requiredMessage: "请填写 API 密钥" },
      expected: [false, false, true, "空闲", "启动", "请填写 API 密钥"],
    },
    {
      name: "upgrade prompt",
      inputs: { upgradePromptShown: true, requiredMessage: "x" },
      upgradeMessage: "当前版本过低，请升级后再连接。",
      expected: [false, false, true, "空闲", "启动", "当前版本过低，请升级后再连接。"],
    },
    {
      name: "version check running",
      inputs: { versionCheckRunning: true },
      expected: [false, false, true, "空闲", "检查版本中", "正在检查桌面端版本"],
    },
    {
      name: "starting",
      inputs: { view: { status: "starting" } },
      expected: [false, false, false, "启动中", "启动中", "启动"],
    },
    {
      name: "running, not ready",
      inputs: { view: { status: "running", pid: 9 } },
      expected: [false, true, true, "连接中", "连接中", "当前状态：连接中 · PID 9"],
    },
    {
      name: "running, ready by log flag",
      inputs: { view: { status: "running", pid: 9 }, ready: true },
      expected: [false, true, true, "Token等单中", "Token等单中", "当前状态：Token等单中 · PID 9"],
    },
    {
      name: "runtime not accepting overrides flag",
      inputs: {
        view: { status: "running", pid: 9, runtime: { status: "ready", acceptingRequests: false } },
        ready: true,
      },
      expected: [false, true, true, "连接中", "连接中", "当前状态：连接中 · PID 9"],
    },
    {
      name: "runtime ready without flag",
      inputs: { view: { status: "running", pid: 9, runtime: readyRuntime } },
      expected: [false, true, true, "Token等单中", "Token等单中", "当前状态：Token等单中 · PID 9"],
    },
    {
      name: "processing",
      inputs: { view: { status: "running", pid: 9, runtime: readyRuntime }, activeTasks: 1 },
      expected: [false, false, false, "Token处理中", "Token处理中", "当前状态：Token处理中 · PID 9"],
    },
    {
      name: "stopping",
      inputs: { view: { status: "stopping", pid: 9 }, activeTasks: 3 },
      expected: [false, false, false, "停止中", "停止中", "当前状态：停止中 · PID 9"],
    },
    {
      name: "stopped with pid",
      inputs: { view: { status: "stopped", pid: 9 } },
      expected: [false, false, false, "已停止", "启动", "当前状态：已停止 · PID 9"],
    },
    {
      name: "stopped",
      inputs: { view: { status: "stopped", pid: null, lastExitCode: 0 } },
      expected: [true, false, true, "已停止", "启动", "启动"],
    },
    {
      name: "crashed",
      inputs: { view: { status: "crashed" } },
      expected: [true, false, true, "已崩溃", "启动", "启动"],
    },
  ];
  it.each(rows)("$name", ({ inputs, upgradeMessage, expected }) => {
    const all = { ...base, ...inputs };
    const d = derive(all);
    const t = toolbarTexts(upgradeMessage === undefined ? all : { ...all, upgradeMessage }, d);
    expect([
      d.startEnabled,
      d.stopEnabled,
      d.restartEnabled,
      d.statusLabel,
      t.startText,
      t.startTooltip,
    ]).toEqual(expected);
  });

  it.each([
    ["idle", {}, true],
    ["upgrade prompt", { upgradePromptShown: true }, true],
    ["version check running", { versionCheckRunning: true }, true],
    ["missing key", { requiredMessage: "请填写 API 密钥" }, false],
    ["stopped with pid", { view: { status: "stopped", pid: 9 } }, false],
    ["stopping", { view: { status: "stopping" } }, false],
  ] as [string, Partial<DerivedInputs>, boolean][])(
    "the start flow's own condition leaves the version gate to the flow: %s",
    (_name, inputs, allowed) => {
      expect(derive({ ...base, ...inputs }).startAllowed).toBe(allowed);
    },
  );

  it("explains why stop and restart are disabled while processing", () => {
    const all = { ...base, view: { status: "running", pid: 1 }, activeTasks: 2 };
    const t = toolbarTexts(all, derive(all));
    expect([t.stopTooltip, t.restartTooltip]).toEqual([
      "Token处理中，任务完成后可停止",
      "Token处理中，任务完成后可重启",
    ]);
    const idle = toolbarTexts(base, derive(base));
    expect([idle.stopTooltip, idle.restartTooltip]).toEqual(["停止", "重启并应用"]);
  });
});
