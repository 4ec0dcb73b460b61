// The platform's model list, fetched when the panel is first shown and on every edit of the relay
// URL (the gateway address is derived from it); an answer to an older request is dropped. On a
// failure the built-in list stays in use.
import { useEffect } from "react";
import { type ProviderBridge, errorText } from "../bridge";
import {
  type CatalogEntry,
  catalogCodes,
  catalogRequestFor,
  chooseModelCode,
  normalizeCatalog,
} from "../models/catalog";
import type { ProviderProfile } from "../profile";
import type { PanelDispatch } from "./panelStore";
import { t } from "../i18n/messages";

export interface CatalogSyncOptions {
  readonly bridge: ProviderBridge;
  readonly relayWsUrl: string;
  /** The latest profile, including changes not drawn yet. */
  readonly getProfile: () => ProviderProfile;
  readonly changeProfile: (profile: ProviderProfile) => void;
  readonly dispatch: PanelDispatch;
}

export function useCatalogSync({
  bridge,
  relayWsUrl,
  getProfile,
  changeProfile,
  dispatch,
}: CatalogSyncOptions) {
  useEffect(() => {
    let current = true;
    const failed = (error: unknown) => {
      dispatch({ type: "catalog", catalog: normalizeCatalog([]) });
      dispatch({ type: "system", line: t("catalog.syncFailed", { error: errorText(error) }) });
    };
    bridge.getProviderModelCatalog(catalogRequestFor(relayWsUrl)).then(
      (items) => {
        if (!current) return;
        let catalog: CatalogEntry[];
        try {
          if (!Array.isArray(items)) throw new Error("model catalog answer is not a list");
          catalog = normalizeCatalog(items);
        } catch (error) {
          failed(error);
          return;
        }
        dispatch({ type: "catalog", catalog });
        const latest = getProfile();
        const modelCode = chooseModelCode(latest.modelCode, catalogCodes(catalog));
        if (modelCode !== latest.modelCode) changeProfile({ ...latest, modelCode });
        dispatch({ type: "system", line: t("catalog.synced", { count: catalog.length }) });
      },
      (error: unknown) => {
        if (current) failed(error);
      },
    );
    return () => {
      current = false;
    };
  }, [bridge, relayWsUrl, getProfile, changeProfile, dispatch]);
}
