// The key warning: a provider key without the platform's prefix refuses the actions that would use
// it, with the blocking warning dialog and the banner; a key fixed afterwards clears that banner.
import { useCallback, useEffect, useState } from "react";
import { type ProviderProfile, apiKeyFormatMessage } from "../profile";
import type { PanelDispatch } from "./panelStore";

export interface KeyWarning {
  /** The dialog's message while it is open and the key is still wrong; empty otherwise. */
  readonly dialogMessage: string;
  readonly open: () => void;
  readonly close: () => void;
  /** Whether the current key may be used; when not, opens the dialog and shows the banner. */
  readonly keyFormatAllows: () => boolean;
}

export function useKeyWarning(
  getProfile: () => ProviderProfile,
  apiKey: string,
  banner: string,
  dispatch: PanelDispatch,
): KeyWarning {
  const [isOpen, setOpen] = useState(false);
  const open = useCallback(() => setOpen(true), []);
  const close = useCallback(() => setOpen(false), []);

  const keyFormatAllows = useCallback((): boolean => {
    const message = apiKeyFormatMessage(getProfile().apiKey);
    if (message === "") return true;
    setOpen(true);
    dispatch({ type: "banner", text: message });
    return false;
  }, [getProfile, dispatch]);

  // "?" never carries the prefix, so it yields the fixed format message.
  useEffect(() => {
    if (apiKeyFormatMessage(apiKey) !== "") return;
    if (banner !== "" && banner === apiKeyFormatMessage("?")) dispatch({ type: "banner", text: "" });
  }, [apiKey, banner, dispatch]);

  const message = apiKeyFormatMessage(apiKey);
  return { dialogMessage: isOpen ? message : "", open, close, keyFormatAllows };
}
