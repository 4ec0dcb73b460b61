// The provider profile: the record, its defaults and limits, its storage in local storage (the two keys
// excepted) with the reading of older stored forms, the host's defaults and the checks before a start.
import { PROVIDER_API_ORIGIN, PROVIDER_KEY_PREFIX, RELAY_WS_ORIGIN } from "../bridge/settings";
import type { ProviderCredentials, ProviderDefaultPaths } from "../bridge/types";
import { isLanguage, type Language, type LanguageChoice } from "../i18n/language";
import { t, type MessageKey } from "../i18n/messages";
import {
  DEFAULT_FRAMEWORK,
  DEFAULT_MODEL_CODE,
  frameworkDefaultUrl,
  isFrameworkId,
} from "../models/frameworks";

export const PROFILE_STORAGE_KEY = "brellis.provider.profile.v1";
export const DEFAULT_NODE_NAME = "local-provider-node";
export const DEFAULT_STATE_PATH = "provider-agent-state.json";
export const DEFAULT_CONTROL_PATH = "provider-agent-control.json";
const LEGACY_STATE_PATH = ".data/provider-agent-state.json";
const LEGACY_CONTROL_PATH = ".data/provider-agent-control.json";

export interface ProviderProfile {
  id: string;
  name: string;
  apiKey: string;
  modelCode: string;
  apiFormat: string;
  baseUrl: string;
  runtimeModelId: string;
  runtimeApiKey: string;
  nodeName: string;
  providerBaseUrl: string;
  relayWsUrl: string;
  statePath: string;
  logLevel: string;
  p2pEnabled: boolean;
  maxP2pConnections?: number;
  maxTotalConcurrency?: number;
  supervisorControlPath: string;
  /** Start the agent again after it crashed; off (absent) unless the user turns it on. */
  autoRestart?: boolean;
  /** The app starts when the user logs in; the host's login entry is the truth. Off when absent. */
  launchAtLogin?: boolean;
  /** A launch with a complete profile and its keys in the credential store starts supplying. Off when absent. */
  autoStartOnLaunch?: boolean;
  /** Closing the window keeps the app running in the desktop's tray, where there is one. Off when absent. */
  keepInTray?: boolean;
  /** The node's figures are served for Prometheus at /metrics. Off when absent. */
  metricsEndpoint?: boolean;
  /** Where they are served (host:port); absent: 127.0.0.1:9464, this machine only. */
  metricsAddress?: string;
  /** The page's language as the user chose it; absent follows the system. */
  language?: Language;
  /** Older profiles kept the inference URL here; read wherever `baseUrl` is missing. */
  ollamaBaseUrl?: string;
  /** Members this version does not know are carried along and stored again. */
  [member: string]: unknown;
}

export type LimitField = "maxP2pConnections" | "maxTotalConcurrency";

export const LIMIT_RANGES: Readonly<Record<LimitField, { min: number; max: number }>> = {
  maxP2pConnections: { min: 1, max: 1000 },
  maxTotalConcurrency: { min: 1, max: 2 },
};

export const LOG_LEVEL_OPTIONS: readonly { value: string; label: MessageKey }[] = [
  { value: "", label: "profile.logLevel.default" },
  { value: "debug", label: "profile.logLevel.debug" },
  { value: "info", label: "profile.logLevel.info" },
  { value: "warn", label: "profile.logLevel.warn" },
  { value: "error", label: "profile.logLevel.error" },
];

export function defaultProfile(nodeName?: string, paths?: Partial<ProviderDefaultPaths>): ProviderProfile {
  return {
    id: "provider-local",
    // The stored profile's own name, which nothing shows.
    // eslint-disable-next-line orvane/no-interface-text
    name: "本地供应配置",
    apiKey: "",
    modelCode: DEFAULT_MODEL_CODE,
    apiFormat: DEFAULT_FRAMEWORK,
    baseUrl: frameworkDefaultUrl(DEFAULT_FRAMEWORK),
    runtimeModelId: "",
    runtimeApiKey: "",
    nodeName: nodeName ?? DEFAULT_NODE_NAME,
    providerBaseUrl: PROVIDER_API_ORIGIN,
    relayWsUrl: RELAY_WS_ORIGIN,
    statePath: paths?.statePath ?? DEFAULT_STATE_PATH,
    logLevel: "info",
    p2pEnabled: false,
    maxP2pConnections: 8,
    maxTotalConcurrency: 1,
    supervisorControlPath: paths?.supervisorControlPath ?? DEFAULT_CONTROL_PATH,
  };
}

/** The language choice the profile holds: "system" when it names none this version knows. */
export function languageChoiceOf(profile: ProviderProfile): LanguageChoice {
  return isLanguage(profile.language) ? profile.language : "system";
}

