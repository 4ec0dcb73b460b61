import { useCallback, useLayoutEffect, useRef } from "react";
import type { ProviderProfile } from "../profile";

export interface ProfileLink {
  /** The latest profile, including changes the panel reported but the holder has not drawn yet. */
  readonly getProfile: () => ProviderProfile;
  /** Reports a changed profile to its holder. */
  readonly changeProfile: (profile: ProviderProfile) => void;
}

/** The panel's hold on the profile that the shell owns. */
export function useProfileLink(
  profile: ProviderProfile,
  onProfileChange: (profile: ProviderProfile) => void,
): ProfileLink {
  // Each render's values; a reported change stands until the holder draws the next profile.
  const latest = useRef({ profile, onProfileChange });
  useLayoutEffect(() => {
    latest.current = { profile, onProfileChange };
  });
  const getProfile = useCallback(() => latest.current.profile, []);
  const changeProfile = useCallback((next: ProviderProfile) => {
    latest.current = { ...latest.current, profile: next };
    latest.current.onProfileChange(next);
  }, []);
  return { getProfile, changeProfile };
}
