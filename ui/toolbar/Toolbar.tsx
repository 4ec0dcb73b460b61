// The panel's title and its four buttons: start, stop, restart-and-apply and, once a stop request has
// had no effect for a while, a forced stop. What they show comes from the toolbar's state machine.
import { OctagonX, Play, RefreshCw, Square, Upload } from "lucide-react";
import { useT } from "../i18n/LanguageProvider";
import type { Derived, ToolbarTexts } from "./toolbarMachine";

// The toolbar renders again whenever a task starts or settles; React skips an element it has already seen.
const START_ICON = <Play size={16} aria-hidden="true" />;
const STOP_ICON = <Square size={16} aria-hidden="true" />;
const RESTART_ICON = <RefreshCw size={16} aria-hidden="true" />;
const FORCE_STOP_ICON = <OctagonX size={16} aria-hidden="true" />;

export interface ToolbarProps {
  readonly derived: Derived;
  readonly texts: ToolbarTexts;
  readonly onStart: () => void;
  readonly onStop: () => void;
  readonly onRestart: () => void;
  /** Shown only when defined. */
  readonly forceStop?: { readonly pending: boolean; readonly onForceStop: () => void } | undefined;
}

export function Toolbar({ derived, texts, onStart, onStop, onRestart, forceStop }: ToolbarProps) {
  const t = useT();
  const showUpload = derived.processing || derived.waiting;
  return (
    <header className="toolbar">
      <h1 className="toolbar-title">{t("toolbar.title")}</h1>
      <div className="toolbar-actions">
        <button
          type="button"
          className={showUpload ? "button-primary is-inferring" : "button-primary"}
          title={texts.startTooltip}
          disabled={!derived.startEnabled}
          onClick={onStart}
        >
          {showUpload ? (
            <Upload
              size={16}
              aria-hidden="true"
              className={derived.processing ? "supply-upload-icon" : undefined}
            />
          ) : (
            START_ICON
          )}
          {texts.startText}
        </button>
        <button
          type="button"
          className="button-danger"
          title={texts.stopTooltip}
          disabled={!derived.stopEnabled}
          onClick={onStop}
        >
          {STOP_ICON}
          {t("toolbar.stop")}
        </button>
        <button
          type="button"
          title={texts.restartTooltip}
          disabled={!derived.restartEnabled}
          onClick={onRestart}
        >
          {RESTART_ICON}
          {t("toolbar.restart")}
        </button>
        {forceStop !== undefined && (
          <button
            type="button"
            className="button-danger"
            title={t("toolbar.forceStopTitle")}
            disabled={forceStop.pending}
            onClick={forceStop.onForceStop}
          >
            {FORCE_STOP_ICON}
            {t("common.forceStop")}
          </button>
        )}
      </div>
    </header>
  );
}
