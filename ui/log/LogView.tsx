import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Copy, FolderOpen, Terminal, Trash2 } from "lucide-react";
import { useT } from "../i18n/LanguageProvider";
import { copyToClipboard } from "./clipboard";
import { type LogEntry, STREAM_LABEL_KEYS, timeOfDay } from "./entries";
import { type LogStore, useLogEntries } from "./logStore";
import { LogToolbar } from "./LogToolbar";
import { entriesAsText, highlightSegments } from "./search";
import { useLogSearch } from "./useLogSearch";

const COPY_NOTE_MS = 2000;
/** Room left around the current match when it is scrolled into view. */
const MATCH_MARGIN_PX = 12;

interface LogRowProps {
  readonly entry: LogEntry;
  /** The search pattern, given only to rows that hold an occurrence. */
  readonly pattern?: RegExp;
  /** Which occurrence in this row is the current one, or -1. */
  readonly current: number;
}

// Rows are keyed by slot: a line that pushes out the oldest one reuses its row (moved to the end,
// text replaced) rather than building a new row, and unchanged rows are not rendered again.
const LogRow = memo(function LogRow({ entry, pattern, current }: LogRowProps) {
  const t = useT();
  return (
    <div className={`log-line ${entry.stream}`}>
      <span className="log-time">{timeOfDay(entry.receivedAt)}</span>
      <strong className="log-label">{t(STREAM_LABEL_KEYS[entry.stream])}</strong>
      <p className="log-text">
        {pattern === undefined
          ? entry.line
          : highlightSegments(entry.line, pattern).map((segment, index) =>
              segment.occurrence < 0 ? (
                segment.text
              ) : (
                <mark
                  key={index}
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

/** The persistent log's folder: the path (or why there is none) and how to open it. */
export interface LogFolderButton {
  readonly title: string;
  readonly available: boolean;
  readonly open: () => void;
}

export interface LogViewProps {
  /** The entries; the view subscribes to them itself, so new lines render the log alone. */
  readonly log: LogStore;
  readonly onClear: () => void;
  readonly folder: LogFolderButton;
  /** Whose log the view follows when it is not this window's agent's, as a label beside the title. */
  readonly source?: string | undefined;
}

export const LogView = memo(function LogView({ log, onClear, folder, source }: LogViewProps) {
  const t = useT();
  const entries = useLogEntries(log);
  const streamRef = useRef<HTMLDivElement>(null);
  const search = useLogSearch(entries);
  const { visible, matches, current, pattern, query } = search;
  const [copyNote, setCopyNote] = useState("");
  const noteTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(noteTimer.current), []);

  // Without a search the view follows the newest line, and so it does during one while the current
  // match is the newest and in the last line. Otherwise the current match is brought into view when it
  // changes (the user steps, or types), not on every new line: forced layout in a flood is costly.
  const shownMatch = useRef("");
  const lastEntry = visible.at(-1);
  const followEnd =
    query === "" || (!search.pinned && (current === undefined || current.slot === lastEntry?.slot));
  const matchKey = current === undefined ? "" : `${query}\n${current.slot}\n${current.occurrence}`;
  useLayoutEffect(() => {
    const box = streamRef.current;
    if (!box) return;
    if (followEnd) {
      box.scrollTop = box.scrollHeight;
    } else if (matchKey !== shownMatch.current) {
      // Scrolls the log box alone: scrollIntoView would also move the page.
      const mark = box.querySelector(".log-match.is-current");
      if (mark) {
        const inner = mark.getBoundingClientRect();
        const outer = box.getBoundingClientRect();
        if (inner.top < outer.top) box.scrollTop -= outer.top - inner.top + MATCH_MARGIN_PX;
        else if (inner.bottom > outer.bottom) box.scrollTop += inner.bottom - outer.bottom + MATCH_MARGIN_PX;
      }
    }
    shownMatch.current = matchKey;
  });

  const copy = async () => {
    const text = entriesAsText(visible);
    let note: string;
    try {
      await copyToClipboard(text);
      note = t("log.copied", { count: visible.length });
    } catch {
      note = t("log.copyFailed");
    }
    setCopyNote(note);
    clearTimeout(noteTimer.current);
    noteTimer.current = setTimeout(() => setCopyNote(""), COPY_NOTE_MS);
  };

  return (
    <section className="panel log-panel" aria-labelledby="provider-log-title">
      <div className="panel-header">
        <h2 id="provider-log-title">
          <Terminal size={18} aria-hidden="true" /> {t("log.title")}
        </h2>
        {source !== undefined && (
          <span className="log-source" role="note">
            {source}
          </span>
        )}
        <div className="log-actions">
          <span className="log-copy-note" role="status">
            {copyNote}
          </span>
          <button
            type="button"
            title={folder.title || t("log.openFolder")}
            disabled={!folder.available}
            onClick={folder.open}
          >
            <FolderOpen size={16} aria-hidden="true" />
            {t("log.openFolder")}
          </button>
          <button
            type="button"
            title={t("log.copyTitle")}
            disabled={visible.length === 0}
            onClick={() => void copy()}
          >
            <Copy size={16} aria-hidden="true" />
            {t("log.copy")}
          </button>
          <button type="button" title={t("log.clearTitle")} onClick={onClear}>
            <Trash2 size={16} aria-hidden="true" />
            {t("log.clear")}
          </button>
        </div>
      </div>
      <LogToolbar search={search} />
      <div className="log-stream" ref={streamRef} tabIndex={0} role="log" aria-label={t("log.contentLabel")}>
        {entries.length === 0 ? (
          <div className="empty-log">{t("log.empty")}</div>
        ) : visible.length === 0 ? (
          <div className="empty-log">{t("log.noneMatch")}</div>
        ) : (
          // The rows sit in a box of their own: as direct children of the scrolling box, dropping the
          // oldest row from a full log made the engine repaint far beyond the log, about 100 ms a render
          // without a GPU, against a few ms this way.
          <div className="log-rows">
            {visible.map((entry) => (
              <LogRow
                key={entry.slot}
                entry={entry}
                pattern={matches.perSlot.has(entry.slot) ? pattern : undefined}
                current={current?.slot === entry.slot ? current.occurrence : -1}
              />
            ))}
          </div>
        )}
      </div>
    </section>
  );
});
