// A burst of plain log lines renders the log view and not the rest of the panel; an event that changes
// what the panel draws still renders it.
import { act, render } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import type { ProviderProcessEvent } from "../bridge";
import { defaultProfile } from "../profile";
import { ControlPanel } from "./ControlPanel";
import { ScriptedBridge } from "./testing/scriptedBridge";

const renders = vi.hoisted(() => ({ toolbar: 0 }));

vi.mock("../toolbar/Toolbar", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../toolbar/Toolbar")>();
  return {
    Toolbar(props: Parameters<typeof actual.Toolbar>[0]) {
      renders.toolbar += 1;
      return actual.Toolbar(props);
    },
  };
});

async function deliver(bridge: ScriptedBridge, events: readonly ProviderProcessEvent[]) {
  await act(async () => {
    for (const event of events) bridge.emit(event);
    await new Promise((resolve) => setTimeout(resolve, 80));
  });
}

it("renders a burst of lines into the log without rendering the panel again", async () => {
  const bridge = new ScriptedBridge();
  const profile = { ...defaultProfile(), apiKey: "qtp-0123456789abcdef" };
  render(<ControlPanel bridge={bridge} profile={profile} onProfileChange={() => {}} />);
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
  // The inference probe's first check comes 400 ms after the form settles and renders the panel.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 600));
  });
  const before = renders.toolbar;

  const lines: ProviderProcessEvent[] = Array.from({ length: 600 }, (_, i) => ({
    type: "log",
    stream: "stdout",
    line: `line ${i}`,
  }));
  await deliver(bridge, lines);
  expect(document.querySelectorAll(".log-line")).toHaveLength(500);
  expect(document.querySelector(".log-line:last-child .log-text")?.textContent).toBe("line 599");
  expect(renders.toolbar).toBe(before);

  await deliver(bridge, [{ type: "started", pid: 4242 }]);
  expect(renders.toolbar).toBeGreaterThan(before);
});
