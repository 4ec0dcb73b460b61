import { describe, expect, it } from "vitest";
import {
  FRESH_HISTORY,
  type RestartHistory,
  decideAfterCrash,
  historyAfterRun,
  restartDelayMs,
  withRestart,
} from "./restartPolicy";

const MIN = 60 * 1000;

describe("restart policy", () => {
  it.each([
    [0, 1000],
    [1, 2000],
    [2, 4000],
    [5, 32000],
    [6, 60000],
    [40, 60000],
  ])("after %i restarts the next waits %i ms", (streak, delay) => {
    expect(restartDelayMs(streak)).toBe(delay);
  });

  it("restarts five times in quick succession, then gives up", () => {
    let history: RestartHistory = FRESH_HISTORY;
    let now = 0;
    const delays: number[] = [];
    for (;;) {
      history = historyAfterRun(history, now, now - 500);
      const decision = decideAfterCrash(history);
      if (decision.kind === "giveUp") {
        expect(decision.restarts).toBe(5);
        break;
      }
      expect(decision.attempt).toBe(delays.length + 1);
      delays.push(decision.delayMs);
      now += decision.delayMs;
      history = withRestart(history, now);
      now += 500;
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000]);
  });

  it("a run of ten minutes starts the count afresh", () => {
    let history = withRestart(withRestart(FRESH_HISTORY, 0), 5000);
    const ranLong = historyAfterRun(history, 5000 + 10 * MIN, 5000);
    expect(ranLong).toBe(FRESH_HISTORY);
    expect(decideAfterCrash(ranLong)).toEqual({ kind: "restart", delayMs: 1000, attempt: 1 });
    history = historyAfterRun(history, 5000 + 10 * MIN - 1, 5000);
    expect(decideAfterCrash(history)).toEqual({ kind: "restart", delayMs: 4000, attempt: 3 });
  });

  it("counts only the restarts of the last ten minutes towards giving up, but keeps the delay growing", () => {
    // Runs of three minutes: never five restarts in ten minutes, so no giving up.
    let history: RestartHistory = FRESH_HISTORY;
    let now = 0;
    for (let i = 0; i < 12; i += 1) {
      history = historyAfterRun(history, now, now - 3 * MIN);
      const decision = decideAfterCrash(history);
      expect(decision.kind).toBe("restart");
      if (decision.kind !== "restart") return;
      now += decision.delayMs;
      history = withRestart(history, now);
      now += 3 * MIN;
    }
    expect(history.streak).toBe(12);
    expect(history.restartTimes.length).toBeLessThanOrEqual(4);
    expect(decideAfterCrash(historyAfterRun(history, now, now - 3 * MIN))).toEqual({
      kind: "restart",
      delayMs: 60000,
      attempt: 13,
    });
  });

  it("a run without a known start never resets the count", () => {
    const history = withRestart(FRESH_HISTORY, 0);
    expect(historyAfterRun(history, 1000, undefined)).toBe(history);
  });
});
