// A node on this machine that is not this window's: one the background service (`orvane node run`)
// supervises, or another window's agent. Asked for at the snapshot poll's pace while the page is visible,
// so the panel can show it instead of offering a second start, and stop it.
import { useCallback, useEffect, useState } from "react";
import { type ForeignNode, type ProviderBridge, errorText } from "../bridge";
import type { PanelDispatch } from "../panel/panelStore";
import { t } from "../i18n/messages";
import { POLL_INTERVAL_MS } from "./useProcessFeed";

export interface ForeignNodeState {
  /** The node, or null while none runs (or none was seen yet). */
  readonly node: ForeignNode | null;
  /** A stop was asked and the node has not ended yet. */
  readonly stopAsked: boolean;
  /**
   * The process of the background service's agent last seen, kept after it ends: the run record lists it
   * too, and it is no earlier window's leftover.
   */
  readonly serviceAgentPid: number | null;
  readonly stop: () => Promise<void>;
}

export function useForeignNode(bridge: ProviderBridge, dispatch: PanelDispatch): ForeignNodeState {
  const [node, setNode] = useState<ForeignNode | null>(null);
  const [stopAsked, setStopAsked] = useState(false);
  const [serviceAgentPid, setServiceAgentPid] = useState<number | null>(null);

  useEffect(() => {
    let alive = true;
    let polling = false;
    const poll = async () => {
      if (!alive || polling || document.hidden) return;
      polling = true;
      try {
        const found = await bridge.getForeignNode();
        if (!alive) return;
        setNode((before) => (sameNode(before, found) ? before : found));
        if (found?.owner === "service" && found.pid !== null) setServiceAgentPid(found.pid);
        if (found === null) setStopAsked(false);
      } catch {
        // The next poll retries.
      } finally {
        polling = false;
      }
    };
    const onVisibility = () => void poll();
    void poll();
    document.addEventListener("visibilitychange", onVisibility);
    const timer = setInterval(() => void poll(), POLL_INTERVAL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [bridge]);

  const stop = useCallback(async () => {
    if (node === null) return;
    setStopAsked(true);
    dispatch({ type: "system", line: t("foreignNode.stopAsked", { owner: ownerText(node) }) });
    try {
      if ((await bridge.stopForeignNode()) === null) {
        setNode(null);
        setStopAsked(false);
      }
    } catch (error) {
      setStopAsked(false);
      dispatch({ type: "banner", text: errorText(error) });
    }
  }, [bridge, node, dispatch]);

  return { node, stopAsked, serviceAgentPid, stop };
}

function sameNode(a: ForeignNode | null, b: ForeignNode | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.owner === b.owner &&
    a.status === b.status &&
    a.pid === b.pid &&
    a.startedAt === b.startedAt &&
    a.runtimeState === b.runtimeState &&
    a.restarts === b.restarts
  );
}

/** Whose the node is, in the page's language. */
export function ownerText(node: ForeignNode): string {
  return node.owner === "service" ? t("foreignNode.ownerService") : t("foreignNode.ownerWindow");
}

/** Why this window does not start a node of its own while `node` runs. */
export function startRefusedText(node: ForeignNode): string {
  // Only the service's node is stopped through systemd as well.
  const key = node.owner === "service" ? "foreignNode.startRefused" : "foreignNode.startRefusedWindow";
  return t(key, { owner: ownerText(node) });
}
