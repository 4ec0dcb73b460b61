// The log view following the persistent log of a node that is not this window's: the backend's lines
// appear with their stream under a label that says whose log it is, until that node ends.
import { act, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ForeignNode } from "../bridge";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "../panel/ControlPanel";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { followedLogOwner } from "./useForeignLog";

const SERVICE_NODE: ForeignNode = {
  owner: "service",
  status: "running",
  pid: 777,
  startedAt: new Date(2025, 5, 1, 14, 30, 5).toISOString(),
  runtimeState: "ready",
  restarts: 0,
};

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(bridge: ScriptedBridge) {
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({
      ...defaultProfile(),
      apiKey: "qtp-test-key-0001",
    });
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} />;
  }
  render(<Harness />);
  await advance(0);
}

const label = () => document.querySelector(".log-source")?.textContent ?? null;
const logLines = () =>
  Array.from(document.querySelectorAll(".log-line")).map(
    (row) =>
      `${row.classList.contains("system") ? "system" : "output"}: ${row.querySelector(".log-text")?.textContent}`,
  );

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the log of the background service's node", () => {
  it("is followed while the node runs, its lines shown under a label, and left when it ends", async () => {
    const bridge = new ScriptedBridge();
    const foreign: { current: ForeignNode | null } = { current: SERVICE_NODE };
    bridge.auto.getForeignNode = () => foreign.current;
    await mount(bridge);
    await advance(0);
    expect(bridge.callsOf("subscribeForeignLog")).toHaveLength(1);
    expect(bridge.callsOf("followForeignLog")).toHaveLength(1);
    expect(label()).toBe("后台服务（orvane node run）的节点日志");

    const send = bridge.foreignLogHandlers[0];
    if (send === undefined) throw new Error("no subscriber");
    act(() => {
      send({ stream: "stdout", line: "relay connected" });
      send({ stream: "stderr", line: "WARN slow upstream" });
      send({ stream: "system", line: "agent exited" });
    });
    await advance(50);
    expect(logLines().slice(-4)).toEqual([
      "system: 后台服务（orvane node run）的节点日志：先显示最近的行，之后实时显示新写入的行。",
      "output: relay connected",
      "output: WARN slow upstream",
      "system: agent exited",
    ]);

    foreign.current = null;
    await advance(2000);
    expect(bridge.callsOf("unfollowForeignLog")).toHaveLength(1);
    expect(label()).toBeNull();
    expect(logLines().at(-1)).toBe("system: 已停止跟随另一节点的日志。");
    // A line still on its way when the follow ended is not shown.
    act(() => send({ stream: "stdout", line: "late" }));
    await advance(100);
    expect(logLines().some((line) => line.includes("late"))).toBe(false);
    expect(bridge.foreignLogHandlers).toHaveLength(0);
  });
});

describe("whose log the view follows", () => {
  it("is the other node's only while this window's own agent does not run", () => {
    expect(followedLogOwner(null, "idle")).toBeNull();
    for (const status of ["idle", "stopped", "crashed"])
      expect(followedLogOwner(SERVICE_NODE, status)).toBe("service");
    for (const status of ["starting", "running", "stopping"])
      expect(followedLogOwner(SERVICE_NODE, status)).toBeNull();
    expect(followedLogOwner({ ...SERVICE_NODE, owner: "window" }, "idle")).toBe("window");
  });
});
