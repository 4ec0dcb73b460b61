// The persistent agent log's folder: its path for the button's tooltip, or why there is none.
import { useCallback, useEffect, useMemo, useState } from "react";
import { type ProviderBridge, errorText } from "../bridge";
import type { PanelDispatch } from "../panel/panelStore";

export interface LogFolder {
  /** The folder's path, or the reason it cannot be opened; empty until the backend has answered. */
  readonly title: string;
  readonly available: boolean;
  readonly open: () => void;
}

export function useLogFolder(bridge: ProviderBridge, dispatch: PanelDispatch): LogFolder {
  const [folder, setFolder] = useState<{ title: string; available: boolean }>({
    title: "",
    available: true,
  });
  useEffect(() => {
    let alive = true;
    bridge.getLogFolder().then(
      (path) => {
        if (alive) setFolder({ title: path, available: true });
      },
      (error: unknown) => {
        if (alive) setFolder({ title: errorText(error), available: false });
      },
    );
    return () => {
      alive = false;
    };
  }, [bridge]);
  const open = useCallback(() => {
    bridge.openLogFolder().catch((error: unknown) => dispatch({ type: "banner", text: errorText(error) }));
  }, [bridge, dispatch]);
  // One object per change, so the memoised log view is not drawn again on every panel render.
  return useMemo(() => ({ ...folder, open }), [folder, open]);
}
