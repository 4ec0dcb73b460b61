import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { type ProviderProfile, defaultProfile } from "../profile";
import type { LaunchReadiness } from "../profile/useProfileHolder";
import { ControlPanel } from "../panel/ControlPanel";
import { NOT_REQUIRED, ScriptedBridge } from "../panel/testing/scriptedBridge";
import { leftoverSkipsStartLine, startOnLaunchLine } from "./useStartOnLaunch";

const KEY = "qtp-test-key-0001";

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

async function mount(bridge: ScriptedBridge, overrides: Partial<ProviderProfile>, launch?: LaunchReadiness) {
  const holder: {
    profile?: ProviderProfile;
    setLaunch?: (l: LaunchReadiness | undefined) => void;
  } = {};
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({
      ...defaultProfile(),
      apiKey: KEY,
      ...overrides,
    });
    const [ready, setReady] = useState(launch);
    holder.profile = profile;
    holder.setLaunch = setReady;
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} launch={ready} />;
  }
  render(<Harness />);
  await flush();
  return {
    profile: () => holder.profile as ProviderProfile,
    settle: async (l: LaunchReadiness) => {
      act(() => holder.setLaunch?.(l));
      await flush();
    },
  };
}

/** Answers every snapshot request waiting so far with `status`. */
async function answerSnapshots(bridge: ScriptedBridge, status: string) {
  while (bridge.hasPending("getProviderProcessSnapshot")) {
    await act(async () => bridge.answer("getProviderProcessSnapshot", { status, pid: null }));
  }
  await flush();
}

const logLines = () => Array.from(document.querySelectorAll(".log-line .log-text")).map((p) => p.textContent);
const banner = () => document.querySelector(".error-banner")?.textContent ?? "";

async function openAdvanced() {
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "高级配置" })));
}

describe("登录时启动", () => {
  it("takes the host's state into the profile when they differ", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getLaunchAtLogin = () => true;
    const m = await mount(bridge, {});
    expect(m.profile().launchAtLogin).toBe(true);

    const off = new ScriptedBridge();
    const n = await mount(off, { launchAtLogin: true });
    expect(n.profile().launchAtLogin).toBe(false);
  });

  it("changes the host's entry, waits for its answer and keeps the answered state", async () => {
    const bridge = new ScriptedBridge();
    delete bridge.auto.setLaunchAtLogin;
    const m = await mount(bridge, {});
    await openAdvanced();
    const box = screen.getByLabelText("登录时启动") as HTMLInputElement;
    expect(box.checked).toBe(false);

    await act(async () => fireEvent.click(box));
    expect(bridge.callsOf("setLaunchAtLogin")).toEqual([true]);
    expect(box.disabled).toBe(true);
    expect(m.profile().launchAtLogin).toBeUndefined();
    await act(async () => bridge.answer("setLaunchAtLogin", true));
    await flush();
    expect(m.profile().launchAtLogin).toBe(true);
    expect(box.checked).toBe(true);
    expect(box.disabled).toBe(false);

    // A refusal leaves the switch where it was and says why.
    await act(async () => fireEvent.click(box));
    await act(async () =>
      bridge.fail("setLaunchAtLogin", "the autostart entry was not written by this app: /x.desktop"),
    );
    await flush();
    expect(m.profile().launchAtLogin).toBe(true);
    expect(box.checked).toBe(true);
    expect(banner()).toBe("the autostart entry was not written by this app: /x.desktop");
  });
});

describe("启动应用时自动开始供应", () => {
  const on = { autoStartOnLaunch: true };
  it.each([
    ["starts with the switch on, a complete profile and the key from the store", on, true, "idle", true],
    ["starts after an earlier run ended", on, true, "stopped", true],
    ["does nothing with the switch off", {}, true, "idle", false],
    ["does nothing when the key did not come from the credential store", on, false, "idle", false],
    ["does nothing without a key", { ...on, apiKey: "" }, true, "idle", false],
    ["does nothing without a service URL", { ...on, baseUrl: "" }, true, "idle", false],
    ["does nothing while an agent runs", on, true, "running", false],
  ] as const)("%s", async (_name, overrides, keysStored, status, starts) => {
    const bridge = new ScriptedBridge();
    await mount(bridge, overrides, { keysStored });
    await answerSnapshots(bridge, status);
    await flush();
    expect(bridge.callsOf("startProvider").length).toBe(starts ? 1 : 0);
    expect(logLines().includes(startOnLaunchLine())).toBe(starts);
    if (starts) expect(bridge.callsOf("checkDesktopVersion").length).toBe(2);
  });

  it("does nothing while a node an earlier window started still runs, and says so", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getLeftoverAgent = () => ({
      pid: 4242,
      controlPath: "/d/c.json",
      startedAt: "2026-01-01T00:00:00Z",
    });
    await mount(bridge, on, { keysStored: true });
    await answerSnapshots(bridge, "idle");
    expect(bridge.callsOf("startProvider")).toEqual([]);
    expect(logLines()).toContain(leftoverSkipsStartLine());
    expect(logLines()).not.toContain(startOnLaunchLine());
  });

  it("waits until the profile holder has settled, and starts once", async () => {
    const bridge = new ScriptedBridge();
    const m = await mount(bridge, on);
    await answerSnapshots(bridge, "idle");
    expect(bridge.callsOf("startProvider")).toEqual([]);
    await m.settle({ keysStored: true });
    await answerSnapshots(bridge, "idle");
    expect(bridge.callsOf("startProvider").length).toBe(1);
    await m.settle({ keysStored: true });
    await answerSnapshots(bridge, "idle");
    expect(bridge.callsOf("startProvider").length).toBe(1);
  });

  it("goes through the version gate: a required upgrade blocks the start", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.checkDesktopVersion = () => ({
      ...NOT_REQUIRED,
      upgradeRequired: true,
      minimumVersion: "9.0.0",
    });
    await mount(bridge, on, { keysStored: true });
    await answerSnapshots(bridge, "idle");
    expect(logLines()).toContain(startOnLaunchLine());
    expect(bridge.callsOf("startProvider")).toEqual([]);
    expect(screen.getByRole("alertdialog")).toBeTruthy();
  });

  it("the switch is stored in the profile", async () => {
    const bridge = new ScriptedBridge();
    const m = await mount(bridge, {});
    await openAdvanced();
    const box = screen.getByLabelText("启动应用时自动开始供应") as HTMLInputElement;
    expect(box.checked).toBe(false);
    await act(async () => fireEvent.click(box));
    expect(box.checked).toBe(true);
    expect(m.profile().autoStartOnLaunch).toBe(true);
  });
});