export function clampLimit(field: LimitField, value: unknown): number | undefined {
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  const { min, max } = LIMIT_RANGES[field];
  return Math.min(max, Math.max(min, Math.trunc(value)));
}

/** The typed text of a limit field: empty gives absent, a number is clamped, anything else is absent. */
export function parseLimitInput(field: LimitField, text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  return clampLimit(field, Number(trimmed));
}

export function normalizeProfileLimits(profile: ProviderProfile): ProviderProfile {
  let next: ProviderProfile | undefined;
  const copy = () => (next ??= { ...profile });
  if (Object.prototype.hasOwnProperty.call(profile, "heartbeatIntervalMs")) {
    delete copy().heartbeatIntervalMs;
  }
  for (const field of ["maxP2pConnections", "maxTotalConcurrency"] as const) {
    const value = profile[field];
    const clamped = clampLimit(field, value);
    if (clamped === value) continue;
    if (clamped === undefined) delete copy()[field];
    else copy()[field] = clamped;
  }
  return next ?? profile;
}

const isPresent = (value: unknown) => value !== undefined && value !== null;

// Members that must hold text (or, for the switches, a flag) when a stored profile sets them. A member of
// another type is dropped, so its default takes its place; the rest of the stored profile is kept.
const TEXT_MEMBERS = [
  "id",
  "name",
  "nodeName",
  "providerBaseUrl",
  "relayWsUrl",
  "statePath",
  "logLevel",
  "supervisorControlPath",
];
const OPTIONAL_TEXT_MEMBERS = [
  "apiKey",
  "modelCode",
  "apiFormat",
  "baseUrl",
  "ollamaBaseUrl",
  "runtimeModelId",
  "runtimeApiKey",
  "metricsAddress",
];

const FLAG_MEMBERS = [
  "p2pEnabled",
  "launchAtLogin",
  "autoStartOnLaunch",
  "autoRestart",
  "keepInTray",
  "metricsEndpoint",
];

function withoutMistypedMembers(stored: Record<string, unknown>): Record<string, unknown> {
  const mistyped = (member: string) =>
    (TEXT_MEMBERS.includes(member) && typeof stored[member] !== "string") ||
    (OPTIONAL_TEXT_MEMBERS.includes(member) &&
      isPresent(stored[member]) &&
      typeof stored[member] !== "string") ||
    (FLAG_MEMBERS.includes(member) && typeof stored[member] !== "boolean");
  const kept: Record<string, unknown> = {};
  for (const member of Object.keys(stored)) if (!mistyped(member)) kept[member] = stored[member];
  return kept;
}

/** A stored record as a profile: the defaults overlaid by its members, read like the stored text. */
export function readStoredProfile(stored: Record<string, unknown>): ProviderProfile {
  const { runtimeModelName: _retired, ...members } = withoutMistypedMembers(stored);
  const text = (member: string) => (isPresent(members[member]) ? (members[member] as string) : undefined);

  const format = (text("apiFormat") ?? "").trim().toLowerCase();
  const block = isFrameworkId(format)
    ? {
        apiFormat: format,
        baseUrl: text("baseUrl") ?? text("ollamaBaseUrl") ?? frameworkDefaultUrl(format),
        runtimeModelId: text("runtimeModelId") ?? "",
        runtimeApiKey: text("runtimeApiKey") ?? "",
      }
    : {
        apiFormat: DEFAULT_FRAMEWORK,
        baseUrl: frameworkDefaultUrl(DEFAULT_FRAMEWORK),
        runtimeModelId: "",
        runtimeApiKey: "",
      };

  const storedKey = text("apiKey");
  const base = defaultProfile();
  const profile: ProviderProfile = {
    ...base,
    ...members,
    ...block,
    apiKey: storedKey === `${PROVIDER_KEY_PREFIX}-change-me` ? "" : (storedKey ?? ""),
    modelCode: (text("modelCode") ?? base.modelCode).trim() || DEFAULT_MODEL_CODE,
  };
  return normalizeProfileLimits(profile);
}

export interface LoadedProfile {
  profile: ProviderProfile;
  fromStorage: boolean;
  /** Which keys the stored text still held; the others come from the credential store. */
  textHeld: { apiKey: boolean; runtimeApiKey: boolean };
}

