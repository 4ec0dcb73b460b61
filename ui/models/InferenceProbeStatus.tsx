import { CircleAlert, CircleCheck, CircleX, LoaderCircle } from "lucide-react";
import { t } from "../i18n/messages";
import type { ProbeVerdict } from "./useInferenceProbe";

export const PROBE_STATUS_ID = "provider-inference-probe";

interface Shown {
  readonly tone: "ok" | "warn" | "error" | "checking";
  readonly text: string;
}

export function probeText(verdict: ProbeVerdict): Shown | undefined {
  if (verdict.kind === "none") return undefined;
  if (verdict.kind === "checking") return { tone: "checking", text: t("models.probe.checking") };
  const { reachable, modelLoaded, error } = verdict.result;
  const reason = error === null || error === "" ? undefined : error;
  if (!reachable) {
    const text =
      reason === undefined ? t("models.probe.unreachable") : t("models.probe.unreachableBecause", { reason });
    return { tone: "error", text };
  }
  if (modelLoaded === true) return { tone: "ok", text: t("models.probe.loaded") };
  if (modelLoaded === false) {
    const text =
      reason === undefined ? t("models.probe.notLoaded") : t("models.probe.notLoadedBecause", { reason });
    return { tone: "warn", text };
  }
  const text =
    reason === undefined ? t("models.probe.reachable") : t("models.probe.reachableBecause", { reason });
  return { tone: error === null ? "ok" : "warn", text };
}

const ICONS = { ok: CircleCheck, warn: CircleAlert, error: CircleX, checking: LoaderCircle } as const;

/** The inference server's verdict under the service URL. It informs; it never blocks 启动. */
export function InferenceProbeStatus({ verdict }: { readonly verdict: ProbeVerdict }) {
  const shown = probeText(verdict);
  if (shown === undefined) return null;
  const Icon = ICONS[shown.tone];
  return (
    <p id={PROBE_STATUS_ID} className={`inference-probe is-${shown.tone}`} role="status">
      <Icon size={14} aria-hidden="true" />
      <span>{shown.text}</span>
    </p>
  );
}
