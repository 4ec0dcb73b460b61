// Start, stop and restart-and-apply. Each flow checks the toolbar's derived state at the moment it
// runs (the latest state and profile, not those of the render that bound the button), and only one
// start runs at a time. A stop goes to the control file the running agent was started with, whatever
// the form says now.
import { useCallback, useEffect, useRef } from "react";
import { APP_VERSION, type ProviderBridge, errorText } from "../bridge";
import {
  type ProviderProfile,
  agentStartRequest,
  requiredFieldMessage,
  resolveControlPath,
} from "../profile";
import { type PanelState, toolbarInputs } from "../panel/panelState";
import { derive } from "../toolbar/toolbarMachine";
import type { ProcessMarks } from "./processMarks";
import type { PanelDispatch } from "../panel/panelStore";
import { t } from "../i18n/messages";

export type StopReason = "gui_stop" | "gui_model_switch";

/** How a start flow ended: the agent was started, the flow's own checks refused, or the backend failed. */
export type StartOutcome = "started" | "refused" | "failed";

export interface AgentFlowOptions {
  readonly bridge: ProviderBridge;
  /** The view's status as rendered: a pending restart starts once it is "stopped". */
  readonly status: string;
  /** The panel state now, including changes not rendered yet. */
  readonly getState: () => PanelState;
  /** The latest profile, including changes not drawn yet. */
  readonly getProfile: () => ProviderProfile;
  readonly marks: ProcessMarks;
  readonly dispatch: PanelDispatch;
  readonly checkVersionGate: () => Promise<boolean>;
  readonly keyFormatAllows: () => boolean;
}

export interface AgentFlows {
  readonly start: () => Promise<StartOutcome>;
  readonly stop: (reason: StopReason) => void;
  readonly restart: () => void;
  /** Ends this window's agent with signals (after a stop request had no effect). */
  readonly forceStop: () => Promise<void>;
  /** Stops an agent that may still run although the view no longer shows it running (behind a blocking dialog). */
  readonly stopAgent: () => void;
}

export function useAgentFlows(options: AgentFlowOptions): AgentFlows {
  const { bridge, status, getState, getProfile, marks, dispatch, checkVersionGate, keyFormatAllows } =
    options;
  const restartPendingRef = useRef(false);
  // A start flow is under way, from its checks to the backend's answer.
  const startingRef = useRef(false);
  // The control path the agent of the current run was started with; undefined when this page started none.
  const runControlPathRef = useRef<string | undefined>(undefined);

  const derivedNow = useCallback(
    () => derive(toolbarInputs(getState(), requiredFieldMessage(getProfile()))),
    [getState, getProfile],
  );

  const start = useCallback(async (): Promise<StartOutcome> => {
    if (startingRef.current || !derivedNow().startAllowed || !keyFormatAllows()) return "refused";
    startingRef.current = true;
    try {
      dispatch({ type: "resetProgress", clearBanner: true });
      if (await checkVersionGate()) return "refused";

      marks.setStartInFlight(true);
      marks.noteChange();
      dispatch({ type: "view", action: { type: "startRequested" } });
      dispatch({ type: "system", line: t("agent.starting") });
      const request = agentStartRequest(getProfile(), getState().catalog, APP_VERSION);
      // Taken before the call: the agent's "started" event, and with it a stop, may come before the answer.
      const previousControlPath = runControlPathRef.current;
      runControlPathRef.current = request.controlPath;
      try {
        const answer = await bridge.startProvider(request);
        const pid = answer?.pid;
        if (typeof pid === "number") dispatch({ type: "view", action: { type: "processStarted", pid } });
        return "started";
      } catch (error) {
        runControlPathRef.current = previousControlPath;
        dispatch({ type: "banner", text: errorText(error) });
        dispatch({ type: "view", action: { type: "processFailed" } });
        return "failed";
      } finally {
        marks.setStartInFlight(false);
      }
    } finally {
      startingRef.current = false;
    }
  }, [bridge, derivedNow, keyFormatAllows, checkVersionGate, marks, getProfile, getState, dispatch]);

  const requestStop = useCallback(
    (reason: StopReason) => {
      marks.noteChange();
      dispatch({ type: "view", action: { type: "stopRequested" } });
      dispatch({ type: "resetProgress" });
      dispatch({ type: "system", line: t("agent.stopRequested", { reason }) });
      // The answer is not used: the agent's end arrives as an "exited" event. A refused request is
      // shown rather than lost; the next poll brings the backend's own status.
      const controlPath = runControlPathRef.current ?? resolveControlPath(getProfile());
      bridge.stopProvider({ controlPath, reason }).catch((error: unknown) => {
        // A restart waiting for this stop would otherwise fire on some later, unrelated stop.
        restartPendingRef.current = false;
        dispatch({ type: "banner", text: errorText(error) });
      });
    },
    [bridge, marks, getProfile, dispatch],
  );

  const stop = useCallback(
    (reason: StopReason) => {
      if (derivedNow().stopEnabled) requestStop(reason);
    },
    [derivedNow, requestStop],
  );

  const stopAgent = useCallback(() => {
    const { agentRunning, view } = getState();
    if (agentRunning && view.status !== "stopping") requestStop("gui_stop");
  }, [getState, requestStop]);

  const restart = useCallback(() => {
    if (!derivedNow().restartEnabled || !keyFormatAllows()) return;
    if (getState().view.status === "running") {
      restartPendingRef.current = true;
      stop("gui_model_switch");
    } else {
      void start();
    }
  }, [derivedNow, keyFormatAllows, getState, start, stop]);

  useEffect(() => {
    if (status === "stopped" && restartPendingRef.current) {
      restartPendingRef.current = false;
      void start();
    }
  }, [status, start]);

  const forceStop = useCallback(async () => {
    const pid = getState().view.pid;
    if (pid === undefined || pid === null) return;
    // A restart waiting for the stop gives way to the user's decision to end the node.
    restartPendingRef.current = false;
    marks.noteChange();
    dispatch({ type: "system", line: t("agent.forceStopping", { pid: String(pid) }) });
    try {
      await bridge.forceStopProvider("current");
    } catch (error) {
      dispatch({ type: "banner", text: errorText(error) });
    }
  }, [bridge, getState, marks, dispatch]);

  return { start, stop, restart, stopAgent, forceStop };
}
