// When queued process events are drawn: events that change the node's state at the first frame 50 ms after
// the last render, other log lines (task lines among them) at the first frame 200 ms after it, and a change
// that arrives while lines wait brings the render forward.
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProviderProcessEvent } from "../bridge";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import type { ReceivedEvent } from "../panel/panelState";
import { ProcessMarks } from "./processMarks";
import { LOG_RENDER_INTERVAL_MS, MIN_RENDER_INTERVAL_MS, useProcessFeed } from "./useProcessFeed";

const PLAIN: ProviderProcessEvent = { type: "log", stream: "stdout", line: "INFO relay.frame.received" };
const TASK: ProviderProcessEvent = {
  type: "log",
  stream: "stdout",
  line: 'task.accepted {"activeCount":1}',
};
const READY: ProviderProcessEvent = { type: "log", stream: "stdout", line: "agent status: ready" };
const STARTED: ProviderProcessEvent = { type: "started", pid: 4242 };

function feed() {
  const bridge = new ScriptedBridge();
  const queued: ReceivedEvent[] = [];
  const flushes: { at: number; events: number }[] = [];
  const flushEvents = () => {
    if (queued.length === 0) return;
    flushes.push({ at: performance.now(), events: queued.length });
    queued.length = 0;
  };
  renderHook(() =>
    useProcessFeed({
      bridge,
      marks: new ProcessMarks(),
      queueEvent: (event) => queued.push(event),
      flushEvents,
      dispatch: () => {},
    }),
  );
  return { bridge, flushes };
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: [
      "setTimeout",
      "clearTimeout",
      "setInterval",
      "clearInterval",
      "requestAnimationFrame",
      "performance",
    ],
  });
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets the subscription settle, then draws a first event so the next ones are measured from a render. */
async function afterAFirstRender(bridge: ScriptedBridge) {
  // The page's clock has run a while before any event comes.
  await vi.advanceTimersByTimeAsync(1000);
  bridge.emit(STARTED);
  await vi.advanceTimersByTimeAsync(20);
}

describe("drawing queued process events", () => {
  it.each([
    { what: "a plain log line", events: [PLAIN], interval: LOG_RENDER_INTERVAL_MS },
    { what: "a task line", events: [TASK], interval: LOG_RENDER_INTERVAL_MS },
    { what: "a line that reports the node ready", events: [READY], interval: MIN_RENDER_INTERVAL_MS },
    { what: "a state event", events: [STARTED], interval: MIN_RENDER_INTERVAL_MS },
    {
      what: "plain lines, then a state event",
      events: [PLAIN, PLAIN, STARTED],
      interval: MIN_RENDER_INTERVAL_MS,
    },
  ])("$what is drawn at the first frame $interval ms after the last render", async ({ events, interval }) => {
    const { bridge, flushes } = feed();
    await afterAFirstRender(bridge);
    const first = flushes.at(-1)?.at ?? 0;
    expect(flushes).toHaveLength(1);

    for (const event of events) bridge.emit(event);
    await vi.advanceTimersByTimeAsync(interval - 20);
    expect(flushes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(40);
    expect(flushes).toHaveLength(2);
    expect(flushes[1]?.events).toBe(events.length);
    expect((flushes[1]?.at ?? 0) - first).toBeGreaterThanOrEqual(interval);
  });

  it("draws a steady stream of lines about five times a second, each render taking all queued", async () => {
    const { bridge, flushes } = feed();
    await afterAFirstRender(bridge);
    for (let ms = 0; ms < 1000; ms += 10) {
      bridge.emit(ms % 50 === 0 ? TASK : PLAIN);
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(LOG_RENDER_INTERVAL_MS + 20);
    const lineRenders = flushes.slice(1);
    expect(lineRenders.length).toBeGreaterThanOrEqual(4);
    expect(lineRenders.length).toBeLessThanOrEqual(6);
    expect(lineRenders.reduce((sum, flush) => sum + flush.events, 0)).toBe(100);
  });
});
