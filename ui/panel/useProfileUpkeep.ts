import { useEffect } from "react";
import { type CatalogEntry, effectiveRuntimeModelId } from "../models/catalog";
import { formFramework } from "../models/ModelFields";
import { type ProviderProfile, normalizeProfileLimits } from "../profile";

/**
 * Keeps the profile consistent as it and the catalog change: limits within their ranges, and a
 * runtime model id the chosen model and framework offer. Works on the latest profile, not the render's:
 * the effect may run after the user has typed on, and writing the render's copy would undo that typing.
 */
export function useProfileUpkeep(
  renderedProfile: ProviderProfile,
  getProfile: () => ProviderProfile,
  catalog: readonly CatalogEntry[],
  changeProfile: (profile: ProviderProfile) => void,
) {
  useEffect(() => {
    const profile = getProfile();
    const normalized = normalizeProfileLimits(profile);
    if (normalized !== profile) {
      changeProfile(normalized);
      return;
    }
    const framework = formFramework(profile.apiFormat);
    const effective = effectiveRuntimeModelId(profile.modelCode, catalog, framework, profile.runtimeModelId);
    if (effective !== "" && effective !== (profile.runtimeModelId ?? "").trim()) {
      changeProfile({ ...profile, runtimeModelId: effective });
    }
  }, [renderedProfile, getProfile, catalog, changeProfile]);
}
