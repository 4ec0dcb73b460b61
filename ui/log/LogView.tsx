import { memo, useEffect, useRef, useState } from "react";
import { Copy, FolderOpen, Terminal, Trash2 } from "lucide-react";
import { useT } from "../i18n/LanguageProvider";
import { copyToClipboard } from "./clipboard";
import { type LogStore, useLogEntries } from "./logStore";
import { LogStream } from "./LogStream";
import { LogToolbar } from "./LogToolbar";
import { entriesAsText } from "./search";
import { useLogSearch } from "./useLogSearch";

const COPY_NOTE_MS = 2000;

// The view renders again with every batch of lines; React skips an element it has already seen.
const TITLE_ICON = <Terminal size={18} aria-hidden="true" />;
const FOLDER_ICON = <FolderOpen size={16} aria-hidden="true" />;
const COPY_ICON = <Copy size={16} aria-hidden="true" />;
const CLEAR_ICON = <Trash2 size={16} aria-hidden="true" />;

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
  const search = useLogSearch(entries);
  const { visible } = search;
  const [copyNote, setCopyNote] = useState("");
  const noteTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(noteTimer.current), []);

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
          {TITLE_ICON} {t("log.title")}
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
            {FOLDER_ICON}
            {t("log.openFolder")}
          </button>
          <button
            type="button"
            title={t("log.copyTitle")}
            disabled={visible.length === 0}
            onClick={() => void copy()}
          >
            {COPY_ICON}
            {t("log.copy")}
          </button>
          <button type="button" title={t("log.clearTitle")} onClick={onClear}>
            {CLEAR_ICON}
            {t("log.clear")}
          </button>
        </div>
      </div>
      <LogToolbar search={search} />
      <LogStream entries={entries} search={search} />
    </section>
  );
});
