// The one place the page tells the backend which language the user chose, so the window's own texts (the
// menu bar, notifications, the messages the backend writes) follow it. Called once at start and on every
// change of the choice.
import type { ProviderBridge } from "../bridge";
import type { LanguageChoice } from "./language";

export function tellNativeLanguage(bridge: ProviderBridge, choice: LanguageChoice): void {
  // The page's own texts have already switched; a refusal only leaves the native texts as they were.
  bridge.setAppLanguage(choice).catch(() => undefined);
}
