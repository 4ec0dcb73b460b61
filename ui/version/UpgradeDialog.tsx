import { ExternalLink, Square, X } from "lucide-react";
import { DOWNLOAD_PAGE_URL, type ProviderBridge } from "../bridge";
import { BlockingDialog, type DialogAction } from "../components/BlockingDialog";
import { useT } from "../i18n/LanguageProvider";
import type { UpgradePrompt } from "../panel/panelState";

export interface UpgradeDialogProps {
  readonly prompt: UpgradePrompt;
  readonly bridge: ProviderBridge;
  /** An agent may still run: the dialog then offers to stop it, since it covers the toolbar. */
  readonly agentRunning: boolean;
  readonly stopRequested: boolean;
  readonly onStop: () => void;
  /** Given once the dialog may be closed (the agent reported the old version and has ended). */
  readonly onClose?: () => void;
}

/**
 * Covers the page while this version is refused. The version gate's verdict cannot be dismissed; one
 * reported by the agent can, once the agent has ended. The backend opens only the built-in download
 * page, so any other address is opened by the page itself.
 */
export function UpgradeDialog({
  prompt,
  bridge,
  agentRunning,
  stopRequested,
  onStop,
  onClose,
}: UpgradeDialogProps) {
  const t = useT();
  const openDownload = async () => {
    const target = prompt.downloadUrl === "" ? DOWNLOAD_PAGE_URL : prompt.downloadUrl;
    try {
      await bridge.openExternalUrl(target);
    } catch {
      window.open(target, "_blank", "noopener,noreferrer");
    }
  };
  const actions: DialogAction[] = [
    {
      text: t("upgrade.openDownload"),
      title: t("upgrade.openDownload"),
      icon: ExternalLink,
      onAction: () => void openDownload(),
    },
  ];
  if (agentRunning) {
    actions.push({
      text: stopRequested ? t("upgrade.stopping") : t("upgrade.stop"),
      title: t("upgrade.stopTitle"),
      icon: Square,
      kind: "danger",
      disabled: stopRequested,
      onAction: onStop,
    });
  }
  if (onClose !== undefined)
    actions.push({
      text: t("upgrade.close"),
      title: t("dialog.closeTitle"),
      icon: X,
      onAction: onClose,
      kind: "plain",
    });
  return (
    <BlockingDialog
      titleId="version-upgrade-title"
      messageId="version-upgrade-message"
      kicker={t("upgrade.kicker")}
      title={t("upgrade.title")}
      message={prompt.message}
      actions={actions}
      onEscape={onClose}
    />
  );
}
