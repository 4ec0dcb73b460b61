/**
 * Marks the agent flows and the snapshot poller share, so a poll answer older than a change is not
 * applied: the panel makes one and gives it to both.
 */
export class ProcessMarks {
  private changes = 0;
  private starting = false;

  /** Counts process events and the panel's own start and stop requests. */
  get eventSeq(): number {
    return this.changes;
  }

  /** A start call is under way; polls wait for it. */
  get startInFlight(): boolean {
    return this.starting;
  }

  noteChange(): void {
    this.changes += 1;
  }

  setStartInFlight(inFlight: boolean): void {
    this.starting = inFlight;
  }
}
