import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { type ProviderProfile, defaultProfile } from "../profile";
import type { LaunchReadiness } from "../profile/useProfileHolder";
import { ControlPanel } from "../panel/ControlPanel";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

async function mount(bridge: ScriptedBridge, overrides: Partial<ProviderProfile>) {
  const holder: { profile?: ProviderProfile } = {};
  const launch: LaunchReadiness = { keysStored: false };
  function Harness() {
    const [profile, setProfile] = useState<ProviderProfile>({ ...defaultProfile(), ...overrides });
    holder.profile = profile;
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={setProfile} launch={launch} />;
  }
  render(<Harness />);
  await flush();
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "高级配置" })));
  return () => holder.profile as ProviderProfile;
}

const served = (bridge: ScriptedBridge) =>
  bridge.calls.filter((call) => call.op === "setMetricsEndpoint").map((call) => call.arg);
const box = () => screen.getByLabelText("为 Prometheus 提供指标（/metrics）") as HTMLInputElement;
const field = () => screen.getByLabelText("指标地址") as HTMLInputElement;
const EXPOSED = "这不是本机回环地址：网络上的其他机器也能读取本节点的指标。";

describe("为 Prometheus 提供指标", () => {
  it("is off by default, serves on this machine's loopback address when turned on, and stops", async () => {
    const bridge = new ScriptedBridge();
    const profile = await mount(bridge, {});
    expect(served(bridge)).toEqual([]);
    expect(box().checked).toBe(false);
    expect(field().value).toBe("127.0.0.1:9464");
    expect(screen.queryByText(EXPOSED)).toBeNull();

    await act(async () => fireEvent.click(box()));
    await flush();
    expect(served(bridge)).toEqual(["127.0.0.1:9464"]);
    expect(box().checked).toBe(true);
    expect(profile().metricsEndpoint).toBe(true);
    expect(screen.getByText("正在 http://127.0.0.1:9464/metrics 提供")).toBeTruthy();

    await act(async () => fireEvent.click(box()));
    await flush();
    expect(served(bridge)).toEqual(["127.0.0.1:9464", null]);
    expect(profile().metricsEndpoint).toBe(false);
  });

  it("serves the remembered address again at launch and warns when it reaches beyond this machine", async () => {
    const bridge = new ScriptedBridge();
    await mount(bridge, { metricsEndpoint: true, metricsAddress: "0.0.0.0:9500" });
    expect(served(bridge)).toEqual(["0.0.0.0:9500"]);
    expect(box().checked).toBe(true);
    expect(screen.getByText(EXPOSED)).toBeTruthy();

    // A typed address takes effect when the field is left.
    await act(async () => fireEvent.change(field(), { target: { value: "127.0.0.1:9600" } }));
    expect(served(bridge)).toEqual(["0.0.0.0:9500"]);
    await act(async () => fireEvent.blur(field()));
    await flush();
    expect(served(bridge)).toEqual(["0.0.0.0:9500", "127.0.0.1:9600"]);
    expect(screen.queryByText(EXPOSED)).toBeNull();
  });

  it("says why an address cannot be served and leaves the switch off", async () => {
    const bridge = new ScriptedBridge();
    const refusal = "无法在 127.0.0.1:9464 上提供指标：该端口已被其他程序占用";
    bridge.auto.setMetricsEndpoint = () => {
      throw new Error(refusal);
    };
    const profile = await mount(bridge, {});
    await act(async () => fireEvent.click(box()));
    await flush();
    expect(screen.getByText(refusal)).toBeTruthy();
    expect(box().checked).toBe(false);
    expect(profile().metricsEndpoint).toBe(false);
  });
});
