// The version gate: asks the platform whether this desktop version is still accepted, raising or
// clearing the blocking upgrade prompt. It runs once when the panel is first shown and before every
// start.
import { useCallback, useEffect, useRef } from "react";
import { APP_VERSION, DOWNLOAD_PAGE_URL, type ProviderBridge, errorText } from "../bridge";
import { versionTooOldMessage } from "../log/interpret";
import type { ProviderProfile } from "../profile";
import type { PanelDispatch } from "../panel/panelStore";
import { t } from "../i18n/messages";

function nonEmpty(value: string | null | undefined): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** Returns the gate, which answers whether start-up is blocked. */
export function useVersionGate(
  bridge: ProviderBridge,
  getProfile: () => ProviderProfile,
  dispatch: PanelDispatch,
): () => Promise<boolean> {
  const checkVersionGate = useCallback(async (): Promise<boolean> => {
    const providerBaseUrl = (getProfile().providerBaseUrl ?? "").trim();
    if (providerBaseUrl === "") return false;
    dispatch({ type: "versionCheck", running: true });
    try {
      const answer = await bridge.checkDesktopVersion({ providerBaseUrl, desktopVersion: APP_VERSION });
      if (answer.forceUpgrade !== true && answer.upgradeRequired !== true) {
        dispatch({ type: "clearUpgrade" });
        return false;
      }
      const required = nonEmpty(answer.minimumVersion) ?? nonEmpty(answer.minProviderVersion);
      const prompt = {
        message: versionTooOldMessage(required),
        downloadUrl: nonEmpty(answer.downloadUrl) ?? DOWNLOAD_PAGE_URL,
        fromAgent: false,
      };
      dispatch({ type: "upgrade", prompt });
      dispatch({ type: "system", line: t("version.blocked", { version: APP_VERSION }) });
      return true;
    } catch (error) {
      dispatch({ type: "system", line: t("version.checkFailed", { error: errorText(error) }) });
      return false;
    } finally {
      dispatch({ type: "versionCheck", running: false });
    }
  }, [bridge, getProfile, dispatch]);

  // Once per panel: showing it again in the same page does not repeat the check.
  const ranRef = useRef(false);
  useEffect(() => {
    if (ranRef.current) return;
    ranRef.current = true;
    void checkVersionGate();
  }, [checkVersionGate]);

  return checkVersionGate;
}
