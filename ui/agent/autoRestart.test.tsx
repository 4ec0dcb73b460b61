// The restart after a crash, on the real panel with a scripted bridge and fake timers.
import { act, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProviderProcessEvent } from "../bridge";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "../panel/ControlPanel";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";

const KEY = "qtp-test-key-0001";
const MINUTE = 60 * 1000;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function mount(overrides: Partial<ProviderProfile> = { autoRestart: true }) {
  const bridge = new ScriptedBridge();
  const holder: { set?: (p: ProviderProfile) => void } = {};
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({
      ...defaultProfile(),
      apiKey: KEY,
      ...overrides,
    });
    holder.set = setProfile;
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} />;
  }
  const view = render(<Harness />);
  return {
    bridge,
    setProfile: (change: Partial<ProviderProfile>) =>
      act(() => holder.set?.({ ...defaultProfile(), apiKey: KEY, ...change })),
    unmount: view.unmount,
  };
}

async function emit(bridge: ScriptedBridge, ...events: ProviderProcessEvent[]) {
  await act(async () => {
    for (const e of events) bridge.emit(e);
    await vi.advanceTimersByTimeAsync(100);
  });
}

const startButton = () => document.querySelector(".toolbar-actions > button") as HTMLButtonElement;
const stopButton = () => document.querySelectorAll(".toolbar-actions > button")[1] as HTMLButtonElement;
const systemLines = () =>
  Array.from(document.querySelectorAll(".log-line.system .log-text")).map((p) => p.textContent);
const banner = () => document.querySelector(".error-banner")?.textContent ?? "";
const starts = (bridge: ScriptedBridge) => bridge.callsOf("startProvider").length;

/** Answers the start under way: the agent is up with this pid. */
async function startedAs(bridge: ScriptedBridge, pid: number) {
  await emit(bridge, { type: "started", pid });
  await act(async () => {
    bridge.answer("startProvider", { status: "running", pid });
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function pressStart(bridge: ScriptedBridge, pid: number) {
  await act(async () => {
    fireEvent.click(startButton());
    await vi.advanceTimersByTimeAsync(0);
  });
  await startedAs(bridge, pid);
}

const restartLine = (seconds: number, attempt: number) =>
  `供应节点意外退出，${seconds} 秒后自动重启（第 ${attempt} 次）。`;
const GAVE_UP = "供应节点 10 分钟内已自动重启 5 次仍未恢复，不再自动重启。";

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2025-06-01T08:00:00Z") });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("restart after a crash", () => {
  it("starts again after 1, 2, 4, 8 and 16 s, then gives up with a log line, the banner and a notice", async () => {
    const m = mount();
    await advance(0);
    await pressStart(m.bridge, 100);
    for (const [index, seconds] of [1, 2, 4, 8, 16].entries()) {
      await emit(m.bridge, { type: "log", stream: "stderr", line: "boom" }, { type: "exited", exitCode: 1 });
      expect(systemLines().at(-1)).toBe(restartLine(seconds, index + 1));
      expect(starts(m.bridge)).toBe(index + 1);
      // The delay runs from when the panel drew the end, within the 100 ms the events took.
      await advance(seconds * 1000 - 200);
      expect(starts(m.bridge)).toBe(index + 1);
      await advance(200);
      expect(starts(m.bridge)).toBe(index + 2);
      expect(systemLines().at(-1)).toBe("正在启动供应 Token");
      await startedAs(m.bridge, 101 + index);
    }
    await emit(m.bridge, { type: "exited", exitCode: null });
    expect(systemLines().at(-1)).toBe(GAVE_UP);
    expect(banner()).toBe(GAVE_UP);
    expect(m.bridge.callsOf("notifyRestartGaveUp")).toEqual([5]);
    await advance(10 * MINUTE);
    expect(starts(m.bridge)).toBe(6);
    expect(startButton().textContent).toBe("启动");
  });

  it("a run that lasted ten minutes starts the count afresh", async () => {
    const m = mount();
    await advance(0);
    await pressStart(m.bridge, 100);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    await advance(1000);
    await startedAs(m.bridge, 101);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    expect(systemLines().at(-1)).toBe(restartLine(2, 2));
    await advance(2000);
    await startedAs(m.bridge, 102);
    await advance(10 * MINUTE);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    expect(systemLines().at(-1)).toBe(restartLine(1, 1));
  });

  it("a stop by the user ends the cycle, and so does a start by hand or the switch turned off", async () => {
    const m = mount();
    await advance(0);
    await pressStart(m.bridge, 100);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    await advance(1000);
    await startedAs(m.bridge, 101);
    await emit(m.bridge, { type: "log", stream: "stdout", line: "agent.start.ready" });
    // The user stops the restarted node: its end is no crash, and the count is gone.
    await act(async () => {
      fireEvent.click(stopButton());
      await vi.advanceTimersByTimeAsync(0);
    });
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    expect(startButton().textContent).toBe("启动");
    await advance(MINUTE);
    expect(starts(m.bridge)).toBe(2);

    // A start by hand while a restart waits: the waiting restart is dropped.
    await pressStart(m.bridge, 102);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    expect(systemLines().at(-1)).toBe(restartLine(1, 1));
    await pressStart(m.bridge, 103);
    await advance(MINUTE);
    expect(starts(m.bridge)).toBe(4);

    // Switched off while a restart waits.
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    expect(systemLines().at(-1)).toBe(restartLine(1, 1));
    m.setProfile({ autoRestart: false });
    await advance(MINUTE);
    expect(starts(m.bridge)).toBe(4);
  });

  it("is off unless switched on, and a clean exit is never restarted", async () => {
    const m = mount({});
    await advance(0);
    await pressStart(m.bridge, 100);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    await advance(MINUTE);
    expect(starts(m.bridge)).toBe(1);
    expect(systemLines().some((line) => line?.includes("自动重启"))).toBe(false);

    m.setProfile({ autoRestart: true });
    await pressStart(m.bridge, 101);
    await emit(m.bridge, { type: "exited", exitCode: 0 });
    await advance(MINUTE);
    expect(starts(m.bridge)).toBe(2);
  });

  it("a restart whose start fails counts as one more crash and the cycle goes on", async () => {
    const m = mount();
    await advance(0);
    await pressStart(m.bridge, 100);
    await emit(m.bridge, { type: "exited", exitCode: 1 });
    await advance(1000);
    await act(async () => {
      m.bridge.fail("startProvider", "No such file or directory (os error 2)");
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(banner()).toBe("No such file or directory (os error 2)");
    expect(systemLines().at(-1)).toBe(restartLine(2, 2));
    await advance(2000);
    expect(starts(m.bridge)).toBe(3);
  });
});
