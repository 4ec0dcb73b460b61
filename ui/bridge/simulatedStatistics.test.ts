// @vitest-environment node
import { describe, expect, it } from "vitest";
import { BrowserBridge, simulatedAgentBehaviour } from "./browserBridge";
import { simulatedStatistics } from "./simulatedStatistics";

const NOW = new Date(2026, 5, 20, 12, 30);

describe("the simulation's node history", () => {
  it("has the buckets of each range, oldest first, ending with the current hour or today", () => {
    const hours = simulatedStatistics("24h", "recorded", NOW);
    expect(hours.buckets).toHaveLength(24);
    expect(new Date(hours.buckets.at(-1)!.start)).toEqual(new Date(2026, 5, 20, 12));
    expect(new Date(hours.buckets[0]!.start)).toEqual(new Date(2026, 5, 19, 13));
    for (const [range, days] of [
      ["7d", 7],
      ["30d", 30],
      ["90d", 90],
    ] as const) {
      const buckets = simulatedStatistics(range, "recorded", NOW).buckets;
      expect(buckets).toHaveLength(days);
      expect(new Date(buckets.at(-1)!.start)).toEqual(new Date(2026, 5, 20));
      expect(new Date(buckets.at(-1)!.end)).toEqual(new Date(2026, 5, 21));
      for (const b of buckets)
        expect(b.waitingSeconds + b.processingSeconds).toBeLessThanOrEqual(b.uptimeSeconds);
    }
  });

  it("gives a day the same figures on every run and in every range that shows it", () => {
    const figures = (range: "7d" | "30d", now: Date) =>
      simulatedStatistics(range, "recorded", now).buckets.map(({ start: _s, end: _e, ...rest }) => rest);
    expect(figures("7d", NOW)).toEqual(figures("7d", new Date(2026, 8, 2, 9)));
    expect(figures("30d", NOW).slice(-7)).toEqual(figures("7d", NOW));
  });

  it("answers no history and a history it cannot read when the address asks for them", async () => {
    const empty = simulatedStatistics("30d", "empty", NOW);
    expect(empty.available).toBe(true);
    expect(empty.buckets.every((b) => b.uptimeSeconds === 0 && b.vramUsedPeakBytes === null)).toBe(true);
    expect(simulatedStatistics("7d", "unavailable", NOW)).toEqual({
      range: "7d",
      generatedAt: NOW.toISOString(),
      available: false,
      buckets: [],
    });
    const agent = simulatedAgentBehaviour("?simulate=statistics-unavailable");
    expect(agent.history).toBe("unavailable");
    expect(simulatedAgentBehaviour("?simulate=statistics-empty").history).toBe("empty");
    const answer = await new BrowserBridge({ agent }).getNodeStatistics({ range: "90d" });
    expect(answer).toMatchObject({ range: "90d", available: false, buckets: [] });
    const recorded = await new BrowserBridge().getNodeStatistics({ range: "24h" });
    expect(recorded.available).toBe(true);
    expect(recorded.buckets.some((b) => b.tasksSettled > 0)).toBe(true);
  });
});
