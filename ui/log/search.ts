// Searching and filtering the kept log entries: which entries the filters let through, where the search
// text occurs in them, how a line is cut into plain and highlighted parts, and the text that "复制" copies.
import { t } from "../i18n/messages";
import { type LogEntry, type LogLevel, STREAM_LABEL_KEYS, timeOfDay } from "./entries";

/** "output" is the agent's two streams, "system" the interface's own lines. */
export type StreamFilter = "output" | "system";

export interface LogFilters {
  /** Streams to show; empty shows every stream. */
  readonly streams: ReadonlySet<StreamFilter>;
  /** Levels to show; empty shows every line, with or without a level. */
  readonly levels: ReadonlySet<LogLevel>;
}

export const NO_FILTERS: LogFilters = { streams: new Set(), levels: new Set() };

function streamFilterOf(entry: LogEntry): StreamFilter {
  return entry.stream === "system" ? "system" : "output";
}

/** The entries the filters let through; the same list when nothing is filtered. */
export function filterEntries(entries: readonly LogEntry[], filters: LogFilters): readonly LogEntry[] {
  const { streams, levels } = filters;
  if (streams.size === 0 && levels.size === 0) return entries;
  return entries.filter(
    (entry) =>
      (streams.size === 0 || streams.has(streamFilterOf(entry))) &&
      (levels.size === 0 || (entry.level !== undefined && levels.has(entry.level))),
  );
}

/** A pattern that finds the search text anywhere, ignoring case (one pattern serves counting and highlighting). */
export function searchPattern(query: string): RegExp | undefined {
  if (query === "") return undefined;
  return new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "gi");
}

/** Starts and ends of the search text in the line; matches do not overlap. */
export function matchRanges(line: string, pattern: RegExp | undefined): [number, number][] {
  const ranges: [number, number][] = [];
  if (pattern === undefined) return ranges;
  pattern.lastIndex = 0;
  for (let match = pattern.exec(line); match !== null; match = pattern.exec(line)) {
    ranges.push([match.index, match.index + match[0].length]);
  }
  return ranges;
}

export interface LogMatch {
  /** The entry's row slot, which names it while it is kept. */
  readonly slot: number;
  /** Which occurrence in that entry's line, from 0. */
  readonly occurrence: number;
}

export interface LogMatches {
  /** Every occurrence, oldest entry first, then left to right. */
  readonly all: readonly LogMatch[];
  /** Occurrences per entry slot, for the entries that have any. */
  readonly perSlot: ReadonlyMap<number, number>;
}

export const NO_MATCHES: LogMatches = { all: [], perSlot: new Map() };

export function findMatches(entries: readonly LogEntry[], pattern: RegExp | undefined): LogMatches {
  if (pattern === undefined) return NO_MATCHES;
  const all: LogMatch[] = [];
  const perSlot = new Map<number, number>();
  for (const entry of entries) {
    pattern.lastIndex = 0;
    let count = 0;
    while (pattern.exec(entry.line) !== null) {
      all.push({ slot: entry.slot, occurrence: count });
      count += 1;
    }
    if (count > 0) perSlot.set(entry.slot, count);
  }
  return { all, perSlot };
}

export interface LineSegment {
  readonly text: string;
  /** Index of the occurrence this segment is, or -1 for plain text. */
  readonly occurrence: number;
}

/** The line cut into plain text and the occurrences of the search text. */
export function highlightSegments(line: string, pattern: RegExp | undefined): LineSegment[] {
  const ranges = matchRanges(line, pattern);
  if (ranges.length === 0) return [{ text: line, occurrence: -1 }];
  const segments: LineSegment[] = [];
  let from = 0;
  ranges.forEach(([start, end], occurrence) => {
    if (start > from) segments.push({ text: line.slice(from, start), occurrence: -1 });
    segments.push({ text: line.slice(start, end), occurrence });
    from = end;
  });
  if (from < line.length) segments.push({ text: line.slice(from), occurrence: -1 });
  return segments;
}

/** The entries as plain text, one line each: time of day, stream label and the line. */
export function entriesAsText(entries: readonly LogEntry[]): string {
  return entries
    .map((entry) => `${timeOfDay(entry.receivedAt)} ${t(STREAM_LABEL_KEYS[entry.stream])} ${entry.line}`)
    .join("\n");
}
