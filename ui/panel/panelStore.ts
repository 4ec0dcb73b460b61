// The panel's state and its log, as stores outside React. Process events are queued as they arrive and
// applied as one update, so a burst of thousands of lines costs one render of the log; the panel renders
// only when a line changes what it draws. Every other change first applies the queued events, so
// changes keep their order of arrival.
import { useState, useSyncExternalStore } from "react";
import { DOWNLOAD_PAGE_URL } from "../bridge";
import { LogStore } from "../log/logStore";
import {
  INITIAL_PANEL_STATE,
  type PanelAction,
  type PanelState,
  type ReceivedEvent,
  logLinesOf,
  panelReducer,
} from "./panelState";

/** A change of the log made by the panel's flows rather than by the agent's output. */
export type LogAction =
  | { readonly type: "system"; readonly line: string; readonly at?: number }
  | { readonly type: "clearLog" }
  | { readonly type: "prune"; readonly now: number };

export type PanelDispatch = (action: PanelAction | LogAction) => void;

export class PanelStore {
  readonly log = new LogStore();
  private state: PanelState = INITIAL_PANEL_STATE;
  private pending: ReceivedEvent[] = [];
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The current state, including changes not rendered yet. */
  readonly getState = (): PanelState => this.state;

  /** Queues a process event until the next flush or action. */
  readonly queueEvent = (event: ReceivedEvent): void => {
    this.pending.push(event);
  };

  /** Applies the queued events as one update of the log and, if they change it, of the panel. */
  readonly flushEvents = (): void => {
    const events = this.pending;
    if (events.length === 0) return;
    this.pending = [];
    this.log.append(logLinesOf(events));
    this.apply({ type: "events", events, downloadUrl: DOWNLOAD_PAGE_URL });
  };

  /** Applies the queued events, then the action. */
  readonly dispatch: PanelDispatch = (action) => {
    this.flushEvents();
    switch (action.type) {
      case "system":
        this.log.append([{ stream: "system", line: action.line, time: action.at ?? Date.now() }]);
        return;
      case "clearLog":
        this.log.clear();
        return;
      case "prune":
        this.log.prune(new Date(action.now));
        return;
      default:
        this.apply(action);
    }
  };

  private apply(action: PanelAction): void {
    const next = panelReducer(this.state, action);
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The panel's store, made once per panel, and its state as of this render. */
export function usePanelStore(): { readonly panel: PanelStore; readonly state: PanelState } {
  const [panel] = useState(() => new PanelStore());
  const state = useSyncExternalStore(panel.subscribe, panel.getState);
  return { panel, state };
}
