// Reads the agent's log lines for the few markers the interface acts on. The patterns are the
// whole contract with the agent's output; anything else is just shown.
import { t } from "../i18n/messages";

// The patterns read the agent's own output, which is never translated; only the messages the page shows
// for what they find are in the page's language.
export const contextCapacityMessage = () => t("agent.contextCapacity");

export function versionTooOldMessage(version?: string | null): string {
  return version ? t("version.tooOldFor", { version }) : t("version.tooOld");
}

const REQUIRED_VERSION_PATTERNS: readonly RegExp[] = [
  /upgrade to\s+v?(\d+\.\d+\.\d+)/i,
  /min_provider_version["']?\s*[:=]\s*["']?v?(\d+\.\d+\.\d+)/i,
  /minimum provider version(?: is)?\s+v?(\d+\.\d+\.\d+)/i,
];

export function extractRequiredVersion(line: string): string | undefined {
  for (const pattern of REQUIRED_VERSION_PATTERNS) {
    const match = pattern.exec(line);
    if (match?.[1] !== undefined) return match[1];
  }
  return undefined;
}

export function extractJsonCount(line: string, member: string): number | undefined {
  const open = line.indexOf("{");
  const close = line.lastIndexOf("}");
  if (open < 0 || close <= open) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(line.slice(open, close + 1));
  } catch {
    return undefined;
  }
  if (typeof parsed !== "object" || parsed === null) return undefined;
  const value = (parsed as Record<string, unknown>)[member];
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

const CONTEXT_CAPACITY = /\bCONTEXT_CAPACITY_UNVERIFIED\b/;
const VERSION_TOO_OLD = "PROVIDER_VERSION_TOO_OLD";
const LIFECYCLE = /\bagent\.lifecycle\.transition\b/i;

// Grouped by a keyword every pattern of the group contains, so a line is tested only against the
// groups whose keyword it holds (the agent prints many lines that match nothing).
const AGENT_DISCONNECT_PATTERNS: readonly RegExp[] = [
  /\bagent\.stop\.(start|completed)\b/i,
  /\bagent\.capability_check\.failed\b/i,
  /AGENT_DISCONNECTED/i,
];
const RELAY_DISCONNECT_PATTERNS: readonly RegExp[] = [
  /\brelay\.disconnect\b/i,
  /relay_connection_lost/i,
  /relay\.connection\.state\b.*["']to["']?\s*:\s*["']reconnecting["']/i,
  /relay\.reconnect\.scheduled/i,
  /relay\.keepalive\.timeout/i,
  /relay\.socket\.closed/i,
  /relay\.connect\.failed/i,
  /relay websocket error/i,
  /relay disconnected/i,
];
// One alternation per group scans the line once instead of once per pattern.
const anyOf = (patterns: readonly RegExp[]) =>
  new RegExp(patterns.map((p) => `(?:${p.source})`).join("|"), "i");
const AGENT_DISCONNECT = anyOf(AGENT_DISCONNECT_PATTERNS);
const RELAY_DISCONNECT = anyOf(RELAY_DISCONNECT_PATTERNS);
const OFFLINE = /\bstatus['"]?\s*:\s*['"]?offline\b/i;
const LIFECYCLE_TO_DOWN = /["']to["']?\s*:\s*["'](?:degraded|stopping|stopped)["']/i;

const READY_PATTERNS = anyOf([/\bagent status:\s*ready\b/i, /\bagent\.start\.ready\b/i]);
const LIFECYCLE_TO_READY = /["']to["']?\s*:\s*["']ready["']/i;

const TASK_ACCEPTED = /\btask\.accepted\b/i;
const LEASE_STARTED = /\[lease:[^\]]+\]\s+request started\b/i;
const TASK_SETTLED = /\btask\.settled\b/i;
const LEASE_SETTLED = /\[lease:[^\]]+\]\s+state -> .*\(request settled:/i;

export type LineEffect =
  | { readonly kind: "contextCapacity"; readonly message: string }
  | { readonly kind: "versionTooOld"; readonly message: string; readonly requiredVersion?: string }
  | { readonly kind: "disconnected" }
  | {
      readonly kind: "progress";
      readonly ready: boolean;
      /** Task change, if any: "started"/"settled" with the reported count when the line had one. */
      readonly task?: { readonly change: "started" | "settled"; readonly reported?: number };
    };

const NOTHING: LineEffect = { kind: "progress", ready: false };
const READY: LineEffect = { kind: "progress", ready: true };
const DISCONNECTED: LineEffect = { kind: "disconnected" };

export function interpretLogLine(line: string): LineEffect {
  if (line.includes("CONTEXT_CAPACITY_UNVERIFIED") && CONTEXT_CAPACITY.test(line)) {
    return { kind: "contextCapacity", message: contextCapacityMessage() };
  }
  if (line.includes(VERSION_TOO_OLD)) {
    const requiredVersion = extractRequiredVersion(line);
    return requiredVersion === undefined
      ? { kind: "versionTooOld", message: versionTooOldMessage() }
      : { kind: "versionTooOld", message: versionTooOldMessage(requiredVersion), requiredVersion };
  }
  // The case-insensitive patterns only match ASCII letters case-insensitively, so a keyword missing
  // from the lower-cased line rules its whole group out.
  const lower = line.toLowerCase();
  const hasAgent = lower.includes("agent");
  const lifecycle = hasAgent && LIFECYCLE.test(line);
  if (
    (hasAgent && AGENT_DISCONNECT.test(line)) ||
    (lower.includes("relay") && RELAY_DISCONNECT.test(line)) ||
    (lower.includes("offline") && OFFLINE.test(line)) ||
    (lifecycle && LIFECYCLE_TO_DOWN.test(line))
  ) {
    return DISCONNECTED;
  }
  const ready =
    lower.includes("ready") && (READY_PATTERNS.test(line) || (lifecycle && LIFECYCLE_TO_READY.test(line)));
  const hasTask = lower.includes("task.");
  const hasLease = lower.includes("[lease:");
  let task: { change: "started" | "settled"; reported?: number } | undefined;
  if (hasTask && TASK_ACCEPTED.test(line)) task = withCount("started", extractJsonCount(line, "activeCount"));
  else if (hasLease && LEASE_STARTED.test(line)) task = { change: "started" };
  else if (hasTask && TASK_SETTLED.test(line))
    task = withCount("settled", extractJsonCount(line, "remainingActive"));
  else if (hasLease && LEASE_SETTLED.test(line)) task = { change: "settled" };
  if (task === undefined) return ready ? READY : NOTHING;
  return { kind: "progress", ready, task };
}

function withCount(change: "started" | "settled", reported: number | undefined) {
  return reported === undefined ? { change } : { change, reported };
}

/** The part of the panel's state that log lines move. */
export interface LineState {
  readonly ready: boolean;
  readonly activeTasks: number;
}

/** Applies a progress or disconnect effect to the ready flag and task count. */
export function applyLineEffect(state: LineState, effect: LineEffect): LineState {
  switch (effect.kind) {
    case "contextCapacity":
      return state.ready ? { ...state, ready: false } : state;
    case "versionTooOld":
    case "disconnected":
      return state.ready || state.activeTasks !== 0 ? { ready: false, activeTasks: 0 } : state;
    case "progress": {
      let { ready, activeTasks } = state;
      if (effect.ready) ready = true;
      if (effect.task?.change === "started") {
        activeTasks = Math.max(1, effect.task.reported ?? activeTasks + 1);
      } else if (effect.task?.change === "settled") {
        activeTasks = Math.max(0, effect.task.reported ?? activeTasks - 1);
      }
      return ready === state.ready && activeTasks === state.activeTasks ? state : { ready, activeTasks };
    }
  }
}
