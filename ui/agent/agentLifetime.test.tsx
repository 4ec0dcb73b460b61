// The panel's parts for an agent beyond one window: the leftover node's notice, the question before a
// second node, the toolbar's forced stop and the log folder button. Fake timers stand in for the 2 s
// follow-up and the 15 s before a forced stop is offered.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProviderLeftoverAgent, ProviderProcessEvent } from "../bridge";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "../panel/ControlPanel";
import { leftoverText, localDateTime } from "./LeftoverNotice";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";

const KEY = "qtp-test-key-0001";
const STARTED_AT = new Date(2025, 5, 1, 14, 30, 5).toISOString();
const LEFTOVER: ProviderLeftoverAgent = {
  pid: 4321,
  controlPath: "/d/provider-agent-control.json",
  startedAt: STARTED_AT,
};

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function click(element: Element) {
  await act(async () => {
    fireEvent.click(element);
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function emit(bridge: ScriptedBridge, ...events: ProviderProcessEvent[]) {
  await act(async () => {
    for (const e of events) bridge.emit(e);
    await vi.advanceTimersByTimeAsync(100);
  });
}

async function mount(bridge: ScriptedBridge) {
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({ ...defaultProfile(), apiKey: KEY });
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} />;
  }
  render(<Harness />);
  await advance(0);
}

/** A bridge whose leftover is whatever `leftover.current` holds when asked. */
function bridgeWithLeftover(initial: ProviderLeftoverAgent | null) {
  const bridge = new ScriptedBridge();
  const leftover = { current: initial };
  bridge.auto.getLeftoverAgent = () => leftover.current;
  return { bridge, leftover };
}

const notice = () => document.querySelector(".leftover-notice");
const noticeButton = (text: string) =>
  Array.from(document.querySelectorAll(".leftover-notice button")).find((b) => b.textContent === text) as
    HTMLButtonElement | undefined;
const toolbarButtons = () =>
  Array.from(document.querySelectorAll(".toolbar-actions > button")) as HTMLButtonElement[];
const systemLines = () =>
  Array.from(document.querySelectorAll(".log-line.system .log-text")).map((p) => p.textContent);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("a node an earlier window left running", () => {
  it("is shown with its pid and start, asked to stop, and forced after 15 s without effect", async () => {
    const { bridge, leftover } = bridgeWithLeftover(LEFTOVER);
    await mount(bridge);
    expect(notice()?.textContent).toContain(leftoverText(LEFTOVER));
    expect(leftoverText(LEFTOVER)).toBe(
      "之前窗口启动的供应节点仍在运行（PID 4321，自 2025-06-01 14:30:05 起）。",
    );
    expect(noticeButton("强制停止")).toBeUndefined();

    await click(noticeButton("停止该节点") as HTMLButtonElement);
    expect(bridge.callsOf("stopLeftoverAgent")).toEqual(["gui_stop"]);
    await act(async () => {
      bridge.answer("stopLeftoverAgent", LEFTOVER);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(noticeButton("停止中")?.disabled).toBe(true);
    // Followed every 2 s; still there after 14 s, so no forced stop yet.
    await advance(14000);
    expect(bridge.callsOf("getLeftoverAgent").length).toBeGreaterThanOrEqual(7);
    expect(noticeButton("强制停止")).toBeUndefined();
    await advance(1000);
    await click(noticeButton("强制停止") as HTMLButtonElement);
    expect(bridge.callsOf("forceStopProvider")).toEqual(["leftover"]);
    leftover.current = null;
    await act(async () => {
      bridge.answer("forceStopProvider", { pid: 4321, killed: true });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(notice()).toBeNull();
    expect(systemLines().filter((line) => line?.includes("4321"))).toEqual([
      "已请求停止之前窗口启动的供应节点：PID 4321",
      "正在强制停止之前窗口启动的供应节点：PID 4321",
      "之前窗口启动的供应节点已停止：PID 4321",
    ]);
  });

  it("goes away when the node ends by itself, and is not asked for again", async () => {
    const { bridge, leftover } = bridgeWithLeftover(LEFTOVER);
    await mount(bridge);
    expect(notice()).not.toBeNull();
    leftover.current = null;
    await advance(2000);
    expect(notice()).toBeNull();
    const asked = bridge.callsOf("getLeftoverAgent").length;
    await advance(10000);
    expect(bridge.callsOf("getLeftoverAgent").length).toBe(asked);
  });

  it("makes a start ask first, since two nodes with one key compete", async () => {
    const { bridge } = bridgeWithLeftover(LEFTOVER);
    await mount(bridge);
    await click(toolbarButtons()[0] as HTMLButtonElement);
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("同一个 API 密钥的两个节点会互相争抢订单");
    await click(screen.getByText("取消"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("startProvider")).toEqual([]);

    await click(toolbarButtons()[0] as HTMLButtonElement);
    await click(screen.getByText("仍然启动"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("startProvider")).toHaveLength(1);
  });

  it("asks nothing when there is none", async () => {
    const { bridge } = bridgeWithLeftover(null);
    await mount(bridge);
    expect(notice()).toBeNull();
    await click(toolbarButtons()[0] as HTMLButtonElement);
    expect(bridge.callsOf("startProvider")).toHaveLength(1);
    await advance(10000);
    expect(bridge.callsOf("getLeftoverAgent")).toHaveLength(1);
  });

  it("formats the start in local time, or leaves an unreadable text as it is", () => {
    expect(localDateTime(STARTED_AT)).toBe("2025-06-01 14:30:05");
    expect(localDateTime("yesterday")).toBe("yesterday");
  });
});

describe("forced stop in the toolbar", () => {
  it("is offered once a stop request has had no effect for 15 s", async () => {
    const bridge = new ScriptedBridge();
    await mount(bridge);
    await click(toolbarButtons()[0] as HTMLButtonElement);
    await emit(
      bridge,
      { type: "started", pid: 42 },
      { type: "log", stream: "stdout", line: "agent.start.ready" },
    );
    await act(async () => {
      bridge.answer("startProvider", { status: "running", pid: 42 });
      await vi.advanceTimersByTimeAsync(0);
    });
    await click(toolbarButtons()[1] as HTMLButtonElement);
    expect(toolbarButtons()).toHaveLength(3);
    await advance(14900);
    expect(toolbarButtons()).toHaveLength(3);
    await advance(100);
    const force = toolbarButtons()[3] as HTMLButtonElement;
    expect(force.textContent).toBe("强制停止");
    expect(force.title).toBe("停止请求 15 秒内未生效，强制结束节点进程");
    await click(force);
    expect(bridge.callsOf("forceStopProvider")).toEqual(["current"]);
    expect(force.disabled).toBe(true);
    await emit(bridge, { type: "exited", exitCode: null });
    await act(async () => {
      bridge.answer("forceStopProvider", { pid: 42, killed: true });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(toolbarButtons()).toHaveLength(3);
    expect(toolbarButtons()[0]?.textContent).toBe("启动");
    expect(systemLines()).toContain("正在强制停止供应 Token：PID 42");
  });
});

describe("the log folder button", () => {
  it("shows the folder as its tooltip and opens it", async () => {
    const bridge = new ScriptedBridge();
    await mount(bridge);
    const button = screen.getByText("打开日志文件夹").closest("button") as HTMLButtonElement;
    expect(button.title).toBe("/data/com.quenra.orvane/logs");
    await click(button);
    expect(bridge.callsOf("openLogFolder")).toHaveLength(1);
  });

  it("is disabled with the reason when there is no folder, and a failed opening shows in the banner", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getLogFolder = () => {
      throw new Error("浏览器模拟中没有日志文件夹");
    };
    bridge.auto.openLogFolder = () => {
      throw "No such file or directory (os error 2)";
    };
    await mount(bridge);
    const button = screen.getByText("打开日志文件夹").closest("button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("浏览器模拟中没有日志文件夹");

    const other = new ScriptedBridge();
    other.auto.openLogFolder = bridge.auto.openLogFolder;
    document.body.innerHTML = "";
    await mount(other);
    await click(screen.getAllByText("打开日志文件夹").at(-1)?.closest("button") as HTMLButtonElement);
    expect(document.querySelector(".error-banner")?.textContent).toBe(
      "No such file or directory (os error 2)",
    );
  });
});
