import { OctagonX, Square } from "lucide-react";
import type { ProviderLeftoverAgent } from "../bridge";
import type { LeftoverAgentState } from "./useLeftoverAgent";

/** The local date and time of an RFC 3339 text, "2025-06-01 14:03:22"; the text itself if unreadable. */
export function localDateTime(text: string): string {
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return text;
  const two = (n: number) => String(n).padStart(2, "0");
  return (
    `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ` +
    `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`
  );
}

export function leftoverText(agent: ProviderLeftoverAgent): string {
  return `之前窗口启动的供应节点仍在运行（PID ${String(agent.pid)}，自 ${localDateTime(agent.startedAt)} 起）。`;
}

/** Shown while an agent that an earlier window started still runs. */
export function LeftoverNotice({ leftover }: { readonly leftover: LeftoverAgentState }) {
  const { agent } = leftover;
  if (agent === null) return null;
  return (
    <div className="leftover-notice" role="status">
      <p>{leftoverText(agent)}</p>
      <div className="leftover-notice-actions">
        <button
          type="button"
          className="button-danger"
          title="请该节点自行停止"
          disabled={leftover.stopRequested || leftover.forcing}
          onClick={() => void leftover.stop()}
        >
          <Square size={16} aria-hidden="true" />
          {leftover.stopRequested ? "停止中" : "停止该节点"}
        </button>
        {leftover.offerForceStop && (
          <button
            type="button"
            className="button-danger"
            title="停止请求 15 秒内未生效，强制结束该节点的进程"
            disabled={leftover.forcing}
            onClick={() => void leftover.forceStop()}
          >
            <OctagonX size={16} aria-hidden="true" />
            强制停止
          </button>
        )}
      </div>
    </div>
  );
}
