// The status icon in the desktop's tray: it shows what the toolbar shows the node doing, its menu's start
// and stop run the toolbar's own flows (version gate and profile checks included), and the switch
// "关闭窗口时保持在托盘" takes effect only where the desktop has a tray.
import { useEffect, useRef, useState } from "react";
import type { NodeActivity, ProviderBridge } from "../bridge";
import type { Derived, SupervisorStatus } from "../toolbar/toolbarMachine";

/** The toolbar's status in the icon's five words. */
export function nodeActivity(status: string, derived: Pick<Derived, "processing" | "waiting">): NodeActivity {
  if (derived.processing) return "processing";
  if (derived.waiting) return "waiting";
  const active: readonly string[] = ["starting", "running", "stopping"] satisfies SupervisorStatus[];
  if (active.includes(status)) return "connecting";
  return status === "crashed" ? "crashed" : "idle";
}

export interface StatusIconOptions {
  readonly bridge: ProviderBridge;
  readonly activity: NodeActivity;
  readonly keepInTray: boolean;
  /** The toolbar's start and stop. */
  readonly start: () => void;
  readonly stop: () => void;
}

/** Answers whether the desktop has a tray now. */
export function useStatusIcon({ bridge, activity, keepInTray, start, stop }: StatusIconOptions): boolean {
  const [trayAvailable, setTrayAvailable] = useState(false);
  const actions = useRef({ start, stop });
  useEffect(() => {
    actions.current = { start, stop };
  });

  useEffect(() => {
    let alive = true;
    let unsubscribe: (() => void) | undefined;
    void bridge
      .subscribeStatusIconEvents((event) => {
        if (event.type === "tray") setTrayAvailable(event.available);
        else if (event.type === "start") actions.current.start();
        else actions.current.stop();
      })
      .then((stopListening) => {
        if (alive) unsubscribe = stopListening;
        else stopListening();
      });
    bridge.getTrayAvailable().then(
      (available) => {
        if (alive) setTrayAvailable(available === true);
      },
      () => {
        // No tray known: the switch stays disabled.
      },
    );
    return () => {
      alive = false;
      unsubscribe?.();
    };
  }, [bridge]);

  useEffect(() => {
    bridge.showNodeActivity(activity).catch(() => {
      // The icon is a convenience; the page shows the state itself.
    });
  }, [bridge, activity]);

  useEffect(() => {
    bridge.setKeepInTray(keepInTray && trayAvailable).catch(() => {
      // Closing the window then quits, as without the switch.
    });
  }, [bridge, keepInTray, trayAvailable]);

  return trayAvailable;
}
