import { OctagonX, Square } from "lucide-react";
import type { ProviderLeftoverAgent } from "../bridge";
import { useT } from "../i18n/LanguageProvider";
import { formatDateTime } from "../i18n/format";
import type { Language } from "../i18n/language";
import { activeLanguage, t } from "../i18n/messages";
import type { LeftoverAgentState } from "./useLeftoverAgent";

/** The local date and time of an RFC 3339 text in the page's language; the text itself if unreadable. */
export function localDateTime(text: string, language: Language = activeLanguage()): string {
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : formatDateTime(at, language);
}

export function leftoverText(agent: ProviderLeftoverAgent): string {
  return t("leftover.notice", { pid: String(agent.pid), startedAt: localDateTime(agent.startedAt) });
}

/** Shown while an agent that an earlier window started still runs. */
export function LeftoverNotice({ leftover }: { readonly leftover: LeftoverAgentState }) {
  const t = useT();
  const { agent } = leftover;
  if (agent === null) return null;
  return (
    <div className="leftover-notice" role="status">
      <p>{leftoverText(agent)}</p>
      <div className="leftover-notice-actions">
        <button
          type="button"
          className="button-danger"
          title={t("leftover.stopTitle")}
          disabled={leftover.stopRequested || leftover.forcing}
          onClick={() => void leftover.stop()}
        >
          <Square size={16} aria-hidden="true" />
          {leftover.stopRequested ? t("leftover.stopping") : t("leftover.stop")}
        </button>
        {leftover.offerForceStop && (
          <button
            type="button"
            className="button-danger"
            title={t("leftover.forceStopTitle")}
            disabled={leftover.forcing}
            onClick={() => void leftover.forceStop()}
          >
            <OctagonX size={16} aria-hidden="true" />
            {t("common.forceStop")}
          </button>
        )}
      </div>
    </div>
  );
}
