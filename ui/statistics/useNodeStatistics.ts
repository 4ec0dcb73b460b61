// Reads the node's history for the statistics view: when the view opens, when the range changes and once a
// minute while it stays open. One call at a time: a change while a call is out waits for its answer, then
// the newest range is asked for; an answer for a range no longer chosen is dropped.
import { useEffect, useState } from "react";
import type { NodeStatistics, NodeStatisticsRange, ProviderBridge } from "../bridge";

export const STATISTICS_REFRESH_MS = 60_000;

export type StatisticsState =
  | { readonly kind: "loading" }
  | { readonly kind: "unavailable" }
  | { readonly kind: "ready"; readonly statistics: NodeStatistics };

function isStatistics(value: unknown): value is NodeStatistics {
  if (value === null || typeof value !== "object") return false;
  const record = value as Partial<NodeStatistics>;
  return typeof record.available === "boolean" && Array.isArray(record.buckets);
}

type Listener = (range: NodeStatisticsRange, state: StatisticsState) => void;

/** The calls of one open view: at most one out at a time, the newest range asked for next. */
class StatisticsReader {
  private wanted: NodeStatisticsRange | undefined;
  private inFlight = false;
  private again = false;
  private listener: Listener | undefined;

  constructor(private readonly bridge: ProviderBridge) {}

  open(listener: Listener): void {
    this.listener = listener;
  }

  close(): void {
    this.listener = undefined;
  }

  want(range: NodeStatisticsRange): void {
    this.wanted = range;
    this.read();
  }

  read(): void {
    const asked = this.wanted;
    if (asked === undefined) return;
    if (this.inFlight) {
      this.again = true;
      return;
    }
    this.inFlight = true;
    this.again = false;
    const settle = (state: StatisticsState) => {
      this.inFlight = false;
      if (this.listener === undefined) return;
      if (asked === this.wanted) this.listener(asked, state);
      if (this.again || asked !== this.wanted) this.read();
    };
    this.bridge.getNodeStatistics({ range: asked }).then(
      (answer: unknown) =>
        settle(
          isStatistics(answer) && answer.available
            ? { kind: "ready", statistics: answer }
            : { kind: "unavailable" },
        ),
      () => settle({ kind: "unavailable" }),
    );
  }
}

export interface NodeStatisticsView {
  readonly state: StatisticsState;
  /** A call is out for the chosen range, whose answer the state does not show yet. */
  readonly pending: boolean;
}

export function useNodeStatistics(bridge: ProviderBridge, range: NodeStatisticsRange): NodeStatisticsView {
  const [reader] = useState(() => new StatisticsReader(bridge));
  const [answer, setAnswer] = useState<{ range?: NodeStatisticsRange; state: StatisticsState }>({
    state: { kind: "loading" },
  });

  useEffect(() => {
    reader.open((answered, state) => setAnswer({ range: answered, state }));
    const timer = setInterval(() => reader.read(), STATISTICS_REFRESH_MS);
    return () => {
      reader.close();
      clearInterval(timer);
    };
  }, [reader]);

  useEffect(() => reader.want(range), [reader, range]);

  return { state: answer.state, pending: answer.range !== range };
}
