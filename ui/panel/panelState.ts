// What the control panel draws apart from the log, in one record, and the reducer that moves it.
// Process events arrive in bursts; `events` applies a whole burst in one step, and a burst of plain
// lines leaves the record as it was, so it renders the log alone (the lines go to the log's store).
import type { ProviderProcessEvent } from "../bridge";
import { BUILTIN_CATALOG, type CatalogEntry } from "../models/catalog";
import type { LogStream, NewLogLine } from "../log/entries";
import { type LineEffect, applyLineEffect, interpretLogLine } from "../log/interpret";
import {
  INITIAL_VIEW,
  type SupervisorViewAction,
  type SupervisorViewState,
  type ToolbarInputs,
  isRuntimeReady,
  supervisorReducer,
} from "../toolbar/toolbarMachine";

export interface UpgradePrompt {
  readonly message: string;
  readonly downloadUrl: string;
  /** Raised by the agent's own log line rather than by the version gate. */
  readonly fromAgent: boolean;
}

export interface ReceivedEvent {
  readonly event: ProviderProcessEvent;
  /** Receipt time in ms since the epoch. */
  readonly at: number;
  /** A log line's reading, when it was already worked out on arrival. */
  readonly effect?: LineEffect;
}

/** Queues an event with its receipt time; log lines are read right away, spreading that work over the tasks that deliver them. */
export function receiveEvent(event: ProviderProcessEvent, at: number = Date.now()): ReceivedEvent {
  return event.type === "log" && typeof event.line === "string"
    ? { event, at, effect: interpretLogLine(event.line) }
    : { event, at };
}

export interface PanelState {
  readonly view: SupervisorViewState;
  readonly banner: string;
  readonly ready: boolean;
  readonly activeTasks: number;
  readonly upgrade: UpgradePrompt | undefined;
  readonly versionCheckRunning: boolean;
  readonly catalog: readonly CatalogEntry[];
  /** Counts the agent's ends without a stop request (an "exited" event that made the view "crashed"). */
  readonly crashes: number;
  /**
   * An agent process may still run: from its start until its "exited" event, or as the last snapshot
   * says. Unlike the view, a failure raised by a log line does not end it.
   */
  readonly agentRunning: boolean;
  /** The run and error last put into the banner from the agent's reports, so a report repeats none. */
  readonly shownRunError: string;
}

export const INITIAL_PANEL_STATE: PanelState = {
  view: INITIAL_VIEW,
  banner: "",
  ready: false,
  activeTasks: 0,
  upgrade: undefined,
  versionCheckRunning: false,
  catalog: BUILTIN_CATALOG,
  crashes: 0,
  agentRunning: false,
  shownRunError: "",
};

/** What the toolbar's values are derived from: the panel state and the profile's required-field message. */
export function toolbarInputs(state: PanelState, requiredMessage: string): ToolbarInputs {
  const inputs = {
    view: state.view,
    ready: state.ready,
    activeTasks: state.activeTasks,
    requiredMessage,
    upgradePromptShown: state.upgrade !== undefined,
    versionCheckRunning: state.versionCheckRunning,
  };
  return state.upgrade === undefined ? inputs : { ...inputs, upgradeMessage: state.upgrade.message };
}

export type PanelAction =
  | { readonly type: "view"; readonly action: SupervisorViewAction }
  | { readonly type: "events"; readonly events: readonly ReceivedEvent[]; readonly downloadUrl: string }
  | { readonly type: "snapshot"; readonly snapshot: SupervisorViewState }
  | { readonly type: "banner"; readonly text: string }
  /** Clears the ready flag and the task count, optionally the banner too. */
  | { readonly type: "resetProgress"; readonly clearBanner?: boolean }
  | { readonly type: "versionCheck"; readonly running: boolean }
  | { readonly type: "upgrade"; readonly prompt: UpgradePrompt }
  | { readonly type: "clearUpgrade" }
  | { readonly type: "catalog"; readonly catalog: readonly CatalogEntry[] };

const STREAMS: readonly string[] = ["stdout", "stderr", "system"];

/** Statuses of a backend snapshot while its agent process runs. */
const LIVE_STATUSES: readonly string[] = ["running", "stopping"];

/**
 * The agent's reported error goes into the banner once per run and error text, and only from the run
 * that is current: a later report or poll repeating it must not cover newer messages.
 */
function runErrorToShow(
  pid: number | null | undefined,
  lastError: unknown,
  shown: string,
): string | undefined {
  if (typeof lastError !== "string" || lastError === "") return undefined;
  const key = `${String(pid)}\n${lastError}`;
  return key === shown ? undefined : key;
}

function toStream(stream: string): LogStream {
  return (STREAMS.includes(stream) ? stream : "stdout") as LogStream;
}

