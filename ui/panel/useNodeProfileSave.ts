// The node's profile file on save: each save writes the profile, keys left out, where `orvane node` reads
// it, one write at a time in the order of the saves. A failed write goes into the banner, which the next
// write that succeeds clears; the profile stays saved in the window either way.
import { useCallback, useRef } from "react";
import { errorText, type ProviderBridge } from "../bridge";
import { t } from "../i18n/messages";
import type { ProviderProfile } from "../profile";
import { nodeProfileRecord } from "../profile/nodeProfileFile";
import type { PanelState } from "./panelState";
import type { PanelDispatch } from "./panelStore";

export function useNodeProfileSave(
  bridge: ProviderBridge,
  getState: () => PanelState,
  dispatch: PanelDispatch,
): (profile: ProviderProfile) => void {
  const writing = useRef<Promise<void>>(Promise.resolve());
  // The banner text of the last failed write, while no write has succeeded since.
  const failure = useRef("");
  return useCallback(
    (profile: ProviderProfile) => {
      const record = nodeProfileRecord(profile);
      writing.current = writing.current.then(() =>
        bridge.storeNodeProfile(record).then(
          () => {
            if (failure.current !== "" && getState().banner === failure.current) {
              dispatch({ type: "banner", text: "" });
            }
            failure.current = "";
          },
          (error: unknown) => {
            failure.current = t("config.nodeProfileFailed", { reason: errorText(error) });
            dispatch({ type: "banner", text: failure.current });
          },
        ),
      );
    },
    [bridge, getState, dispatch],
  );
}
