import { ChevronDown, Settings } from "lucide-react";
import { useT } from "../i18n/LanguageProvider";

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
        <Settings size={18} aria-hidden="true" />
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
        <ChevronDown size={16} aria-hidden="true" />
        {t("config.expand")}
      </button>
    </section>
  );
}
