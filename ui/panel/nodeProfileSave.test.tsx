// The save of the form writes the node's profile file too: keys left out, in the order of the saves, and a
// failure shown in the banner while the window's own save and its toast stand.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { type ProviderProfile, defaultProfile } from "../profile";
import { ControlPanel } from "./ControlPanel";
import { ScriptedBridge } from "./testing/scriptedBridge";

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

/** The panel with a holder that records what it was handed, as the shell's holder stores it. */
async function mountPanel(bridge: ScriptedBridge, start: Partial<ProviderProfile>) {
  const held: ProviderProfile[] = [];
  function Holder() {
    const [profile, setProfile] = useState<ProviderProfile>({ ...defaultProfile(), ...start });
    const change = (next: ProviderProfile) => {
      held.push(next);
      setProfile(next);
    };
    return <ControlPanel bridge={bridge} profile={profile} onProfileChange={change} />;
  }
  render(<Holder />);
  await settle();
  return held;
}

const banner = () => document.querySelector(".error-banner")?.textContent ?? "";

async function save() {
  await act(async () => fireEvent.click(screen.getByTitle("保存配置")));
  await settle();
}

describe("the node's profile file on save", () => {
  it("writes the saved profile without its keys, one write at a time, and reports a failure", async () => {
    const bridge = new ScriptedBridge();
    delete bridge.auto.storeNodeProfile;
    const held = await mountPanel(bridge, {
      apiKey: "qtp-secret-key",
      runtimeApiKey: "rk-secret",
      nodeName: "rack-1",
    });

    await save();
    const saved = held.at(-1)!;
    expect(saved.apiKey).toBe("qtp-secret-key");
    expect(screen.getByText("配置已保存")).toBeTruthy();
    const written = bridge.callsOf("storeNodeProfile");
    expect(written).toHaveLength(1);
    const { apiKey: _apiKey, runtimeApiKey: _runtimeApiKey, ...withoutKeys } = saved;
    expect(written[0]).toEqual(withoutKeys);
    expect(JSON.stringify(written[0])).not.toContain("secret");

    // A second save waits for the first write to end.
    fireEvent.change(screen.getByLabelText("推理框架服务 URL"), { target: { value: "http://gpu:8888" } });
    await save();
    expect(bridge.callsOf("storeNodeProfile")).toHaveLength(1);

    // The first write fails: the banner says so, the window's save and its toast stand.
    await act(async () => bridge.fail("storeNodeProfile", "/cfg/node-profile.json: No space left on device"));
    await settle();
    expect(banner()).toBe(
      "配置已保存，但未能写入节点配置文件：/cfg/node-profile.json: No space left on device",
    );
    expect(screen.getByText("配置已保存")).toBeTruthy();
    expect(held.at(-1)!.baseUrl).toBe("http://gpu:8888");

    // The second write goes out now, and its success clears that banner.
    const second = bridge.callsOf("storeNodeProfile");
    expect(second).toHaveLength(2);
    expect((second[1] as ProviderProfile).baseUrl).toBe("http://gpu:8888");
    await act(async () => bridge.answer("storeNodeProfile", null));
    await settle();
    expect(banner()).toBe("");
  });

  it("writes nothing when the save is refused for a badly formed key", async () => {
    const bridge = new ScriptedBridge();
    await mountPanel(bridge, { apiKey: "sk-not-ours" });
    await save();
    expect(banner()).toContain("qtp");
    expect(bridge.callsOf("storeNodeProfile")).toEqual([]);
  });
});
