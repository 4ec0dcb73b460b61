// The log list: entries with their local receipt time, redaction of embedded images, truncation,
// the 500-entry cap and the age sweep.

import type { MessageKey } from "../i18n/messages";

export type LogStream = "stdout" | "stderr" | "system";

/** The severity a line announces, when it announces one the log can be filtered by. */
export type LogLevel = "error" | "warn";

export interface LogEntry {
  readonly stream: LogStream;
  readonly line: string;
  readonly receivedAt: string;
  readonly id: string;
  /**
   * One more than the entry before it (0 for the first line after a clear), so no two entries in the
   * list share one (ids can) and a line keeps its number while it is kept. It names the entry's row:
   * the view tells by it which rows are new, which kept and which dropped.
   */
  readonly slot: number;
  readonly level?: LogLevel | undefined;
}

export const MAX_LOG_ENTRIES = 500;
export const MAX_LOG_AGE_MS = 30 * 60 * 1000;
export const LOG_SWEEP_INTERVAL_MS = 60 * 1000;
export const MAX_LOG_LINE_CHARS = 16 * 1024;

export const STREAM_LABEL_KEYS: Readonly<Record<LogStream, MessageKey>> = {
  stdout: "log.stream.output",
  stderr: "log.stream.output",
  system: "log.stream.system",
};

const pad = (n: number, width = 2): string => String(n).padStart(width, "0");

export function formatLocalTimestamp(time: Date = new Date()): string {
  // getTimezoneOffset is minutes *behind* UTC: negative east of Greenwich.
  const offset = -time.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return (
    `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1)}-${pad(time.getDate())}` +
    `T${pad(time.getHours())}:${pad(time.getMinutes())}:${pad(time.getSeconds())}.${pad(time.getMilliseconds(), 3)}` +
    `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`
  );
}

/** HH:MM:SS of a receipt time, as the row shows it. */
export function timeOfDay(receivedAt: string): string {
  return receivedAt.slice(11, 19);
}

const IMAGE_DATA_URL = /data:image\/([a-zA-Z0-9.+-]+);base64,([A-Za-z0-9+/=]+)/g;

export function sanitizeLogLine(line: string): string {
  const redacted = line.replace(
    IMAGE_DATA_URL,
    (_match, subtype: string, data: string) =>
      `data:image/${subtype};base64,[REDACTED_IMAGE_BASE64:${data.length} chars]`,
  );
  if (redacted.length <= MAX_LOG_LINE_CHARS) return redacted;
  return `${redacted.slice(0, MAX_LOG_LINE_CHARS)}...[TRUNCATED:${redacted.length - MAX_LOG_LINE_CHARS} chars]`;
}

// Severity as agents print it: an upper-case level word ("2026-… WARN relay…"), a JSON level member, or a
// line that begins with the word. Lower-case words inside a message ("error": null) do not count.
const ERROR_WORD = /\b(?:ERROR|FATAL|PANIC|CRITICAL)\b/;
const WARN_WORD = /\bWARN(?:ING)?\b/;
const ERROR_MEMBER = /"(?:level|severity)"\s*:\s*"(?:error|fatal|panic|critical)"|^\s*(?:error|fatal)\b/i;
const WARN_MEMBER = /"(?:level|severity)"\s*:\s*"warn(?:ing)?"|^\s*warn(?:ing)?\b/i;

export function lineLevel(line: string): LogLevel | undefined {
  if (ERROR_WORD.test(line) || ERROR_MEMBER.test(line)) return "error";
  if (WARN_WORD.test(line) || WARN_MEMBER.test(line)) return "warn";
  return undefined;
}

export interface NewLogLine {
  readonly stream: LogStream;
  readonly line: string;
  /** Receipt time; a number is ms since the epoch. */
  readonly time?: Date | number;
}

function makeLogEntry(
  stream: LogStream,
  line: string,
  time: Date | number,
  position: number,
  slot: number,
): LogEntry {
  const receivedAt = formatLocalTimestamp(typeof time === "number" ? new Date(time) : time);
  const text = sanitizeLogLine(line);
  return { stream, line: text, receivedAt, id: `${receivedAt}-${position}`, slot, level: lineLevel(text) };
}

/**
 * Appends a batch in one pass. Only the entries that survive the cap are built, so the cost is
 * linear in the batch (bounded by the cap) however long the burst is.
 */
export function appendLogEntries(list: readonly LogEntry[], batch: readonly NewLogLine[]): LogEntry[] {
  if (batch.length === 0) return list as LogEntry[];
  const total = list.length + batch.length;
  const firstKept = Math.max(0, total - MAX_LOG_ENTRIES);
  const out: LogEntry[] = firstKept < list.length ? list.slice(firstKept) : [];
  const now = new Date();
  const last = list[list.length - 1];
  const firstSlot = last === undefined ? 0 : last.slot + 1;
  for (let i = Math.max(0, firstKept - list.length); i < batch.length; i += 1) {
    const item = batch[i] as NewLogLine;
    // Each id counts the entries that were in the list before it, cap or not.
    const position = Math.min(list.length + i, MAX_LOG_ENTRIES);
    out.push(makeLogEntry(item.stream, item.line, item.time ?? now, position, firstSlot + i));
  }
  return out;
}

// Accepts the receivedAt form (offset with a colon); anything else keeps its entry.
const RECEIVED_AT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2}$/;

export function parseReceivedAt(receivedAt: string): number | undefined {
  if (!RECEIVED_AT.test(receivedAt)) return undefined;
  const ms = Date.parse(receivedAt);
  return Number.isFinite(ms) ? ms : undefined;
}

export function pruneLogEntries(
  list: readonly LogEntry[],
  now: Date = new Date(),
  maxAgeMs: number = MAX_LOG_AGE_MS,
): LogEntry[] {
  const limit = now.getTime() - maxAgeMs;
  const kept = list.filter((entry) => {
    const at = parseReceivedAt(entry.receivedAt);
    return at === undefined || at >= limit;
  });
  return kept.length === list.length ? (list as LogEntry[]) : kept;
}
