// The message catalogs and the formatting of one message: ICU MessageFormat (plurals, numbers, dates) in
// the language asked for. The page build hands the catalogs over already parsed, so the parser stays out
// of the bundle; tests read the JSON text and parse it here.
import { IntlMessageFormat } from "intl-messageformat";
import type { MessageFormatElement } from "@formatjs/icu-messageformat-parser";
import zhCN from "./catalogs/zh-CN.json";
import en from "./catalogs/en.json";
import { browserPreferences, languageOfPreferences, type Language } from "./language";

export type MessageKey = keyof typeof zhCN & keyof typeof en;
export type MessageValues = Readonly<Record<string, string | number | Date>>;
export type Translate = (key: MessageKey, values?: MessageValues) => string;

type Catalog = Readonly<Record<MessageKey, string | MessageFormatElement[]>>;

export const CATALOGS: Readonly<Record<Language, Catalog>> = { "zh-CN": zhCN, en };

const formatters = new Map<string, IntlMessageFormat>();

export function translate(language: Language, key: MessageKey, values?: MessageValues): string {
  const cacheKey = `${language}\u0000${key}`;
  let formatter = formatters.get(cacheKey);
  if (formatter === undefined) {
    formatter = new IntlMessageFormat(CATALOGS[language][key], language);
    formatters.set(cacheKey, formatter);
  }
  return String(formatter.format(values));
}

let active: Language = languageOfPreferences(browserPreferences());

/** The language texts made outside rendering (log lines, banners) are written in. */
export function activeLanguage(): Language {
  return active;
}

export function setActiveLanguage(language: Language): void {
  active = language;
}

/** A message in the active language, for texts made when something happens rather than while drawing. */
export const t: Translate = (key, values) => translate(active, key, values);
