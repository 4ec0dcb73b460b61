// The opt-in restart after a crash: while the profile's switch is on, an end without a stop request
// (an "exited" event that leaves the view "crashed") runs the normal start flow again after a growing
// delay (restartPolicy.ts). A stop or a start by the user ends the cycle, and so does switching it off.
import { useCallback, useEffect, useRef } from "react";
import type { ProviderBridge } from "../bridge";
import type { PanelDispatch } from "../panel/panelStore";
import {
  FRESH_HISTORY,
  type RestartHistory,
  decideAfterCrash,
  historyAfterRun,
  withRestart,
} from "./restartPolicy";
import type { StartOutcome } from "./useAgentFlows";
import { t } from "../i18n/messages";

export interface AutoRestartOptions {
  readonly enabled: boolean;
  readonly bridge: ProviderBridge;
  /** The view's status as rendered. */
  readonly status: string;
  /** The panel's count of crashes; each increase is one unexpected end. */
  readonly crashes: number;
  /** A too old version cannot be cured by starting again. */
  readonly upgradeShown: boolean;
  readonly start: () => Promise<StartOutcome>;
  readonly dispatch: PanelDispatch;
}

const ignore = () => {};

export function useAutoRestart(options: AutoRestartOptions): void {
  const { enabled, status, crashes } = options;
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  const historyRef = useRef<RestartHistory>(FRESH_HISTORY);
  const timerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const runStartedRef = useRef<number | undefined>(undefined);
  // A restart's own start is under way, so its "starting" is not the user's.
  const restartingRef = useRef(false);
  const seenRef = useRef({ status, crashes });
  // The crash handler, for a restart whose start failed (it counts as one more crash).
  const onCrashRef = useRef<() => void>(ignore);

  const endCycle = useCallback(() => {
    clearTimeout(timerRef.current);
    timerRef.current = undefined;
    historyRef.current = FRESH_HISTORY;
    restartingRef.current = false;
  }, []);

  const onCrash = useCallback(() => {
    const now = Date.now();
    const runStartedAt = runStartedRef.current;
    runStartedRef.current = undefined;
    restartingRef.current = false;
    const { enabled: on, upgradeShown, dispatch, bridge } = latest.current;
    if (!on || upgradeShown) {
      endCycle();
      return;
    }
    const history = historyAfterRun(historyRef.current, now, runStartedAt);
    const decision = decideAfterCrash(history);
    if (decision.kind === "giveUp") {
      endCycle();
      const text = t("autoRestart.gaveUp", { restarts: decision.restarts });
      dispatch({ type: "system", line: text });
      dispatch({ type: "banner", text });
      bridge.notifyRestartGaveUp(decision.restarts).catch(ignore);
      return;
    }
    historyRef.current = history;
    clearTimeout(timerRef.current);
    dispatch({
      type: "system",
      line: t("autoRestart.scheduled", { seconds: decision.delayMs / 1000, attempt: decision.attempt }),
    });
    timerRef.current = setTimeout(() => {
      timerRef.current = undefined;
      if (!latest.current.enabled) {
        endCycle();
        return;
      }
      historyRef.current = withRestart(historyRef.current, Date.now());
      restartingRef.current = true;
      void latest.current.start().then((outcome) => {
        if (outcome === "started") return;
        restartingRef.current = false;
        if (outcome === "failed") {
          // A start that failed is a run that ended at once: the cycle goes on.
          onCrashRef.current();
          return;
        }
        endCycle();
        latest.current.dispatch({ type: "system", line: t("autoRestart.failed") });
      }, ignore);
    }, decision.delayMs);
  }, [latest, endCycle]);
  useEffect(() => {
    onCrashRef.current = onCrash;
  }, [onCrash]);

  useEffect(() => {
    const seen = seenRef.current;
    seenRef.current = { status, crashes };
    if (crashes > seen.crashes) {
      onCrash();
      return;
    }
    if (status === seen.status) return;
    if (status === "running") {
      runStartedRef.current = Date.now();
      restartingRef.current = false;
    } else if (status === "stopping" || (status === "starting" && !restartingRef.current)) {
      // The user stopped the node, or started it by hand.
      endCycle();
    }
  }, [status, crashes, onCrash, endCycle]);

  useEffect(() => {
    if (!enabled) endCycle();
  }, [enabled, endCycle]);

  useEffect(() => endCycle, [endCycle]);
}
