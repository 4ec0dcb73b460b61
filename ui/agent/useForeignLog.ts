// The log view follows the persistent log of a node that is not this window's (the background service's,
// or another window's agent) while it runs and this window runs no agent of its own: the backend sends the
// last lines, then each line as it is written, until the page asks it to stop.
import { useEffect } from "react";
import type { ForeignNode, ProviderBridge } from "../bridge";
import type { NewLogLine } from "../log/entries";
import type { LogStore } from "../log/logStore";
import type { PanelDispatch } from "../panel/panelStore";
import { t } from "../i18n/messages";

/** Shortest time between two appends of followed lines to the log: a burst costs one render. */
export const FOREIGN_LOG_FLUSH_MS = 50;

type Owner = ForeignNode["owner"];

/**
 * Whose log the view follows: the foreign node's while one runs and this window's own agent is idle or
 * ended (both write the same log file, so the window's own run shows its lines itself).
 */
export function followedLogOwner(node: ForeignNode | null, ownStatus: string): Owner | null {
  if (node === null) return null;
  return ownStatus === "idle" || ownStatus === "stopped" || ownStatus === "crashed" ? node.owner : null;
}

/** The label of the followed log, in the page's language. */
export function foreignLogLabel(owner: Owner): string {
  return owner === "service" ? t("foreignLog.service") : t("foreignLog.window");
}

export function useForeignLog(
  bridge: ProviderBridge,
  owner: Owner | null,
  log: LogStore,
  dispatch: PanelDispatch,
): void {
  useEffect(() => {
    if (owner === null) return;
    let alive = true;
    let pending: NewLogLine[] = [];
    let timer: ReturnType<typeof setTimeout> | undefined;
    const flush = () => {
      timer = undefined;
      const lines = pending;
      pending = [];
      if (alive) log.append(lines);
    };
    dispatch({
      type: "system",
      line: t("foreignLog.following", { label: foreignLogLabel(owner) }),
    });
    const subscribed = bridge.subscribeForeignLog((line) => {
      if (!alive) return;
      pending.push({ stream: line.stream, line: line.line, time: Date.now() });
      timer ??= setTimeout(flush, FOREIGN_LOG_FLUSH_MS);
    });
    // Followed once the lines have somewhere to go, so none is lost in between.
    subscribed
      .then(() => (alive ? bridge.followForeignLog() : undefined))
      .catch(() => {
        if (alive) dispatch({ type: "system", line: t("foreignLog.unavailable") });
      });
    return () => {
      alive = false;
      clearTimeout(timer);
      // Lines already received keep their place before the line that says the following ended.
      if (pending.length > 0) log.append(pending);
      dispatch({ type: "system", line: t("foreignLog.ended") });
      void subscribed.then((unsubscribe) => unsubscribe()).catch(() => {});
      bridge.unfollowForeignLog().catch(() => {});
    };
  }, [bridge, owner, log, dispatch]);
}
