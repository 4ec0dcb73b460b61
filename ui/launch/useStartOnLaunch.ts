// "启动应用时自动开始供应": once per launch, when the profile holder has settled, with the switch on, a
// complete profile and the API key from the credential store, the normal start flow runs (version gate
// included), unless an agent already runs: this window's, or one an earlier window left running (two
// nodes on one key fight over orders, and nobody is there to answer the question a start would ask).
import { useEffect, useRef } from "react";
import type { ProviderBridge } from "../bridge";
import { t } from "../i18n/messages";
import { type ProviderProfile, requiredFieldMessage } from "../profile";
import type { LaunchReadiness } from "../profile/useProfileHolder";
import type { PanelDispatch } from "../panel/panelStore";

export const startOnLaunchLine = () => t("launch.startedOnLaunch");
export const leftoverSkipsStartLine = () => t("launch.leftoverSkipsStart");

export interface StartOnLaunchOptions {
  readonly bridge: ProviderBridge;
  /** Undefined until the credential store has answered and the host's defaults are in. */
  readonly launch: LaunchReadiness | undefined;
  /** The latest profile, including changes not drawn yet. */
  readonly getProfile: () => ProviderProfile;
  readonly start: () => Promise<unknown>;
  readonly dispatch: PanelDispatch;
}

const ACTIVE = ["running", "stopping"];

export function useStartOnLaunch({ bridge, launch, getProfile, start, dispatch }: StartOnLaunchOptions) {
  const decidedRef = useRef(false);
  useEffect(() => {
    if (launch === undefined || decidedRef.current) return;
    decidedRef.current = true;
    const profile = getProfile();
    if (profile.autoStartOnLaunch !== true || !launch.keysStored || requiredFieldMessage(profile) !== "")
      return;
    Promise.all([bridge.getProviderProcessSnapshot(), bridge.getLeftoverAgent()]).then(
      ([snapshot, leftover]) => {
        if (ACTIVE.includes(snapshot.status)) return;
        if (leftover !== null) {
          dispatch({ type: "system", line: leftoverSkipsStartLine() });
          return;
        }
        dispatch({ type: "system", line: startOnLaunchLine() });
        void start();
      },
      () => {
        // Without the supervisor's picture nothing is started on the user's behalf.
      },
    );
  }, [bridge, launch, getProfile, start, dispatch]);
}
