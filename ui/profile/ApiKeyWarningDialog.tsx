import { CircleCheck } from "lucide-react";
import { BlockingDialog } from "../components/BlockingDialog";
import { useT } from "../i18n/LanguageProvider";

export interface ApiKeyWarningDialogProps {
  message: string;
  onClose: () => void;
}

/** Blocks the page until the user acknowledges that the pasted provider key looks wrong. */
export function ApiKeyWarningDialog({ message, onClose }: ApiKeyWarningDialogProps) {
  const t = useT();
  return (
    <BlockingDialog
      className="provider-api-key-warning-dialog"
      titleId="provider-api-key-warning-title"
      messageId="provider-api-key-warning-message"
      kicker={t("keyWarning.kicker")}
      title={t("keyWarning.title")}
      message={message}
      actions={[
        {
          text: t("keyWarning.acknowledge"),
          title: t("dialog.closeTitle"),
          icon: CircleCheck,
          onAction: onClose,
        },
      ]}
      focusAction
      onEscape={onClose}
      fallbackFocus={() => document.getElementById("provider-api-key")}
    />
  );
}
