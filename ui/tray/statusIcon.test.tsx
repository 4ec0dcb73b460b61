import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "../panel/ControlPanel";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { nodeActivity } from "./useStatusIcon";

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

async function mount(bridge: ScriptedBridge, overrides: Partial<ProviderProfile> = {}) {
  const holder: { profile?: ProviderProfile } = {};
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({
      ...defaultProfile(),
      apiKey: "qtp-test-key-0001",
      ...overrides,
    });
    holder.profile = profile;
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} />;
  }
  render(<Harness />);
  await flush();
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "高级配置" })));
  return { profile: () => holder.profile as ProviderProfile };
}

const keepSwitch = () => screen.getByLabelText("关闭窗口时保持在托盘") as HTMLInputElement;
const NO_TRAY = "桌面没有状态栏托盘，无法保持在托盘";

describe("关闭窗口时保持在托盘", () => {
  it("is disabled and says why where the desktop has no tray", async () => {
    const bridge = new ScriptedBridge();
    await mount(bridge, { keepInTray: true });
    expect(keepSwitch().disabled).toBe(true);
    expect(keepSwitch().checked).toBe(true);
    expect(screen.getByText(NO_TRAY)).toBeTruthy();
    // A switch that cannot work is not passed on as on.
    expect(bridge.callsOf("setKeepInTray").at(-1)).toBe(false);
  });

  it("is kept in the profile, off by default, and follows the tray as it comes and goes", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getTrayAvailable = () => true;
    const m = await mount(bridge);
    expect(keepSwitch().disabled).toBe(false);
    expect(keepSwitch().checked).toBe(false);
    expect(screen.queryByText(NO_TRAY)).toBeNull();

    await act(async () => fireEvent.click(keepSwitch()));
    expect(m.profile().keepInTray).toBe(true);
    expect(bridge.callsOf("setKeepInTray").at(-1)).toBe(true);

    await act(async () => bridge.emitStatusIcon({ type: "tray", available: false }));
    expect(keepSwitch().disabled).toBe(true);
    expect(screen.getByText(NO_TRAY)).toBeTruthy();
    expect(bridge.callsOf("setKeepInTray").at(-1)).toBe(false);

    await act(async () => bridge.emitStatusIcon({ type: "tray", available: true }));
    expect(keepSwitch().disabled).toBe(false);
    expect(bridge.callsOf("setKeepInTray").at(-1)).toBe(true);
  });
});

describe("the status icon", () => {
  it("shows the toolbar's state in its five words", () => {
    const none = { processing: false, waiting: false };
    expect(nodeActivity("idle", none)).toBe("idle");
    expect(nodeActivity("stopped", none)).toBe("idle");
    expect(nodeActivity("starting", none)).toBe("connecting");
    expect(nodeActivity("running", none)).toBe("connecting");
    expect(nodeActivity("running", { processing: false, waiting: true })).toBe("waiting");
    expect(nodeActivity("running", { processing: true, waiting: false })).toBe("processing");
    expect(nodeActivity("crashed", none)).toBe("crashed");
  });

  it("starts through the toolbar's flow, version gate included, and reports what follows", async () => {
    const bridge = new ScriptedBridge();
    await mount(bridge);
    while (bridge.hasPending("getProviderProcessSnapshot"))
      await act(async () => bridge.answer("getProviderProcessSnapshot", { status: "idle", pid: null }));
    await flush();
    expect(bridge.callsOf("showNodeActivity").at(-1)).toBe("idle");

    await act(async () => bridge.emitStatusIcon({ type: "start" }));
    await flush();
    expect(bridge.callsOf("checkDesktopVersion").length).toBeGreaterThan(0);
    expect(bridge.callsOf("startProvider").length).toBe(1);
    await act(async () => bridge.answer("startProvider", { status: "running", pid: 4242 }));
    await act(async () => bridge.emit({ type: "started", pid: 4242 }));
    await flush();
    expect(bridge.callsOf("showNodeActivity").at(-1)).toBe("connecting");

    await act(async () => bridge.emitStatusIcon({ type: "stop" }));
    await flush();
    expect(bridge.callsOf("stopProvider").length).toBe(1);
  });
});
