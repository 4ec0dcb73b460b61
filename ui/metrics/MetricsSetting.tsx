// The advanced setting that serves the node's figures for Prometheus, with its address.
import { useT } from "../i18n/LanguageProvider";
import type { ProviderProfile } from "../profile";
import { type MetricsEndpoint, isLoopbackAddress, metricsAddressOf } from "./useMetricsEndpoint";

export interface MetricsSettingProps {
  profile: ProviderProfile;
  endpoint: MetricsEndpoint;
  onProfileChange: (profile: ProviderProfile) => void;
}

export function MetricsSetting({ profile, endpoint, onProfileChange }: MetricsSettingProps) {
  const t = useT();
  const on = profile.metricsEndpoint === true;
  const address = metricsAddressOf(profile);
  const typed = typeof profile.metricsAddress === "string" ? profile.metricsAddress : address;
  // A changed address takes effect when the field is left (or Enter), not at every key.
  const apply = () => {
    if (on && !endpoint.pending && endpoint.served !== address) endpoint.serve(address);
  };
  let note = "";
  if (endpoint.error !== "") note = endpoint.error;
  else if (endpoint.served !== null)
    note = t("config.metricsServing", { url: `http://${endpoint.served}/metrics` });
  return (
    <div className="field metrics-setting">
      <label className="check-row">
        <input
          id="provider-metrics-endpoint"
          type="checkbox"
          checked={on}
          disabled={endpoint.pending}
          aria-describedby={note === "" ? undefined : "provider-metrics-note"}
          onChange={(event) => endpoint.serve(event.target.checked ? address : null)}
        />
        <span>{t("config.metrics")}</span>
      </label>
      <label className="field-label" htmlFor="provider-metrics-address">
        {t("config.metricsAddress")}
      </label>
      <input
        id="provider-metrics-address"
        type="text"
        spellCheck={false}
        value={typed}
        placeholder={address}
        onChange={(event) => onProfileChange({ ...profile, metricsAddress: event.target.value })}
        onBlur={apply}
        onKeyDown={(event) => {
          if (event.key === "Enter") apply();
        }}
      />
      {note !== "" && (
        <span id="provider-metrics-note" className={`check-note${endpoint.error !== "" ? " is-error" : ""}`}>
          {note}
        </span>
      )}
      {!isLoopbackAddress(address) && (
        <span className="check-note is-warning">{t("config.metricsExposed")}</span>
      )}
    </div>
  );
}
