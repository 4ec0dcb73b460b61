import { useEffect } from "react";
import { LOG_SWEEP_INTERVAL_MS } from "./entries";
import type { PanelDispatch } from "../panel/panelStore";

/** Drops log entries past their age when the panel is shown and then once a minute. */
export function useLogSweep(dispatch: PanelDispatch) {
  useEffect(() => {
    dispatch({ type: "prune", now: Date.now() });
    const timer = setInterval(() => dispatch({ type: "prune", now: Date.now() }), LOG_SWEEP_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [dispatch]);
}
