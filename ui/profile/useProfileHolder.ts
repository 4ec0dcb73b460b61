import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, type NodeProfileRecord, type ProviderBridge, type ProviderCredentials } from "../bridge";
import { openingProfile } from "./nodeProfileFile";
import {
  credentialsOf,
  mergeHostDefaults,
  saveProfile,
  withStoredCredentials,
  type ProviderProfile,
} from "./profile";

export interface ProfileHolder {
  profile: ProviderProfile;
  fromStorage: boolean;
  /** Reported by the provider page: taken, marked as from storage and written at once. */
  setProfile: (profile: ProviderProfile) => void;
  /** The last failure of the credential store, for the error banner; empty when none. */
  credentialError: string;
  /** What a start at launch waits for: set once the credential store has answered and the host's defaults are in. */
  launch: LaunchReadiness | undefined;
}

export interface LaunchReadiness {
  /** The credential store held the API key and the profile took it from there. */
  readonly keysStored: boolean;
}

const sameKeys = (a: ProviderCredentials, b: ProviderCredentials) =>
  a.apiKey === b.apiKey && a.runtimeApiKey === b.runtimeApiKey;

/**
 * Holds the provider profile for the shell. The JSON text in local storage never holds the two keys; they
 * go to the credential store, and only once the store's own content is known, so that a profile drawn
 * before the store answered cannot erase keys kept there. An older stored text that still holds the keys
 * keeps them until the store has confirmed that it holds them too. With nothing stored, the window takes
 * `nodeProfile` (the node's profile file, read before the first drawing) as if it had been stored.
 */
export function useProfileHolder(
  bridge: ProviderBridge,
  nodeProfile?: NodeProfileRecord | null,
): ProfileHolder {
  const [initial] = useState(() => openingProfile(nodeProfile));
  const [state, setState] = useState({ profile: initial.profile, fromStorage: initial.fromStorage });
  const [credentialError, setCredentialError] = useState("");
  const [launch, setLaunch] = useState<LaunchReadiness | undefined>(undefined);
  // The latest values for the asynchronous steps below; every change of `state` writes them first.
  const profileRef = useRef(state.profile);
  const fromStorageRef = useRef(state.fromStorage);
  // Keys known to be in the store; undefined until the store has answered.
  const storedKeys = useRef<ProviderCredentials | undefined>(undefined);
  const storing = useRef<Promise<void>>(Promise.resolve());
  // The stored text still holds the keys, and the store has not yet confirmed that it holds them.
  const keysInText = useRef(initial.textHeld.apiKey || initial.textHeld.runtimeApiKey);

  const saveText = useCallback((profile: ProviderProfile) => {
    saveProfile(profile, undefined, keysInText.current);
  }, []);

  /** The store holds these keys: if they are the profile's, the stored text need not keep them any more. */
  const storeConfirmed = useCallback((held: ProviderCredentials) => {
    if (!keysInText.current || !sameKeys(held, credentialsOf(profileRef.current))) return;
    keysInText.current = false;
    saveProfile(profileRef.current);
  }, []);

  const storeKeysIfChanged = useCallback(
    (profile: ProviderProfile) => {
      const known = storedKeys.current;
      const wanted = credentialsOf(profile);
      if (!known || sameKeys(known, wanted)) return;
      storedKeys.current = wanted;
      // Chained so that writes reach the store in the order they were made.
      storing.current = storing.current.then(() =>
        bridge.storeCredentials(wanted).then(
          () => {
            setCredentialError("");
            storeConfirmed(wanted);
          },
          (error: unknown) => {
            storedKeys.current = known;
            setCredentialError(errorText(error));
          },
        ),
      );
    },
    [bridge, storeConfirmed],
  );

  const write = useCallback(
    (profile: ProviderProfile) => {
      saveText(profile);
      storeKeysIfChanged(profile);
    },
    [saveText, storeKeysIfChanged],
  );

  const setProfile = useCallback(
    (profile: ProviderProfile) => {
      profileRef.current = profile;
      fromStorageRef.current = true;
      setState({ profile, fromStorage: true });
      write(profile);
    },
    [write],
  );

  // A profile taken from the node's file is stored at once, so the next window opens with it from storage.
  useEffect(() => {
    if (initial.takenFromNode) saveText(initial.profile);
  }, [initial, saveText]);

  // Keys from the credential store, then the host's node name and paths, once after the first drawing.
  useEffect(() => {
    let alive = true;
    const keysLoaded = bridge.loadCredentials().then(
      (credentials) => {
        if (!alive) return false;
        const current = profileRef.current;
        const filled = withStoredCredentials(current, credentials, initial.textHeld);
        storedKeys.current = credentials;
        if (filled !== current) {
          profileRef.current = filled;
          setState((s) => ({ ...s, profile: filled }));
        }
        // Keys that were still in the stored text move into the store now; the text lets go of them
        // once the store has them.
        storeConfirmed(credentials);
        storeKeysIfChanged(filled);
        return credentials.apiKey !== "" && filled.apiKey === credentials.apiKey;
      },
      (error: unknown) => {
        if (!alive) return false;
        // Unknown store content: only keys the user enters from now on are written.
        storedKeys.current = credentialsOf(profileRef.current);
        setCredentialError(errorText(error));
        return false;
      },
    );
    const absent = () => undefined;
    const defaultsMerged = Promise.all([
      bridge.getDefaultNodeName().catch(absent),
      bridge.getDefaultProviderPaths().catch(absent),
    ]).then(([nodeName, paths]) => {
      if (!alive) return;
      const current = profileRef.current;
      const merged = mergeHostDefaults(current, nodeName, paths);
      if (merged === current) return;
      profileRef.current = merged;
      if (fromStorageRef.current) saveText(merged);
      setState((s) => ({ ...s, profile: merged }));
    });
    void Promise.all([keysLoaded, defaultsMerged]).then(([keysStored]) => {
      if (alive) setLaunch({ keysStored });
    });
    return () => {
      alive = false;
    };
  }, [bridge, initial, saveText, storeConfirmed, storeKeysIfChanged]);

  return { profile: state.profile, fromStorage: state.fromStorage, setProfile, credentialError, launch };
}
