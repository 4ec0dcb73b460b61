import { Square } from "lucide-react";
import type { ForeignNode } from "../bridge";
import { useT } from "../i18n/LanguageProvider";
import { t } from "../i18n/messages";
import { localDateTime } from "./LeftoverNotice";
import { type ForeignNodeState, ownerText } from "./useForeignNode";

/** What the node does, whose it is, its latest report and its restarts, in the page's language. */
export function foreignNodeText(node: ForeignNode): string {
  const owner = ownerText(node);
  const parts: string[] = [];
  if (node.status === "running" && node.pid !== null) {
    parts.push(
      t("foreignNode.running", {
        owner,
        pid: String(node.pid),
        startedAt: node.startedAt === null ? "" : localDateTime(node.startedAt),
      }),
    );
  } else if (node.status === "stopping") {
    parts.push(t("foreignNode.stoppingState", { owner }));
  } else if (node.status === "restarting") {
    parts.push(t("foreignNode.restarting", { owner }));
  } else {
    parts.push(t("foreignNode.starting", { owner }));
  }
  if (node.runtimeState !== null) parts.push(t("foreignNode.reports", { state: node.runtimeState }));
  if (node.restarts > 0) parts.push(t("foreignNode.restarts", { count: node.restarts }));
  return parts.join(" ");
}

/** Shown while a node that is not this window's runs, in place of the offer to start one. */
export function ForeignNodeNotice({ foreign }: { readonly foreign: ForeignNodeState }) {
  const t = useT();
  const { node } = foreign;
  if (node === null) return null;
  return (
    <div className="leftover-notice foreign-node-notice" role="status">
      <p>{foreignNodeText(node)}</p>
      <div className="leftover-notice-actions">
        <button
          type="button"
          className="button-danger"
          title={t("foreignNode.stopTitle")}
          disabled={foreign.stopAsked || node.status === "stopping"}
          onClick={() => void foreign.stop()}
        >
          <Square size={16} aria-hidden="true" />
          {foreign.stopAsked || node.status === "stopping"
            ? t("foreignNode.stopping")
            : t("foreignNode.stop")}
        </button>
      </div>
    </div>
  );
}
