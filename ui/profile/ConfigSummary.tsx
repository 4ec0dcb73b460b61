import { ChevronDown, Settings } from "lucide-react";
import { useT } from "../i18n/LanguageProvider";

// The panel renders again whenever a task starts or settles; React skips an element it has already seen.
const TITLE_ICON = <Settings size={18} aria-hidden="true" />;
const EXPAND_ICON = <ChevronDown size={16} aria-hidden="true" />;

export interface ConfigSummaryProps {
  readonly model: string;
  readonly framework: string;
  readonly url: string;
  readonly onExpand: () => void;
}

/** The configuration folded to one line while a node runs: what it serves, through what, and where. */
export function ConfigSummary({ model, framework, url, onExpand }: ConfigSummaryProps) {
  const t = useT();
  const none = t("config.summary.none");
  return (
    <section className="panel config-panel config-summary" aria-labelledby="provider-config-title">
      <h2 id="provider-config-title">
        {TITLE_ICON}
        {t("config.title")}
      </h2>
      <p className="config-summary-text">
        <span>
          <span className="config-summary-label">{t("models.model")}</span> {model || none}
        </span>
        <span>
          <span className="config-summary-label">{t("models.framework")}</span> {framework}
        </span>
        <span>
          <span className="config-summary-label">{t("config.summary.url")}</span> {url || none}
        </span>
      </p>
      <button type="button" aria-expanded={false} title={t("config.expandTitle")} onClick={onExpand}>
        {EXPAND_ICON}
        {t("config.expand")}
      </button>
    </section>
  );
}
