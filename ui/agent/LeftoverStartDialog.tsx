import { Play, X } from "lucide-react";
import type { ProviderLeftoverAgent } from "../bridge";
import { BlockingDialog } from "../components/BlockingDialog";
import { useT } from "../i18n/LanguageProvider";

export interface LeftoverStartDialogProps {
  readonly agent: ProviderLeftoverAgent;
  readonly onStart: () => void;
  readonly onCancel: () => void;
}

/** Asks before a start while a node an earlier window started still runs with, likely, the same key. */
export function LeftoverStartDialog({ agent, onStart, onCancel }: LeftoverStartDialogProps) {
  const t = useT();
  return (
    <BlockingDialog
      className="leftover-start-dialog"
      titleId="leftover-start-title"
      messageId="leftover-start-message"
      kicker={t("leftoverStart.kicker")}
      title={t("leftoverStart.title")}
      message={t("leftoverStart.message", { pid: String(agent.pid) })}
      actions={[
        {
          text: t("leftoverStart.start"),
          title: t("leftoverStart.startTitle"),
          icon: Play,
          onAction: onStart,
        },
        { text: t("common.cancel"), title: t("common.cancel"), icon: X, onAction: onCancel, kind: "plain" },
      ]}
      onEscape={onCancel}
    />
  );
}
