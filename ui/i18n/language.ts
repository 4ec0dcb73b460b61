// The page's two languages and how the one shown is chosen: the profile's choice when the user made one,
// else the first of the browser's preferred languages (in the desktop window the app sets that list to the
// language it resolved from the system). A Chinese entry gives Chinese; any other gives English.

export const LANGUAGES = ["zh-CN", "en"] as const;
export type Language = (typeof LANGUAGES)[number];

/** What the profile keeps: "system" follows the preferred languages. */
export type LanguageChoice = "system" | Language;

export const LANGUAGE_CHOICES: readonly LanguageChoice[] = ["system", "zh-CN", "en"];

export function isLanguage(value: unknown): value is Language {
  return value === "zh-CN" || value === "en";
}

/** Chinese when the list is empty, as the app is for a C or unset system locale. */
export function languageOfPreferences(preferred: readonly string[]): Language {
  const first = preferred.find((tag) => tag.trim() !== "");
  if (first === undefined) return "zh-CN";
  return /^zh(?:[-_]|$)/i.test(first.trim()) ? "zh-CN" : "en";
}

export function browserPreferences(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

export function resolveLanguage(
  choice: LanguageChoice,
  preferred: readonly string[] = browserPreferences(),
): Language {
  return choice === "system" ? languageOfPreferences(preferred) : choice;
}
