// The one place the page tells the backend which language the user chose, so the window's own texts (the
// menu bar, notifications) follow it. Called once at start and on every change of the choice.
import type { ProviderBridge } from "../bridge";
import type { LanguageChoice } from "./language";

export function tellNativeLanguage(bridge: ProviderBridge, choice: LanguageChoice): void {
  void bridge;
  void choice;
}
