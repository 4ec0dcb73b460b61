// A window that opens with no stored profile takes the node's profile file, read like a stored profile; a
// window with a stored profile never asks for the file. The window taking it: shell/AppShell.test.tsx.
import { describe, expect, it } from "vitest";
import type { NodeProfileRecord } from "../bridge";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { nodeProfileRecord, nodeProfileToTake, openingProfile } from "./nodeProfileFile";
import { PROFILE_STORAGE_KEY, defaultProfile } from "./profile";

// As `orvane node configure` writes it: an older framework spelling, the legacy URL member, a limit out of
// range, no keys.
const NODE_FILE: NodeProfileRecord = {
  id: "provider-local",
  modelCode: "qwen3.5:9b",
  apiFormat: "VLLM ",
  ollamaBaseUrl: "http://gpu:8000",
  nodeName: "rack-7",
  statePath: "/data/provider-agent-state.json",
  logLevel: "debug",
  p2pEnabled: true,
  maxTotalConcurrency: 3,
  supervisorControlPath: "/data/provider-agent-control.json",
};

describe("the node's profile file", () => {
  it("leaves both keys out of the record it writes", () => {
    const profile = {
      ...defaultProfile(),
      apiKey: "qtp-secret",
      runtimeApiKey: "rk-secret",
      autoRestart: true,
    };
    const record = nodeProfileRecord(profile);
    expect(record).not.toHaveProperty("apiKey");
    expect(record).not.toHaveProperty("runtimeApiKey");
    expect(record).toMatchObject({ nodeName: profile.nodeName, autoRestart: true });
  });

  it("is asked for only when no profile is stored, and a failure counts as none", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.loadNodeProfile = () => NODE_FILE;
    expect(await nodeProfileToTake(bridge)).toEqual(NODE_FILE);
    bridge.auto.loadNodeProfile = () => {
      throw "the node's profile is not a JSON object";
    };
    expect(await nodeProfileToTake(bridge)).toBeNull();

    window.localStorage.setItem(PROFILE_STORAGE_KEY, JSON.stringify({ nodeName: "mine" }));
    const asked = bridge.callsOf("loadNodeProfile").length;
    expect(await nodeProfileToTake(bridge)).toBeNull();
    expect(bridge.callsOf("loadNodeProfile")).toHaveLength(asked);
    expect(openingProfile(NODE_FILE)).toMatchObject({ takenFromNode: false, profile: { nodeName: "mine" } });
  });

  it("is read like a stored profile: defaults filled in, framework and limits normalised", () => {
    const opening = openingProfile(NODE_FILE);
    expect(opening.takenFromNode).toBe(true);
    expect(opening.fromStorage).toBe(true);
    expect(opening.textHeld).toEqual({ apiKey: false, runtimeApiKey: false });
    expect(opening.profile).toMatchObject({
      ...defaultProfile(),
      ...NODE_FILE,
      apiFormat: "vllm",
      baseUrl: "http://gpu:8000",
      maxTotalConcurrency: 2,
      apiKey: "",
      runtimeApiKey: "",
    });
    expect(openingProfile(null)).toMatchObject({ takenFromNode: false, fromStorage: false });
  });
});
