// The panel beside a node that is not this window's: the background service's node is shown with its
// state instead of the offer to start, a start is refused with the reason, and its stop goes to that node.
// Fake timers stand in for the 2 s poll.
import { act, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ForeignNode, ProviderLeftoverAgent } from "../bridge";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "../panel/ControlPanel";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { localDateTime } from "./LeftoverNotice";
import { startRefusedText } from "./useForeignNode";

const KEY = "qtp-test-key-0001";
const STARTED_AT = new Date(2025, 5, 1, 14, 30, 5).toISOString();
const SERVICE_NODE: ForeignNode = {
  owner: "service",
  status: "running",
  pid: 777,
  startedAt: STARTED_AT,
  runtimeState: "ready",
  restarts: 2,
};
// The run record lists the service's agent too, so the leftover asks about the same process.
const SERVICE_AGENT: ProviderLeftoverAgent = {
  pid: 777,
  controlPath: "/d/control.json",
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

async function mount(bridge: ScriptedBridge) {
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({ ...defaultProfile(), apiKey: KEY });
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} />;
  }
  render(<Harness />);
  await advance(0);
}

function bridgeWithForeignNode(initial: ForeignNode | null, leftover: ProviderLeftoverAgent | null = null) {
  const bridge = new ScriptedBridge();
  const foreign = { current: initial };
  const agent = { current: leftover };
  bridge.auto.getForeignNode = () => foreign.current;
  bridge.auto.getLeftoverAgent = () => agent.current;
  return { bridge, foreign, agent };
}

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event("visibilitychange"));
}

const foreignNotice = () => document.querySelector(".foreign-node-notice");
const leftoverNotice = () => document.querySelector(".leftover-notice:not(.foreign-node-notice)");
const noticeButton = () => document.querySelector(".foreign-node-notice button") as HTMLButtonElement;
const toolbarButtons = () =>
  Array.from(document.querySelectorAll(".toolbar-actions > button")) as HTMLButtonElement[];
const banner = () => document.querySelector(".error-banner")?.textContent;
const systemLines = () =>
  Array.from(document.querySelectorAll(".log-line.system .log-text")).map((p) => p.textContent);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  setHidden(false);
});

describe("a node the background service runs", () => {
  it("is shown with its state in place of the leftover, refuses a start, and is stopped through the service", async () => {
    const { bridge, foreign, agent } = bridgeWithForeignNode(SERVICE_NODE, SERVICE_AGENT);
    await mount(bridge);
    expect(foreignNotice()?.textContent).toContain(
      `后台服务（orvane node run）正在本机运行节点（PID 777，自 ${localDateTime(STARTED_AT)} 起）。 ` +
        "节点状态：ready。 崩溃后已重新启动 2 次。",
    );
    expect(leftoverNotice()).toBeNull();

    await click(toolbarButtons()[0] as HTMLButtonElement);
    expect(bridge.callsOf("startProvider")).toEqual([]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(banner()).toBe(
      "后台服务（orvane node run）已在本机运行节点，本窗口不会再启动第二个。请先停止它：点击其提示旁的“停止”，或运行 orvane node stop 或 systemctl --user stop orvane-node。",
    );

    expect(noticeButton().textContent).toBe("停止");
    await click(noticeButton());
    expect(bridge.callsOf("stopForeignNode")).toHaveLength(1);
    await act(async () => {
      bridge.answer("stopForeignNode", SERVICE_NODE);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(noticeButton().textContent).toBe("停止中");
    expect(noticeButton().disabled).toBe(true);
    expect(systemLines()).toContain("已请求后台服务（orvane node run）停止其节点");

    foreign.current = { ...SERVICE_NODE, status: "stopping" };
    await advance(2000);
    expect(foreignNotice()?.textContent).toContain("后台服务（orvane node run）正在停止其节点。");
    // The run record may still list the service's agent a moment longer: it is no earlier window's.
    foreign.current = null;
    await advance(2000);
    expect(foreignNotice()).toBeNull();
    expect(leftoverNotice()).toBeNull();
    agent.current = null;
    await advance(2000);
    expect(systemLines().filter((line) => line?.includes("之前窗口"))).toEqual([]);
    await click(toolbarButtons()[0] as HTMLButtonElement);
    expect(bridge.callsOf("startProvider")).toHaveLength(1);
  });

  it("is asked for every 2 s while the page is visible and not while it is hidden", async () => {
    const { bridge, foreign } = bridgeWithForeignNode(null);
    await mount(bridge);
    expect(foreignNotice()).toBeNull();
    await advance(4000);
    const asked = bridge.callsOf("getForeignNode").length;
    expect(asked).toBeGreaterThanOrEqual(3);

    setHidden(true);
    foreign.current = {
      ...SERVICE_NODE,
      status: "restarting",
      pid: null,
      startedAt: null,
      runtimeState: null,
    };
    await advance(10000);
    expect(bridge.callsOf("getForeignNode")).toHaveLength(asked);
    await act(async () => {
      setHidden(false);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(foreignNotice()?.textContent).toContain(
      "后台服务（orvane node run）的节点崩溃了，即将重新启动。 崩溃后已重新启动 2 次。",
    );
  });
});

describe("another window's node", () => {
  it("is left to the leftover's notice and question", async () => {
    const { bridge } = bridgeWithForeignNode(
      { ...SERVICE_NODE, owner: "window", runtimeState: null },
      SERVICE_AGENT,
    );
    await mount(bridge);
    expect(foreignNotice()).toBeNull();
    expect(leftoverNotice()).not.toBeNull();
    await click(toolbarButtons()[0] as HTMLButtonElement);
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull();
  });

  it("names how to stop another window's node without the background service's unit", () => {
    const text = startRefusedText({ ...SERVICE_NODE, owner: "window" });
    expect(text).toBe(
      "另一个窗口已在本机运行节点，本窗口不会再启动第二个。请先停止它：点击其提示旁的“停止”，或运行 orvane node stop。",
    );
    expect(startRefusedText(SERVICE_NODE)).toContain("systemctl --user stop orvane-node");
  });
});
