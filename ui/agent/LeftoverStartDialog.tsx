import { Play, X } from "lucide-react";
import type { ProviderLeftoverAgent } from "../bridge";
import { BlockingDialog } from "../components/BlockingDialog";

export interface LeftoverStartDialogProps {
  readonly agent: ProviderLeftoverAgent;
  readonly onStart: () => void;
  readonly onCancel: () => void;
}

/** Asks before a start while a node an earlier window started still runs with, likely, the same key. */
export function LeftoverStartDialog({ agent, onStart, onCancel }: LeftoverStartDialogProps) {
  return (
    <BlockingDialog
      className="leftover-start-dialog"
      titleId="leftover-start-title"
      messageId="leftover-start-message"
      kicker="节点仍在运行"
      title="仍要再启动一个节点？"
      message={`之前窗口启动的供应节点（PID ${String(agent.pid)}）仍在运行。同一个 API 密钥的两个节点会互相争抢订单。`}
      actions={[
        { text: "仍然启动", title: "再启动一个节点", icon: Play, onAction: onStart },
        { text: "取消", title: "取消", icon: X, onAction: onCancel, kind: "plain" },
      ]}
      onEscape={onCancel}
    />
  );
}
