// The node's profile file, which `orvane node` reads from the app's configuration folder: the window writes
// its profile there on every save, keys left out, and a window that opens with no stored profile takes the
// node's, read like a stored profile, its keys coming from the credential store.
import type { NodeProfileRecord, ProviderBridge } from "../bridge";
import { type LoadedProfile, loadProfile, readStoredProfile, type ProviderProfile } from "./profile";

/** The profile as the node keeps it: every member but the two keys. */
export function nodeProfileRecord(profile: ProviderProfile): NodeProfileRecord {
  const { apiKey: _apiKey, runtimeApiKey: _runtimeApiKey, ...record } = profile;
  return record;
}

/**
 * The node's profile for a window whose local storage holds no profile; null when storage holds one, or
 * the node has none or it cannot be read (the window then opens with the default profile).
 */
export async function nodeProfileToTake(
  bridge: Pick<ProviderBridge, "loadNodeProfile">,
  storage?: Storage,
): Promise<NodeProfileRecord | null> {
  if (loadProfile(storage).fromStorage) return null;
  try {
    return await bridge.loadNodeProfile();
  } catch {
    return null;
  }
}

export interface OpeningProfile extends LoadedProfile {
  /** The profile came from the node's file and is not in local storage yet. */
  readonly takenFromNode: boolean;
}

/** The profile a window opens with: the stored one, else the node's when there is one. */
export function openingProfile(nodeProfile?: NodeProfileRecord | null, storage?: Storage): OpeningProfile {
  const loaded = loadProfile(storage);
  if (loaded.fromStorage || !nodeProfile) return { ...loaded, takenFromNode: false };
  return {
    profile: readStoredProfile(nodeProfile),
    fromStorage: true,
    textHeld: { apiKey: false, runtimeApiKey: false },
    takenFromNode: true,
  };
}
