// The "登录时启动" switch. The host's login entry is the truth: the panel reads it once (it may have been
// added or removed outside the app) and the profile keeps the state each change answered.
import { useCallback, useEffect, useRef, useState } from "react";
import { type ProviderBridge, errorText } from "../bridge";
import type { ProviderProfile } from "../profile";
import type { PanelDispatch } from "../panel/panelStore";

export interface LaunchAtLoginSwitch {
  /** A change is under way; the switch waits for its answer. */
  readonly pending: boolean;
  readonly change: (enabled: boolean) => void;
}

export function useLaunchAtLogin(
  bridge: ProviderBridge,
  getProfile: () => ProviderProfile,
  changeProfile: (profile: ProviderProfile) => void,
  dispatch: PanelDispatch,
): LaunchAtLoginSwitch {
  const [pending, setPending] = useState(false);
  const pendingRef = useRef(false);

  const take = useCallback(
    (enabled: boolean) => {
      const current = getProfile();
      if ((current.launchAtLogin === true) !== enabled) changeProfile({ ...current, launchAtLogin: enabled });
    },
    [getProfile, changeProfile],
  );

  useEffect(() => {
    let alive = true;
    bridge.getLaunchAtLogin().then(
      (enabled) => {
        if (alive && !pendingRef.current) take(enabled);
      },
      () => {
        // The profile's value stays on show; a change will report what is wrong.
      },
    );
    return () => {
      alive = false;
    };
  }, [bridge, take]);

  const change = useCallback(
    (enabled: boolean) => {
      if (pendingRef.current) return;
      pendingRef.current = true;
      setPending(true);
      bridge
        .setLaunchAtLogin(enabled)
        .then(take, (error: unknown) => dispatch({ type: "banner", text: errorText(error) }))
        .finally(() => {
          pendingRef.current = false;
          setPending(false);
        });
    },
    [bridge, take, dispatch],
  );

  return { pending, change };
}
