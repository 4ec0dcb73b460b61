import buildSettings from "../../config/build-settings.json";

/** The interface's own version, sent to the platform and the agent. */
export const APP_VERSION = "0.6.2";
export const VERSION_TEXT = `v${APP_VERSION}`;

export const PROVIDER_API_ORIGIN: string = buildSettings.providerApiOrigin;
export const RELAY_WS_ORIGIN: string = buildSettings.relayWsOrigin;
export const PROVIDER_KEY_PREFIX: string = buildSettings.providerKeyPrefix;
export const DOWNLOAD_PAGE_URL: string = buildSettings.downloadPageUrl;
