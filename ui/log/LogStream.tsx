// The log's scrolling box. Only the rows in view and a few around them are in the document, so a burst
// costs the same whatever the log holds: rows are measured as they are drawn, and the box follows the
// newest line while it is scrolled to the end (a user who scrolls up stays where they are, with the lines
// they read held in place as new ones arrive and old ones drop out, until they scroll back to the end).
import { defaultRangeExtractor, type Range, useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef } from "react";
import { useT } from "../i18n/LanguageProvider";
import type { LogEntry } from "./entries";
import { LogRow } from "./LogRow";
import type { LogSearch } from "./useLogSearch";
import { useSelectedRows } from "./useSelectedRows";

/** A one-line row: 12 px text at 1.5 line height and the gap below it. */
const ROW_ESTIMATE_PX = 22;
/** Rows drawn beyond each edge of the view, so a scroll shows drawn rows before new ones are measured. */
const OVERSCAN_ROWS = 8;
/** The box's padding above the first row and below the last. */
const EDGE_PADDING_PX = 12;
/** How near the end counts as at the end: new lines are followed from there. */
const FOLLOW_THRESHOLD_PX = 24;

interface LogStreamProps {
  /** Every entry the log holds, to tell an empty log from one the filters empty. */
  readonly entries: readonly LogEntry[];
  readonly search: LogSearch;
}

export function LogStream({ entries, search }: LogStreamProps) {
  const t = useT();
  const boxRef = useRef<HTMLDivElement>(null);
  const { visible, matches, current, pattern, query, pinned } = search;
  const selected = useSelectedRows(boxRef);

  // With a selection, every row between its two ends is drawn too (useSelectedRows).
  const rangeExtractor = (range: Range): number[] => {
    const indexes = defaultRangeExtractor(range);
    if (selected === undefined || indexes.length === 0) return indexes;
    let first = indexes[0] ?? 0;
    let last = indexes.at(-1) ?? first;
    for (const slot of selected) {
      const index = visible.findIndex((entry) => entry.slot === slot);
      if (index < 0) continue;
      first = Math.min(first, index);
      last = Math.max(last, index);
    }
    return Array.from({ length: last - first + 1 }, (_, i) => first + i);
  };

  // The page is not built with the React Compiler; the list draws again whenever the virtualizer says so.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: visible.length,
    getScrollElement: () => boxRef.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    getItemKey: (index) => visible[index]?.slot ?? index,
    overscan: OVERSCAN_ROWS,
    paddingStart: EDGE_PADDING_PX,
    paddingEnd: EDGE_PADDING_PX,
    anchorTo: "end",
    followOnAppend: true,
    scrollEndThreshold: FOLLOW_THRESHOLD_PX,
    rangeExtractor,
  });

  // A log shown with lines already in it starts at its end.
  useLayoutEffect(() => {
    virtualizer.scrollToEnd();
  }, [virtualizer]);

  // The current match is brought into view when the user types or steps, not when new lines arrive (a
  // newest match that moves on with them is followed only while the box is at its end, and the first match
  // of a query typed before it arrived does not pull the box away from the end).
  const matchKey =
    pinned && current !== undefined ? `${query}\n${current.slot}\n${current.occurrence}` : `${query}\nnewest`;
  const shownMatch = useRef("");
  useLayoutEffect(() => {
    if (matchKey === shownMatch.current) return;
    shownMatch.current = matchKey;
    if (current === undefined) return;
    const index = visible.findIndex((entry) => entry.slot === current.slot);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: "auto" });
  });

  const items = virtualizer.getVirtualItems();
  const firstStart = items[0]?.start ?? 0;
  return (
    <div className="log-stream" ref={boxRef} tabIndex={0} role="log" aria-label={t("log.contentLabel")}>
      {entries.length === 0 ? (
        <div className="empty-log">{t("log.empty")}</div>
      ) : visible.length === 0 ? (
        <div className="empty-log">{t("log.noneMatch")}</div>
      ) : (
        // The rows sit in a box of their own, as tall as all of them, with the drawn ones in flow below a
        // padding that stands for the rows above them.
        <div className="log-rows" style={{ height: virtualizer.getTotalSize(), paddingTop: firstStart }}>
          {items.map((item) => {
            const entry = visible[item.index];
            if (entry === undefined) return null;
            return (
              <LogRow
                key={item.key}
                ref={virtualizer.measureElement}
                index={item.index}
                entry={entry}
                pattern={matches.perSlot.has(entry.slot) ? pattern : undefined}
                current={current?.slot === entry.slot ? current.occurrence : -1}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}
