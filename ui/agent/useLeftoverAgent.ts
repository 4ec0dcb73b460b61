// An agent that an earlier window started and left running: asked for once when the panel is first
// shown, then followed every 2 s until it is gone. The user can ask it to stop through its control file
// and, when that has had no effect for 15 s, end it with signals.
import { useCallback, useEffect, useState } from "react";
import { type ProviderBridge, type ProviderLeftoverAgent, errorText } from "../bridge";
import type { PanelDispatch } from "../panel/panelStore";
import { useHeldFor } from "./useHeldFor";
import { t } from "../i18n/messages";

export const LEFTOVER_POLL_MS = 2000;
/** How long a stop request may go without effect before a forced stop is offered. */
export const FORCE_STOP_OFFER_MS = 15000;

export interface LeftoverAgentState {
  /** The live leftover, or null. */
  readonly agent: ProviderLeftoverAgent | null;
  /** A stop request was written and the agent has not ended yet. */
  readonly stopRequested: boolean;
  /** The stop request has had no effect for 15 s. */
  readonly offerForceStop: boolean;
  /** A forced stop is under way. */
  readonly forcing: boolean;
  readonly stop: () => Promise<void>;
  readonly forceStop: () => Promise<void>;
}

const ignore = () => {};

/** `serviceAgentPid`: the background service's agent, which the run record lists too but is no leftover. */
export function useLeftoverAgent(
  bridge: ProviderBridge,
  dispatch: PanelDispatch,
  serviceAgentPid: number | null = null,
): LeftoverAgentState {
  const [agent, setAgent] = useState<ProviderLeftoverAgent | null>(null);
  const [stopRequested, setStopRequested] = useState(false);
  const [forcing, setForcing] = useState(false);

  const settle = useCallback(
    (now: ProviderLeftoverAgent | null, before: ProviderLeftoverAgent) => {
      if (now !== null && now.pid === before.pid) return;
      setAgent(now);
      setStopRequested(false);
      if (before.pid !== serviceAgentPid)
        dispatch({ type: "system", line: t("leftover.stopped", { pid: String(before.pid) }) });
    },
    [dispatch, serviceAgentPid],
  );

  useEffect(() => {
    let alive = true;
    bridge.getLeftoverAgent().then((found) => {
      if (alive) setAgent(found);
    }, ignore);
    return () => {
      alive = false;
    };
  }, [bridge]);

  useEffect(() => {
    if (agent === null) return;
    let alive = true;
    let polling = false;
    const timer = setInterval(() => {
      if (polling) return;
      polling = true;
      bridge
        .getLeftoverAgent()
        .then((now) => {
          if (alive) settle(now, agent);
        }, ignore)
        .finally(() => {
          polling = false;
        });
    }, LEFTOVER_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [bridge, agent, settle]);

  const stop = useCallback(async () => {
    if (agent === null) return;
    setStopRequested(true);
    dispatch({ type: "system", line: t("leftover.stopAsked", { pid: String(agent.pid) }) });
    try {
      const acted = await bridge.stopLeftoverAgent("gui_stop");
      if (acted === null) settle(null, agent);
    } catch (error) {
      setStopRequested(false);
      dispatch({ type: "banner", text: errorText(error) });
    }
  }, [bridge, agent, dispatch, settle]);

  const forceStop = useCallback(async () => {
    if (agent === null) return;
    setForcing(true);
    dispatch({ type: "system", line: t("leftover.forceStopping", { pid: String(agent.pid) }) });
    try {
      await bridge.forceStopProvider("leftover");
      settle(await bridge.getLeftoverAgent(), agent);
    } catch (error) {
      dispatch({ type: "banner", text: errorText(error) });
    } finally {
      setForcing(false);
    }
  }, [bridge, agent, dispatch, settle]);

  const offerForceStop = useHeldFor(stopRequested && agent !== null, FORCE_STOP_OFFER_MS);
  return { agent, stopRequested, offerForceStop, forcing, stop, forceStop };
}
