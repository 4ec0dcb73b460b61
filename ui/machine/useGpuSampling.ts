// Asks for the machine's GPUs once a second while `active`, one call at a time: the next call goes out
// when the previous one has answered (a slow answer stretches the pace, it never doubles the calls). A
// machine without a GPU is asked again once a minute only (a card whose driver loads late still shows
// up); a failing call is tried again at the normal pace.
import { useEffect, useRef, useState } from "react";
import { type GpuSnapshot, type ProviderBridge, errorText } from "../bridge";
import { t } from "../i18n/messages";

export const SAMPLE_INTERVAL_MS = 1000;
export const NO_GPU_INTERVAL_MS = 60_000;

export interface GpuSample {
  readonly snapshot: GpuSnapshot;
  /** When the page got it (milliseconds since the epoch). */
  readonly at: number;
}

export interface GpuSampling {
  /** The last answer, kept while a later call fails; null before the first. */
  readonly latest: GpuSample | null;
  /** Why the last call failed; empty after an answer. */
  readonly error: string;
}

export function useGpuSampling(
  bridge: ProviderBridge,
  active: boolean,
  onSample: (sample: GpuSample) => void,
): GpuSampling {
  const [latest, setLatest] = useState<GpuSample | null>(null);
  const [error, setError] = useState("");
  const onSampleNow = useRef(onSample);
  // A call still out when sampling stopped and started again: the new round waits for it.
  const inFlight = useRef<Promise<void> | null>(null);

  useEffect(() => {
    onSampleNow.current = onSample;
  });

  useEffect(() => {
    if (!active) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const sample = async () => {
      while (inFlight.current !== null) {
        await inFlight.current;
        if (stopped) return;
      }
      const began = Date.now();
      const call = bridge.getGpuSnapshot().then(
        (answer) => ({ answer }),
        (failure: unknown) => ({ failure }),
      );
      const mine = call.then(() => undefined);
      inFlight.current = mine;
      const outcome = await call;
      if (inFlight.current === mine) inFlight.current = null;
      if (stopped) return;
      let pace = SAMPLE_INTERVAL_MS;
      if ("failure" in outcome) {
        setError(t("machine.readFailed", { reason: errorText(outcome.failure) }));
      } else if (!isGpuSnapshot(outcome.answer)) {
        setError(t("machine.readFailed", { reason: t("machine.badAnswer") }));
      } else {
        const next = { snapshot: outcome.answer, at: Date.now() };
        setLatest(next);
        setError("");
        onSampleNow.current(next);
        if (next.snapshot.gpus.length === 0) pace = NO_GPU_INTERVAL_MS;
      }
      timer = setTimeout(() => void sample(), Math.max(0, pace - (Date.now() - began)));
    };
    void sample();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [bridge, active]);

  return { latest, error };
}

function isGpuSnapshot(answer: unknown): answer is GpuSnapshot {
  return typeof answer === "object" && answer !== null && Array.isArray((answer as GpuSnapshot).gpus);
}
