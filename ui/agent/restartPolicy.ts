// When the page starts the agent again after it ended without being asked to: after 1, 2, 4, … s (at
// most 60 s); a run of 10 minutes or more starts the count afresh; a sixth crash within 10 minutes of five
// restarts gives up.

export const RESTART_WINDOW_MS = 10 * 60 * 1000;
export const MAX_RESTARTS_IN_WINDOW = 5;
export const FIRST_RESTART_DELAY_MS = 1000;
export const MAX_RESTART_DELAY_MS = 60 * 1000;

export interface RestartHistory {
  /** When each restart of the current cycle ran (ms since the epoch), oldest first. */
  readonly restartTimes: readonly number[];
  /** Restarts since the count was last reset; the next delay doubles with it. */
  readonly streak: number;
}

export const FRESH_HISTORY: RestartHistory = { restartTimes: [], streak: 0 };

export type RestartDecision =
  | { readonly kind: "restart"; readonly delayMs: number; readonly attempt: number }
  | { readonly kind: "giveUp"; readonly restarts: number };

export function restartDelayMs(streak: number): number {
  return Math.min(MAX_RESTART_DELAY_MS, FIRST_RESTART_DELAY_MS * 2 ** Math.min(streak, 16));
}

/** The history as it counts at `now` for a run that began at `runStartedAt` (when known) and just ended. */
export function historyAfterRun(
  history: RestartHistory,
  now: number,
  runStartedAt: number | undefined,
): RestartHistory {
  if (runStartedAt !== undefined && now - runStartedAt >= RESTART_WINDOW_MS) return FRESH_HISTORY;
  const recent = history.restartTimes.filter((at) => now - at < RESTART_WINDOW_MS);
  return recent.length === history.restartTimes.length ? history : { ...history, restartTimes: recent };
}

/** What to do about a crash, given the history as it counts now (see `historyAfterRun`). */
export function decideAfterCrash(history: RestartHistory): RestartDecision {
  if (history.restartTimes.length >= MAX_RESTARTS_IN_WINDOW) {
    return { kind: "giveUp", restarts: history.restartTimes.length };
  }
  return { kind: "restart", delayMs: restartDelayMs(history.streak), attempt: history.streak + 1 };
}

/** The history once a restart ran at `now`. */
export function withRestart(history: RestartHistory, now: number): RestartHistory {
  return { restartTimes: [...history.restartTimes, now], streak: history.streak + 1 };
}