export function loadProfile(storage: Storage | undefined = safeLocalStorage()): LoadedProfile {
  const none = { apiKey: false, runtimeApiKey: false };
  const fallback = (): LoadedProfile => ({ profile: defaultProfile(), fromStorage: false, textHeld: none });
  let raw: string | null;
  try {
    raw = storage?.getItem(PROFILE_STORAGE_KEY) ?? null;
  } catch {
    return fallback();
  }
  if (!raw) return fallback();
  try {
    const parsed: unknown = JSON.parse(raw);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return fallback();
    const stored = parsed as Record<string, unknown>;
    return {
      profile: readStoredProfile(stored),
      fromStorage: true,
      textHeld: {
        apiKey: typeof stored.apiKey === "string",
        runtimeApiKey: typeof stored.runtimeApiKey === "string",
      },
    };
  } catch {
    return fallback();
  }
}

/** Fills in the keys that the stored text did not hold from the credential store's answer. */
export function withStoredCredentials(
  profile: ProviderProfile,
  credentials: ProviderCredentials,
  textHeld: LoadedProfile["textHeld"],
): ProviderProfile {
  const apiKey = !textHeld.apiKey && profile.apiKey === "" ? credentials.apiKey : profile.apiKey;
  const runtimeApiKey =
    !textHeld.runtimeApiKey && profile.runtimeApiKey === ""
      ? credentials.runtimeApiKey
      : profile.runtimeApiKey;
  if (apiKey === profile.apiKey && runtimeApiKey === profile.runtimeApiKey) return profile;
  return { ...profile, apiKey, runtimeApiKey };
}

/**
 * The JSON text stored for a profile: everything but the two keys, which belong in the credential store.
 * `keepKeys` keeps them in the text, for an older stored text that held them, until the store has them.
 */
export function profileStorageText(profile: ProviderProfile, keepKeys = false): string {
  if (keepKeys) return JSON.stringify(profile);
  const { apiKey: _apiKey, runtimeApiKey: _runtimeApiKey, ...rest } = profile;
  return JSON.stringify(rest);
}

export function saveProfile(
  profile: ProviderProfile,
  storage: Storage | undefined = safeLocalStorage(),
  keepKeys = false,
): void {
  try {
    storage?.setItem(PROFILE_STORAGE_KEY, profileStorageText(profile, keepKeys));
  } catch {
    // A full or unavailable storage keeps the profile for this page only.
  }
}

export function credentialsOf(profile: ProviderProfile): ProviderCredentials {
  return { apiKey: profile.apiKey, runtimeApiKey: profile.runtimeApiKey };
}

function safeLocalStorage(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function mergeHostDefaults(
  profile: ProviderProfile,
  hostNodeName?: string | null,
  hostPaths?: ProviderDefaultPaths | null,
): ProviderProfile {
  const changes: Partial<ProviderProfile> = {};
  if (hostNodeName && hostNodeName.trim() !== "") {
    if (
      (profile.nodeName.trim() === "" || profile.nodeName === DEFAULT_NODE_NAME) &&
      profile.nodeName !== hostNodeName
    ) {
      changes.nodeName = hostNodeName;
    }
  }
  if (hostPaths) {
    const replaceable = (value: string, bare: string, legacy: string) => {
      const trimmed = value.trim();
      return trimmed === "" || trimmed === bare || trimmed === legacy;
    };
    if (
      replaceable(profile.statePath, DEFAULT_STATE_PATH, LEGACY_STATE_PATH) &&
      profile.statePath !== hostPaths.statePath
    ) {
      changes.statePath = hostPaths.statePath;
    }
    if (
      replaceable(profile.supervisorControlPath, DEFAULT_CONTROL_PATH, LEGACY_CONTROL_PATH) &&
      profile.supervisorControlPath !== hostPaths.supervisorControlPath
    ) {
      changes.supervisorControlPath = hostPaths.supervisorControlPath;
    }
  }
  return Object.keys(changes).length === 0 ? profile : { ...profile, ...changes };
}

/** The inference server URL: `baseUrl`, else the legacy `ollamaBaseUrl`, else empty. */
export function profileBaseUrl(profile: ProviderProfile): string {
  if (isPresent(profile.baseUrl)) return profile.baseUrl;
  return typeof profile.ollamaBaseUrl === "string" ? profile.ollamaBaseUrl : "";
}

export function requiredFieldMessage(profile: ProviderProfile): string {
  if (profile.apiKey.trim() === "") return t("profile.required.apiKey");
  if (profile.modelCode.trim() === "") return t("profile.required.model");
  if (profileBaseUrl(profile).trim() === "") return t("profile.required.serviceUrl");
  return "";
}

export function apiKeyFormatMessage(key: string): string {
  const trimmed = key.trim();
  if (trimmed === "" || trimmed.startsWith(PROVIDER_KEY_PREFIX)) return "";
  return t("profile.apiKeyFormat", { prefix: PROVIDER_KEY_PREFIX });
}