/** The log lines of a burst, in order, as the log's store takes them. */
export function logLinesOf(events: readonly ReceivedEvent[]): NewLogLine[] {
  const lines: NewLogLine[] = [];
  for (const { event, at } of events) {
    if (event.type !== "log") continue;
    const line = typeof event.line === "string" ? event.line : String(event.line);
    lines.push({ stream: toStream(event.stream), line, time: at });
  }
  return lines;
}

function applyEvents(start: PanelState, events: readonly ReceivedEvent[], downloadUrl: string): PanelState {
  // Work on mutable locals and build a new record at the end only if something changed.
  let { view, banner, ready, activeTasks, upgrade, crashes, agentRunning, shownRunError } = start;
  for (const { event, effect: known } of events) {
    switch (event.type) {
      case "runtimeState": {
        view = supervisorReducer(view, { type: "runtimeState", pid: event.pid, snapshot: event.snapshot });
        if (!isRuntimeReady(event.snapshot)) {
          ready = false;
          activeTasks = 0;
        }
        // Reports of another process than the view's are not the current run's.
        const shown =
          view.pid === event.pid
            ? runErrorToShow(event.pid, event.snapshot.lastError, shownRunError)
            : undefined;
        if (shown !== undefined) {
          banner = event.snapshot.lastError as string;
          shownRunError = shown;
        }
        break;
      }
      case "started":
        view = supervisorReducer(view, { type: "processStarted", pid: event.pid });
        ready = false;
        activeTasks = 0;
        agentRunning = true;
        break;
      case "exited": {
        const before = view.status;
        view = supervisorReducer(view, { type: "processExited", exitCode: event.exitCode ?? null });
        if (view.status === "crashed" && before !== "crashed") crashes += 1;
        ready = false;
        activeTasks = 0;
        agentRunning = false;
        break;
      }
      case "log": {
        const line = typeof event.line === "string" ? event.line : String(event.line);
        const effect = known ?? interpretLogLine(line);
        if (effect.kind === "contextCapacity") {
          banner = effect.message;
          ready = false;
        } else if (effect.kind === "versionTooOld") {
          upgrade = { message: effect.message, downloadUrl, fromAgent: true };
          banner = effect.message;
          ready = false;
          activeTasks = 0;
          view = supervisorReducer(view, { type: "processFailed" });
        } else {
          const moved = applyLineEffect({ ready, activeTasks }, effect);
          ready = moved.ready;
          activeTasks = moved.activeTasks;
        }
        break;
      }
    }
  }
  const unchanged =
    view === start.view &&
    banner === start.banner &&
    ready === start.ready &&
    activeTasks === start.activeTasks &&
    upgrade === start.upgrade &&
    crashes === start.crashes &&
    agentRunning === start.agentRunning &&
    shownRunError === start.shownRunError;
  return unchanged
    ? start
    : { ...start, view, banner, ready, activeTasks, upgrade, crashes, agentRunning, shownRunError };
}

export function panelReducer(state: PanelState, action: PanelAction): PanelState {
  switch (action.type) {
    case "view": {
      const view = supervisorReducer(state.view, action.action);
      if (action.action.type === "processStarted") return { ...state, view, agentRunning: true };
      if (action.action.type === "startRequested") return { ...state, view, shownRunError: "" };
      return { ...state, view };
    }
    case "events":
      return applyEvents(state, action.events, action.downloadUrl);
    case "snapshot": {
      const snapshot = action.snapshot;
      const runtime = snapshot.runtime;
      const live = LIVE_STATUSES.includes(snapshot.status);
      let next: PanelState = {
        ...state,
        view: supervisorReducer(state.view, { type: "processSnapshot", snapshot }),
        agentRunning: live,
      };
      if (snapshot.status !== "running" || (runtime != null && !isRuntimeReady(runtime))) {
        next = { ...next, ready: false, activeTasks: 0 };
      }
      // A run that has ended keeps its last report in the snapshot; its error is no longer news.
      const shown = live ? runErrorToShow(snapshot.pid, runtime?.lastError, state.shownRunError) : undefined;
      if (shown !== undefined) next = { ...next, banner: runtime?.lastError as string, shownRunError: shown };
      return next;
    }
    case "banner":
      return state.banner === action.text ? state : { ...state, banner: action.text };
    case "resetProgress":
      return { ...state, ready: false, activeTasks: 0, banner: action.clearBanner ? "" : state.banner };
    case "versionCheck":
      return { ...state, versionCheckRunning: action.running };
    case "upgrade":
      // The version gate's verdict; a too old version reported by the agent arrives as a log line.
      return {
        ...state,
        upgrade: action.prompt,
        banner: action.prompt.message,
        ready: false,
        activeTasks: 0,
      };
    case "clearUpgrade":
      return state.upgrade === undefined ? state : { ...state, upgrade: undefined };
    case "catalog":
      return { ...state, catalog: action.catalog };
  }
}
