// @vitest-environment node
// The page's bridges against the one description of the protocol (config/protocol.json): every described
// command has its bridge method on each bridge, the desktop bridge calls exactly the described commands,
// and the browser tests' fake shell answers none that is not described.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { DEFAULT_ANSWERS, PROCESS_EVENT as FAKE_SHELL_EVENT } from "../e2e/fakeShell.mjs";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { BrowserBridge } from "./browserBridge";
import {
  DesktopBridge,
  FOREIGN_LOG_EVENT,
  PROCESS_EVENT,
  STATUS_ICON_EVENT,
  type ShellIpc,
} from "./desktopBridge";
import { COMMAND_METHODS, EVENT_METHODS, type ProviderBridge } from "./types";

interface Description {
  readonly commands: Record<string, { readonly lane: string; readonly method: string }>;
  readonly events: Record<string, { readonly method: string }>;
}

const description = JSON.parse(
  readFileSync(new URL("../../config/protocol.json", import.meta.url), "utf8"),
) as Description;
const commandNames = Object.keys(description.commands);
const describedMethods = [
  ...Object.values(description.commands).map((c) => c.method),
  ...Object.values(description.events).map((e) => e.method),
];

// The bridge interface has exactly the described methods: this fails the type check otherwise.
type DescribedMethod =
  (typeof COMMAND_METHODS)[keyof typeof COMMAND_METHODS] | (typeof EVENT_METHODS)[keyof typeof EVENT_METHODS];
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const interfaceIsDescribed: Same<keyof ProviderBridge, DescribedMethod> = true;

function methodsOf(bridge: object): string[] {
  return Object.getOwnPropertyNames(Object.getPrototypeOf(bridge)).filter(
    (name) => name !== "constructor" && typeof (bridge as Record<string, unknown>)[name] === "function",
  );
}

describe("the protocol's description", () => {
  it("is what the generated types were made from", () => {
    expect(interfaceIsDescribed).toBe(true);
    expect(Object.entries(COMMAND_METHODS)).toEqual(
      Object.entries(description.commands).map(([name, c]) => [name, c.method]),
    );
    expect(Object.entries(EVENT_METHODS)).toEqual(
      Object.entries(description.events).map(([name, e]) => [name, e.method]),
    );
  });

  it.each([
    ["the desktop bridge", new DesktopBridge({ invoke: async () => null, listen: async () => () => {} })],
    ["the browser simulation", new BrowserBridge()],
    ["the scripted test bridge", new ScriptedBridge()],
  ])("has every described method on %s", (_name, bridge: ProviderBridge) => {
    const methods = methodsOf(bridge);
    for (const method of describedMethods) expect(methods).toContain(method);
  });

  it("the desktop bridge has no other operation and calls exactly the described commands", async () => {
    const invoked: string[] = [];
    const listened: string[] = [];
    const ipc: ShellIpc = {
      invoke: async (cmd) => {
        invoked.push(cmd);
        return { models: [] };
      },
      listen: async (event) => {
        listened.push(event);
        return () => {};
      },
    };
    const bridge = new DesktopBridge(ipc);
    const operations = methodsOf(bridge).filter((name) => name !== "call");
    expect(operations.sort()).toEqual([...describedMethods].sort());

    const sample = { apiKey: "", runtimeApiKey: "" };
    for (const [command, { method }] of Object.entries(description.commands)) {
      invoked.length = 0;
      await (bridge as unknown as Record<string, (arg: unknown) => Promise<unknown>>)[method]!(sample);
      expect(invoked, method).toEqual([command]);
    }
    await bridge.subscribeProviderEvents(() => {});
    await bridge.subscribeForeignLog(() => {});
    await bridge.subscribeStatusIconEvents(() => {});
    expect(listened).toEqual(Object.keys(description.events));
    expect(Object.keys(description.events)).toEqual([PROCESS_EVENT, FOREIGN_LOG_EVENT, STATUS_ICON_EVENT]);
  });

  it("the browser tests' fake shell answers only described commands on the described channel", () => {
    for (const command of Object.keys(DEFAULT_ANSWERS)) expect(commandNames).toContain(command);
    expect(FAKE_SHELL_EVENT).toBe(PROCESS_EVENT);
  });
});
