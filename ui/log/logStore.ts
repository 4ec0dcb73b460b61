// The log's entries, held apart from the panel's state: a burst of lines renders the log view and
// nothing else. The view subscribes with `useLogEntries`.
import { useSyncExternalStore } from "react";
import { type LogEntry, type NewLogLine, appendLogEntries, pruneLogEntries } from "./entries";

export class LogStore {
  private entries: readonly LogEntry[] = [];
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getEntries = (): readonly LogEntry[] => this.entries;

  append(lines: readonly NewLogLine[]): void {
    if (lines.length > 0) this.replace(appendLogEntries(this.entries, lines));
  }

  clear(): void {
    if (this.entries.length > 0) this.replace([]);
  }

  /** Drops the entries past their age at `now`. */
  prune(now: Date): void {
    this.replace(pruneLogEntries(this.entries, now));
  }

  private replace(entries: readonly LogEntry[]): void {
    if (entries === this.entries) return;
    this.entries = entries;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The store's entries, rendering again whenever they change. */
export function useLogEntries(store: LogStore): readonly LogEntry[] {
  return useSyncExternalStore(store.subscribe, store.getEntries);
}
