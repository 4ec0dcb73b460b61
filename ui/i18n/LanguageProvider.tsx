import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { ProviderBridge } from "../bridge";
import { browserPreferences, resolveLanguage, type Language, type LanguageChoice } from "./language";
import { activeLanguage, setActiveLanguage, translate, type Translate } from "./messages";
import { tellNativeLanguage } from "./nativeLanguage";

interface LanguageContextValue {
  readonly language: Language;
  readonly t: Translate;
}

const LanguageContext = createContext<LanguageContextValue>({
  language: activeLanguage(),
  t: (key, values) => translate(activeLanguage(), key, values),
});

export interface LanguageProviderProps {
  choice: LanguageChoice;
  bridge: ProviderBridge;
  children: ReactNode;
}

/** Draws its children in the chosen language; a new choice or new browser preferences apply at once. */
export function LanguageProvider({ choice, bridge, children }: LanguageProviderProps) {
  const [preferred, setPreferred] = useState(browserPreferences);
  useEffect(() => {
    const follow = () => setPreferred(browserPreferences());
    window.addEventListener("languagechange", follow);
    return () => window.removeEventListener("languagechange", follow);
  }, []);

  const language = resolveLanguage(choice, preferred);
  // Set while drawing (it is idempotent), so effects of this very render already write their log lines
  // and banners in the new language.
  if (activeLanguage() !== language) setActiveLanguage(language);

  useEffect(() => {
    document.documentElement.lang = language;
    document.title = translate(language, "app.title");
  }, [language]);
  useEffect(() => tellNativeLanguage(bridge, choice), [bridge, choice]);

  const value = useMemo<LanguageContextValue>(
    () => ({ language, t: (key, values) => translate(language, key, values) }),
    [language],
  );
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

/** The translator of the language shown; components that call it draw again when the language changes. */
export function useT(): Translate {
  return useContext(LanguageContext).t;
}

export function useLanguage(): Language {
  return useContext(LanguageContext).language;
}
