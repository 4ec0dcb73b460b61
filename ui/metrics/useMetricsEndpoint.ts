// "为 Prometheus 提供指标": the node's figures served at /metrics while the switch is on. The profile keeps the
// choice and the address; each launch serves them again once the profile has settled.
import { useCallback, useEffect, useRef, useState } from "react";
import { type ProviderBridge, errorText } from "../bridge";
import type { ProviderProfile } from "../profile";
import type { LaunchReadiness } from "../profile/useProfileHolder";

/** This machine only, unless the user types another address. */
export const DEFAULT_METRICS_ADDRESS = "127.0.0.1:9464";

export interface MetricsEndpoint {
  /** A change is under way; the switch waits for its answer. */
  readonly pending: boolean;
  /** The address served, with its port; null while nothing is served. */
  readonly served: string | null;
  /** Why the last address could not be served; empty when it was. */
  readonly error: string;
  /** Serves the figures at `address`, or stops serving them (null). */
  readonly serve: (address: string | null) => void;
}

export function metricsAddressOf(profile: ProviderProfile): string {
  const address = typeof profile.metricsAddress === "string" ? profile.metricsAddress.trim() : "";
  return address === "" ? DEFAULT_METRICS_ADDRESS : address;
}

/** Whether only this machine can reach `address`: 127.x.x.x. */
export function isLoopbackAddress(address: string): boolean {
  return address.startsWith("127.");
}

export function useMetricsEndpoint(
  bridge: ProviderBridge,
  launch: LaunchReadiness | undefined,
  getProfile: () => ProviderProfile,
  changeProfile: (profile: ProviderProfile) => void,
): MetricsEndpoint {
  const [pending, setPending] = useState(false);
  const [served, setServed] = useState<string | null>(null);
  const [error, setError] = useState("");
  const pendingRef = useRef(false);

  const serve = useCallback(
    (address: string | null, atLaunch = false) => {
      if (pendingRef.current) return;
      pendingRef.current = true;
      setPending(true);
      const remember = (on: boolean) => {
        const current = getProfile();
        const changes: Partial<ProviderProfile> = { metricsEndpoint: on };
        if (address !== null) changes.metricsAddress = address;
        if (current.metricsEndpoint !== on || (address !== null && current.metricsAddress !== address))
          changeProfile({ ...current, ...changes });
      };
      bridge
        .setMetricsEndpoint(address)
        .then(
          (answer) => {
            setServed(answer.address);
            setError("");
            remember(answer.address !== null);
          },
          (failure: unknown) => {
            setServed(null);
            setError(errorText(failure));
            // At launch the choice stays for the next one; a switch turned on that could not serve goes off.
            if (!atLaunch) remember(false);
          },
        )
        .finally(() => {
          pendingRef.current = false;
          setPending(false);
        });
    },
    [bridge, getProfile, changeProfile],
  );

  const decidedRef = useRef(false);
  useEffect(() => {
    if (launch === undefined || decidedRef.current) return;
    decidedRef.current = true;
    const profile = getProfile();
    if (profile.metricsEndpoint === true) serve(metricsAddressOf(profile), true);
  }, [launch, getProfile, serve]);

  return { pending, served, error, serve: useCallback((address: string | null) => serve(address), [serve]) };
}
