// How the statistics view writes its figures: bucket and axis labels in local time, the period a range
// covers, durations, and the GPU units. Chinese keeps the app's compact dates ("06-01", "06-01 14:00");
// English reads as an English desktop writes them ("Jun 1", "Jun 1, 2 PM").
import type { NodeStatisticsRange } from "../bridge";
import type { Language } from "../i18n/language";
import type { Translate } from "../i18n/messages";

const ENGLISH_DAY = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
const ENGLISH_HOUR = new Intl.DateTimeFormat("en-US", { hour: "numeric" });
const ENGLISH_DAY_HOUR = new Intl.DateTimeFormat("en-US", {
  month: "short",
  day: "numeric",
  hour: "numeric",
});

const two = (n: number) => String(n).padStart(2, "0");

function chineseDay(at: Date): string {
  return `${two(at.getMonth() + 1)}-${two(at.getDate())}`;
}

function chineseHour(at: Date): string {
  return `${two(at.getHours())}:00`;
}

/** The full label of a bucket: its day, and its hour in the 24-hour range. */
export function bucketLabel(start: Date, range: NodeStatisticsRange, language: Language): string {
  if (range !== "24h") return language === "en" ? ENGLISH_DAY.format(start) : chineseDay(start);
  return language === "en" ? ENGLISH_DAY_HOUR.format(start) : `${chineseDay(start)} ${chineseHour(start)}`;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/**
 * The x axis's label of the bucket at `index`: in the 24-hour range the hour, with the day added where a
 * new day begins (and at the first label), so midnight reads as a date; otherwise the day.
 */
export function axisLabel(
  starts: readonly Date[],
  index: number,
  previousLabelled: number | undefined,
  range: NodeStatisticsRange,
  language: Language,
): string {
  const start = starts[index];
  if (start === undefined) return "";
  if (range !== "24h") return bucketLabel(start, range, language);
  const before = previousLabelled === undefined ? undefined : starts[previousLabelled];
  if (before === undefined || !sameDay(before, start)) return bucketLabel(start, range, language);
  return language === "en" ? ENGLISH_HOUR.format(start) : chineseHour(start);
}

/** Room an axis label takes: an hour's may carry its day ("12-16 00:00", "Dec 16, 12 AM"). */
const LABEL_SPACING = { hours: 88, days: 52 };
const HOUR_STEPS = [1, 2, 3, 4, 6, 8, 12];
const DAY_STEPS = [1, 2, 3, 5, 7, 10, 14, 15, 30];

/** Which buckets get an axis label: every one for a week, fewer as they get narrower. */
export function labelledIndices(count: number, range: NodeStatisticsRange, plotWidth: number): number[] {
  const hours = range === "24h";
  const minSpacing = hours ? LABEL_SPACING.hours : LABEL_SPACING.days;
  const room = count === 0 ? 1 : plotWidth / count;
  const step =
    (hours ? HOUR_STEPS : DAY_STEPS).find((s) => s * room >= minSpacing) ?? Math.max(1, Math.ceil(count / 2));
  // Counted back from the newest bucket, so the current hour or today always has its label.
  const indices: number[] = [];
  for (let i = count - 1; i >= 0; i -= step) indices.unshift(i);
  return indices;
}

/** The period the buckets cover, from the first one's start to the last one's start. */
export function periodLabel(
  starts: readonly Date[],
  range: NodeStatisticsRange,
  language: Language,
  t: Translate,
): string {
  const first = starts[0];
  const last = starts.at(-1);
  if (first === undefined || last === undefined) return "";
  return t("statistics.period", {
    from: bucketLabel(first, range, language),
    to: bucketLabel(last, range, language),
  });
}

/** A duration in hours and minutes, rounded to the minute. */
export function durationText(seconds: number, t: Translate): string {
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return t("statistics.duration.minutes", { minutes });
  return t("statistics.duration.hoursMinutes", { hours: Math.floor(minutes / 60), minutes: minutes % 60 });
}

/** A duration given in hours, as the time chart's values are. */
export const hoursText = (hours: number, t: Translate) => durationText(hours * 3600, t);

const oneDecimal = (value: number) => String(Math.round(value * 10) / 10);

export const percentText = (value: number) => `${Math.round(value)}%`;
export const celsiusText = (value: number) => `${Math.round(value)} °C`;
export const gibText = (value: number) => `${oneDecimal(value)} GiB`;
export const bytesAsGibText = (bytes: number) => gibText(bytes / 1024 ** 3);
