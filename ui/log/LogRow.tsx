import { memo, type Ref } from "react";
import { useT } from "../i18n/LanguageProvider";
import { type LogEntry, STREAM_LABEL_KEYS, timeOfDay } from "./entries";
import { highlightSegments } from "./search";

export interface LogRowProps {
  readonly entry: LogEntry;
  /** Its place in the rows the view shows, which the list's measurement reads back from the element. */
  readonly index: number;
  /** The search pattern, given only to rows that hold an occurrence. */
  readonly pattern?: RegExp | undefined;
  /** Which occurrence in this row is the current one, or -1. */
  readonly current: number;
  readonly ref?: Ref<HTMLDivElement>;
}

/** One line of the log: its time, its stream and its text, with the search's occurrences marked. */
export const LogRow = memo(function LogRow({ entry, index, pattern, current, ref }: LogRowProps) {
  const t = useT();
  return (
    <div ref={ref} className={`log-line ${entry.stream}`} data-index={index} data-slot={entry.slot}>
      <span className="log-time">{timeOfDay(entry.receivedAt)}</span>
      <strong className="log-label">{t(STREAM_LABEL_KEYS[entry.stream])}</strong>
      <p className="log-text">
        {pattern === undefined
          ? entry.line
          : highlightSegments(entry.line, pattern).map((segment, i) =>
              segment.occurrence < 0 ? (
                segment.text
              ) : (
                <mark
                  key={i}
                  className={segment.occurrence === current ? "log-match is-current" : "log-match"}
                >
                  {segment.text}
                </mark>
              ),
            )}
      </p>
    </div>
  );
});
