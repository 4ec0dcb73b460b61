// The panel's view of the supervised agent, the actions that move it, and the values the toolbar
// derives from it.

import type { ProviderProcessSnapshot, ProviderRuntimeSnapshot } from "../bridge";
import { t, type MessageKey } from "../i18n/messages";

export type SupervisorStatus = "idle" | "starting" | "running" | "stopping" | "stopped" | "crashed";

export type RuntimeSnapshotView = ProviderRuntimeSnapshot;

/** Status is one of SupervisorStatus; a backend snapshot replaces the view whole, extra members and all. */
export type SupervisorViewState = ProviderProcessSnapshot;

export type SupervisorViewAction =
  | { readonly type: "startRequested" }
  | { readonly type: "processStarted"; readonly pid: number }
  | { readonly type: "stopRequested" }
  | { readonly type: "processExited"; readonly exitCode: number | null }
  | { readonly type: "runtimeState"; readonly pid: number; readonly snapshot: RuntimeSnapshotView }
  | { readonly type: "processSnapshot"; readonly snapshot: SupervisorViewState }
  | { readonly type: "processFailed" };

export const INITIAL_VIEW: SupervisorViewState = { status: "idle" };

function hasPid(view: SupervisorViewState): boolean {
  return view.pid !== undefined && view.pid !== null;
}

export function supervisorReducer(
  view: SupervisorViewState,
  action: SupervisorViewAction,
): SupervisorViewState {
  switch (action.type) {
    case "startRequested":
      return { status: "starting" };
    case "processStarted":
      if (view.pid === action.pid || view.status !== "starting") return view;
      return { status: "running", pid: action.pid };
    case "stopRequested":
      return { ...view, status: "stopping" };
    case "processExited": {
      const status = view.status === "stopping" || action.exitCode === 0 ? "stopped" : "crashed";
      const { pid: _dropped, ...rest } = view;
      return { ...rest, status };
    }
    case "runtimeState": {
      if (view.pid !== action.pid) return view;
      const reported = action.snapshot.status;
      const status =
        reported === "stopped" || reported === "stopping"
          ? reported
          : view.status === "stopping"
            ? "stopping"
            : "running";
      return { ...view, status, runtime: action.snapshot };
    }
    case "processSnapshot":
      return action.snapshot;
    case "processFailed":
      return { status: "crashed" };
  }
}

const STATUS_TEXT_KEYS: Readonly<Record<string, MessageKey>> = {
  idle: "status.idle",
  starting: "status.starting",
  stopping: "status.stopping",
  stopped: "status.stopped",
  crashed: "status.crashed",
};

/** A status the page names; any other is shown as the backend reports it. */
function statusText(status: string): string {
  const key = STATUS_TEXT_KEYS[status];
  return key === undefined ? status : t(key);
}

export function isRuntimeReady(runtime: RuntimeSnapshotView | null | undefined): boolean {
  return runtime != null && runtime.status === "ready" && runtime.acceptingRequests === true;
}

export function isSupervisorReady(view: SupervisorViewState, readyFlag: boolean): boolean {
  if (view.status !== "running") return false;
  return view.runtime != null ? isRuntimeReady(view.runtime) : readyFlag;
}

export interface DerivedInputs {
  readonly view: SupervisorViewState;
  readonly ready: boolean;
  readonly activeTasks: number;
  readonly requiredMessage: string;
  readonly upgradePromptShown: boolean;
  readonly versionCheckRunning: boolean;
}

/** The derived inputs with the upgrade prompt's message, when there is one, for the start tooltip. */
export type ToolbarInputs = DerivedInputs & { readonly upgradeMessage?: string };

export interface Derived {
  readonly ready: boolean;
  readonly processing: boolean;
  readonly waiting: boolean;
  /** The start flow's own condition; the button also waits for the version gate. */
  readonly startAllowed: boolean;
  readonly startEnabled: boolean;
  readonly stopEnabled: boolean;
  readonly restartEnabled: boolean;
  readonly statusLabel: string;
}

const BUSY_STATUSES = ["running", "starting", "stopping"];

function canStart(view: SupervisorViewState, requiredMessage: string): boolean {
  return requiredMessage === "" && !hasPid(view) && !BUSY_STATUSES.includes(view.status);
}

export function derive(inputs: DerivedInputs): Derived {
  const { view } = inputs;
  const running = view.status === "running";
  const ready = isSupervisorReady(view, inputs.ready);
  const processing = running && inputs.activeTasks > 0;
  const waiting = running && ready && !processing;
  const startAllowed = canStart(view, inputs.requiredMessage);
  const startEnabled = startAllowed && !inputs.upgradePromptShown && !inputs.versionCheckRunning;
  const stopEnabled = running && !processing;
  const restartEnabled =
    !(hasPid(view) && view.status === "stopped") &&
    view.status !== "starting" &&
    view.status !== "stopping" &&
    !processing;
  const statusLabel = processing
    ? t("status.processing")
    : waiting
      ? t("status.waiting")
      : running
        ? t("status.connecting")
        : statusText(view.status);
  return { ready, processing, waiting, startAllowed, startEnabled, stopEnabled, restartEnabled, statusLabel };
}

export interface ToolbarTexts {
  readonly startText: string;
  readonly startTooltip: string;
  readonly stopTooltip: string;
  readonly restartTooltip: string;
}

export function toolbarTexts(inputs: ToolbarInputs, derived: Derived): ToolbarTexts {
  const { view } = inputs;
  let startText: string;
  if (inputs.versionCheckRunning) startText = t("toolbar.checkingVersion");
  else if (derived.processing) startText = t("status.processing");
  else if (derived.waiting) startText = t("status.waiting");
  else if (view.status === "starting") startText = t("status.starting");
  else if (view.status === "stopping") startText = t("status.stopping");
  else if (view.status === "running") startText = t("status.connecting");
  else startText = t("toolbar.start");

  let startTooltip: string;
  if (inputs.upgradeMessage !== undefined) startTooltip = inputs.upgradeMessage;
  else if (inputs.versionCheckRunning) startTooltip = t("toolbar.checkingVersionTitle");
  else if (inputs.requiredMessage !== "") startTooltip = inputs.requiredMessage;
  else if (hasPid(view))
    startTooltip = t("toolbar.statusTitle", { status: derived.statusLabel, pid: String(view.pid) });
  else startTooltip = t("toolbar.start");

  return {
    startText,
    startTooltip,
    stopTooltip: derived.processing ? t("toolbar.stopWhileServing") : t("toolbar.stop"),
    restartTooltip: derived.processing ? t("toolbar.restartWhileServing") : t("toolbar.restart"),
  };
}
