import { ChevronDown, ChevronUp, CircleCheck, Save, Settings, SlidersHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { DesktopSelect } from "../components/DesktopSelect";
import { useT } from "../i18n/LanguageProvider";
import { isLanguage, type LanguageChoice } from "../i18n/language";
import type { MessageKey } from "../i18n/messages";
import { MetricsSetting } from "../metrics/MetricsSetting";
import type { MetricsEndpoint } from "../metrics/useMetricsEndpoint";
import {
  LOG_LEVEL_OPTIONS,
  apiKeyFormatMessage,
  parseLimitInput,
  type LimitField,
  type ProviderProfile,
  languageChoiceOf,
} from "./profile";

export const SAVE_TOAST_MS = 2600;
const KEY_REQUIRED_MESSAGE_ID = "provider-api-key-required-message";

const LANGUAGE_OPTIONS: readonly { value: LanguageChoice; label: MessageKey }[] = [
  { value: "system", label: "language.system" },
  { value: "zh-CN", label: "language.chinese" },
  { value: "en", label: "language.english" },
];

export interface ConfigPanelProps {
  profile: ProviderProfile;
  onProfileChange: (profile: ProviderProfile) => void;
  /** The model, framework, service URL and runtime model cells (catalog-driven, from the models area). */
  modelFields: ReactNode;
  frameworkNotice?: ReactNode;
  onErrorBanner: (text: string) => void;
  /** After a save has stored the profile: the node's profile file follows it. */
  onSaved?: (profile: ProviderProfile) => void;
  onKeyWarning: () => void;
  /** Changes the host's login entry; without it the switch only changes the profile. */
  onLaunchAtLoginChange?: (enabled: boolean) => void;
  /** A change of the login entry is under way. */
  launchAtLoginPending?: boolean;
  /** Whether the desktop has a tray; without one the keep-in-tray switch is disabled and says why. */
  trayAvailable?: boolean;
  /** The metrics endpoint's switch; without it the setting is not shown. */
  metricsEndpoint?: MetricsEndpoint;
  /** Folds the panel to its one-line summary (offered while a node runs). */
  onCollapse?: (() => void) | undefined;
}

type TextMember =
  | "apiKey"
  | "runtimeApiKey"
  | "nodeName"
  | "providerBaseUrl"
  | "relayWsUrl"
  | "statePath"
  | "supervisorControlPath";

export function ConfigPanel(props: ConfigPanelProps) {
  const { profile, onProfileChange, onErrorBanner, onKeyWarning, onLaunchAtLoginChange } = props;
  const t = useT();
  const [showKeys, setShowKeys] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [toastRun, setToastRun] = useState(0);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(toastTimer.current), []);

  const update = (changes: Partial<ProviderProfile>) => onProfileChange({ ...profile, ...changes });
  const textField = (member: TextMember) => ({
    value: (profile[member] as string | undefined) ?? "",
    onChange: (event: { target: { value: string } }) => update({ [member]: event.target.value }),
  });
  const limitField = (field: LimitField) => ({
    value: profile[field] ?? "",
    onChange: (event: { target: { value: string } }) =>
      update({ [field]: parseLimitInput(field, event.target.value) }),
  });

  const save = () => {
    const message = apiKeyFormatMessage(profile.apiKey);
    if (message !== "") {
      onKeyWarning();
      onErrorBanner(message);
      return;
    }
    onProfileChange(profile);
    clearTimeout(toastTimer.current);
    setToastRun((run) => run + 1);
    toastTimer.current = setTimeout(() => setToastRun(0), SAVE_TOAST_MS);
    props.onSaved?.(profile);
  };

  const keyEmpty = profile.apiKey.trim() === "";
  const keyInvalid = keyEmpty || apiKeyFormatMessage(profile.apiKey) !== "";
  const keyType = showKeys ? "text" : "password";

  return (
    <section className="panel config-panel" aria-labelledby="provider-config-title">
      <div className="panel-header">
        <h2 id="provider-config-title">
          <Settings size={18} aria-hidden="true" />
          {t("config.title")}
        </h2>
        <div className="config-header-actions">
          {props.onCollapse !== undefined && (
            <button
              type="button"
              aria-expanded={true}
              title={t("config.collapseTitle")}
              onClick={props.onCollapse}
            >
              <ChevronUp size={16} aria-hidden="true" />
              {t("config.collapse")}
            </button>
          )}
          <button type="button" title={t("config.saveTitle")} onClick={save}>
            <Save size={16} aria-hidden="true" />
            {t("config.save")}
          </button>
        </div>
      </div>

      <div className="form-grid required-config-grid">
        <div className="field">
          <label className="field-label" htmlFor="provider-api-key">
            {t("config.apiKey")}
          </label>
          <input
            id="provider-api-key"
            type={keyType}
            autoComplete="off"
            spellCheck={false}
            placeholder={t("config.apiKeyPlaceholder")}
            className={keyEmpty ? "input-required-warning" : undefined}
            aria-invalid={keyInvalid}
            aria-describedby={keyEmpty ? KEY_REQUIRED_MESSAGE_ID : undefined}
            {...textField("apiKey")}
            onBlur={() => {
              if (apiKeyFormatMessage(profile.apiKey) !== "") onKeyWarning();
            }}
          />
          {keyEmpty && (
            <p id={KEY_REQUIRED_MESSAGE_ID} className="field-required-message" role="alert">
              {t("config.apiKeyRequired")}
            </p>
          )}
        </div>
        {props.modelFields}
        <div className="field">
          <label className="field-label" htmlFor="provider-runtime-api-key">
            {t("config.runtimeApiKey")}
          </label>
          <input
            id="provider-runtime-api-key"
            type={keyType}
            autoComplete="off"
            spellCheck={false}
            placeholder={t("config.optional")}
            {...textField("runtimeApiKey")}
          />
        </div>
        {props.frameworkNotice}
        <label className="check-row">
          <input type="checkbox" checked={showKeys} onChange={(event) => setShowKeys(event.target.checked)} />
          <span>{t("config.showKeys")}</span>
        </label>
      </div>

      <button
        type="button"
        className="advanced-toggle"
        aria-expanded={advancedOpen}
        aria-controls="provider-advanced-config"
        onClick={() => setAdvancedOpen((open) => !open)}
      >
        <SlidersHorizontal size={16} aria-hidden="true" />
        <span>{t("config.advanced")}</span>
        <ChevronDown
          size={16}
          aria-hidden="true"
          className={`advanced-toggle-icon${advancedOpen ? " is-open" : ""}`}
        />
      </button>

      {advancedOpen && (
        <div className="form-grid advanced-config-grid" id="provider-advanced-config">
          <div className="field">
            <label className="field-label" htmlFor="provider-language">
              {t("config.language")}
            </label>
            <DesktopSelect
              id="provider-language"
              ariaLabel={t("config.language")}
              options={LANGUAGE_OPTIONS.map((option) => ({ value: option.value, label: t(option.label) }))}
              value={languageChoiceOf(profile)}
              onChange={(event) => {
                const choice = event.target.value;
                update({ language: isLanguage(choice) ? choice : undefined });
              }}
            />
          </div>
          <TextCell id="provider-node-name" label={t("config.nodeName")} {...textField("nodeName")} />
          <TextCell
            id="provider-base-url"
            label={t("config.providerApi")}
            {...textField("providerBaseUrl")}
          />
          <TextCell id="provider-relay-ws-url" label={t("config.relayWs")} {...textField("relayWsUrl")} />
          <TextCell id="provider-state-path" label={t("config.statePath")} {...textField("statePath")} />
          <TextCell
            id="provider-control-path"
            label={t("config.controlPath")}
            {...textField("supervisorControlPath")}
          />
          <div className="field">
            <label className="field-label" htmlFor="provider-log-level">
              {t("config.logLevel")}
            </label>
            <DesktopSelect
              id="provider-log-level"
              ariaLabel={t("config.logLevel")}
              options={LOG_LEVEL_OPTIONS.map((option) => ({ value: option.value, label: t(option.label) }))}
              value={profile.logLevel}
              onChange={(event) => update({ logLevel: event.target.value })}
            />
          </div>
          <label className="check-row">
            <input
              type="checkbox"
              checked={profile.p2pEnabled === true}
              onChange={(event) => update({ p2pEnabled: event.target.checked })}
            />
            <span>{t("config.p2p")}</span>
          </label>
          <div className="field">
            <label className="field-label" htmlFor="provider-max-p2p">
              {t("config.maxP2p")}
            </label>
            <input
              id="provider-max-p2p"
              type="number"
              min={1}
              max={1000}
              step={1}
              {...limitField("maxP2pConnections")}
            />
          </div>
          <div className="field">
            <label className="field-label" htmlFor="provider-max-total">
              {t("config.maxTotal")}
            </label>
            <input
              id="provider-max-total"
              type="number"
              min={1}
              max={2}
              step={1}
              {...limitField("maxTotalConcurrency")}
            />
          </div>
          <CheckRow
            id="provider-auto-restart"
            label={t("config.autoRestart")}
            checked={profile.autoRestart === true}
            onChange={(checked) => update({ autoRestart: checked })}
          />
          <CheckRow
            id="provider-launch-at-login"
            label={t("config.launchAtLogin")}
            checked={profile.launchAtLogin === true}
            disabled={props.launchAtLoginPending === true}
            onChange={(checked) =>
              onLaunchAtLoginChange ? onLaunchAtLoginChange(checked) : update({ launchAtLogin: checked })
            }
          />
          <CheckRow
            id="provider-start-on-launch"
            label={t("config.startOnLaunch")}
            checked={profile.autoStartOnLaunch === true}
            onChange={(checked) => update({ autoStartOnLaunch: checked })}
          />
          <CheckRow
            id="provider-keep-in-tray"
            label={t("config.keepInTray")}
            checked={profile.keepInTray === true}
            disabled={props.trayAvailable !== true}
            note={props.trayAvailable === true ? undefined : t("config.noTray")}
            onChange={(checked) => update({ keepInTray: checked })}
          />
          {props.metricsEndpoint !== undefined && (
            <MetricsSetting
              profile={profile}
              endpoint={props.metricsEndpoint}
              onProfileChange={onProfileChange}
            />
          )}
        </div>
      )}

      {toastRun > 0 &&
        createPortal(
          <div className="floating-toast-shell">
            {/* A new key per save restarts the presence animation together with the timer. */}
            <div key={toastRun} className="floating-toast is-success is-animated" role="status">
              <span className="floating-toast-icon">
                <CircleCheck size={18} aria-hidden="true" />
              </span>
              <span>{t("config.saved")}</span>
            </div>
          </div>,
          document.body,
        )}
    </section>
  );
}

function TextCell(props: {
  id: string;
  label: string;
  value: string;
  onChange: (e: { target: { value: string } }) => void;
}) {
  return (
    <div className="field">
      <label className="field-label" htmlFor={props.id}>
        {props.label}
      </label>
      <input id={props.id} type="text" spellCheck={false} value={props.value} onChange={props.onChange} />
    </div>
  );
}

function CheckRow(props: {
  id: string;
  label: string;
  checked: boolean;
  disabled?: boolean;
  /** Why the switch cannot be used, shown beside it. */
  note?: string;
  onChange: (checked: boolean) => void;
}) {
  const noteId = `${props.id}-note`;
  const row = (
    <label className="check-row">
      <input
        id={props.id}
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        aria-describedby={props.note === undefined ? undefined : noteId}
        onChange={(event) => props.onChange(event.target.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
  if (props.note === undefined) return row;
  return (
    <div className="check-field">
      {row}
      <span id={noteId} className="check-note">
        {props.note}
      </span>
    </div>
  );
}
