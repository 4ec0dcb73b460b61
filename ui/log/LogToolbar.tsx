import { ChevronDown, ChevronUp, Search } from "lucide-react";
import type { KeyboardEvent } from "react";
import { useT } from "../i18n/LanguageProvider";
import type { MessageKey, Translate } from "../i18n/messages";
import type { LogLevel } from "./entries";
import type { StreamFilter } from "./search";
import type { LogSearch } from "./useLogSearch";

const STREAM_CHOICES: readonly { value: StreamFilter; label: MessageKey; title: MessageKey }[] = [
  { value: "output", label: "log.stream.output", title: "log.filter.outputTitle" },
  { value: "system", label: "log.stream.system", title: "log.filter.systemTitle" },
];

// The level names are the ones the agent prints, in either language.
const LEVEL_CHOICES: readonly { value: LogLevel; label: string; title: MessageKey }[] = [
  { value: "error", label: "ERROR", title: "log.filter.errorTitle" },
  { value: "warn", label: "WARN", title: "log.filter.warnTitle" },
];

export const LOG_SEARCH_COUNT_ID = "log-search-count";

// The toolbar renders again with every batch of lines; React skips an element it has already seen.
const SEARCH_ICON = <Search size={15} aria-hidden="true" className="log-search-icon" />;
const PREVIOUS_ICON = <ChevronUp size={16} aria-hidden="true" />;
const NEXT_ICON = <ChevronDown size={16} aria-hidden="true" />;

function countText(search: LogSearch, t: Translate): string {
  if (search.query === "") return "";
  const total = search.matches.all.length;
  return total === 0
    ? t("log.search.noMatches")
    : t("log.search.position", { current: search.currentIndex + 1, total });
}

/** The search field with its count and steps, and the stream and level filters. */
export function LogToolbar({ search }: { readonly search: LogSearch }) {
  const t = useT();
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.shiftKey) search.previous();
      else search.next();
    } else if (event.key === "Escape" && search.query !== "") {
      event.preventDefault();
      search.setQuery("");
    }
  };
  const noMatches = search.matches.all.length === 0;
  return (
    <div className="log-tools">
      <div className="log-search" role="search">
        {SEARCH_ICON}
        <input
          type="search"
          className="log-search-input"
          placeholder={t("log.search.placeholder")}
          aria-label={t("log.search.placeholder")}
          aria-describedby={LOG_SEARCH_COUNT_ID}
          spellCheck={false}
          value={search.query}
          onChange={(event) => search.setQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <span id={LOG_SEARCH_COUNT_ID} className="log-search-count">
          {countText(search, t)}
        </span>
        <button
          type="button"
          className="icon-button"
          title={t("log.search.previous")}
          aria-label={t("log.search.previous")}
          disabled={noMatches}
          onClick={search.previous}
        >
          {PREVIOUS_ICON}
        </button>
        <button
          type="button"
          className="icon-button"
          title={t("log.search.next")}
          aria-label={t("log.search.next")}
          disabled={noMatches}
          onClick={search.next}
        >
          {NEXT_ICON}
        </button>
      </div>
      <div className="log-filters" role="group" aria-label={t("log.filter.bySource")}>
        {STREAM_CHOICES.map((choice) => (
          <button
            type="button"
            key={choice.value}
            className="log-filter"
            title={t(choice.title)}
            aria-pressed={search.filters.streams.has(choice.value)}
            onClick={() => search.toggleStream(choice.value)}
          >
            {t(choice.label)}
          </button>
        ))}
      </div>
      <div className="log-filters" role="group" aria-label={t("log.filter.byLevel")}>
        {LEVEL_CHOICES.map((choice) => (
          <button
            type="button"
            key={choice.value}
            className={`log-filter level-${choice.value}`}
            title={t(choice.title)}
            aria-pressed={search.filters.levels.has(choice.value)}
            onClick={() => search.toggleLevel(choice.value)}
          >
            {choice.label}
          </button>
        ))}
      </div>
    </div>
  );
}
