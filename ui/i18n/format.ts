// Dates and times in the page's language, through Intl. Chinese keeps the app's compact
// "2025-06-01 14:03:22"; English reads as an English desktop shows a moment ("Jun 1, 2025, 2:03:22 PM").
import type { Language } from "./language";

const CHINESE_PARTS = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
  hourCycle: "h23",
});
const ENGLISH_DATE_TIME = new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "medium" });

export function formatDateTime(at: Date, language: Language): string {
  if (language === "en") return ENGLISH_DATE_TIME.format(at);
  const parts = CHINESE_PARTS.formatToParts(at);
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? "";
  return `${part("year")}-${part("month")}-${part("day")} ${part("hour")}:${part("minute")}:${part("second")}`;
}
