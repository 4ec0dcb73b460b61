// The last hour of each GPU's load and VRAM percent, kept by the page: one bounded ring per GPU, at most
// one sample a second, so a ring never holds more than an hour's worth.
import type { GpuReading } from "../bridge";
import { gpuKey, vramPercent } from "./gpuFigures";

export const HISTORY_SPAN_MS = 60 * 60 * 1000;
export const HISTORY_CAPACITY = 3600;

export interface GpuSample {
  /** Milliseconds since the epoch. */
  readonly at: number;
  readonly load: number | null;
  readonly vram: number | null;
}

/** A fixed-size ring: pushing into a full ring drops the oldest sample. */
export class SampleRing {
  private readonly slots: GpuSample[] = [];
  private next = 0;

  constructor(readonly capacity: number = HISTORY_CAPACITY) {}

  get size(): number {
    return this.slots.length;
  }

  push(sample: GpuSample): void {
    if (this.slots.length < this.capacity) this.slots.push(sample);
    else this.slots[this.next] = sample;
    this.next = (this.next + 1) % this.capacity;
  }

  /** Oldest first. */
  samples(): GpuSample[] {
    if (this.slots.length < this.capacity) return this.slots.slice();
    return this.slots.slice(this.next).concat(this.slots.slice(0, this.next));
  }
}

/** One ring per GPU of the latest snapshot; a GPU that leaves the list takes its ring with it. */
export class GpuHistory {
  private readonly rings = new Map<string, SampleRing>();

  constructor(private readonly capacity: number = HISTORY_CAPACITY) {}

  record(gpus: readonly GpuReading[], at: number): void {
    const present = new Set<string>();
    for (const gpu of gpus) {
      const key = gpuKey(gpu);
      present.add(key);
      let ring = this.rings.get(key);
      if (ring === undefined) {
        ring = new SampleRing(this.capacity);
        this.rings.set(key, ring);
      }
      ring.push({ at, load: finiteOrNull(gpu.utilizationPercent), vram: vramPercent(gpu) });
    }
    for (const key of [...this.rings.keys()]) if (!present.has(key)) this.rings.delete(key);
  }

  samples(key: string): GpuSample[] {
    return this.rings.get(key)?.samples() ?? [];
  }
}

function finiteOrNull(value: number | null): number | null {
  return value !== null && Number.isFinite(value) ? value : null;
}

/** Samples further apart than this were not taken in one stretch (the area was closed): the line breaks. */
export const GAP_MS = 3000;

/**
 * An SVG path of one series over the hour before `now`, in a `width` × `height` box: time runs left to
 * right, 0–100 % bottom to top, one point per whole unit of width holding the peak of its samples (an hour
 * of samples in a 360-wide box is 360 points, not 3600). A missing value or a pause in sampling breaks
 * the line.
 */
export function sparklinePath(
  samples: readonly GpuSample[],
  value: (sample: GpuSample) => number | null,
  now: number,
  width: number,
  height: number,
): string {
  const from = now - HISTORY_SPAN_MS;
  const parts: string[] = [];
  let previous: number | null = null;
  let point: { x: number; peak: number; joined: boolean } | null = null;
  const draw = () => {
    if (point === null) return;
    const y = height - (point.peak / 100) * height;
    parts.push(`${point.joined ? "L" : "M"}${point.x.toFixed(1)} ${y.toFixed(1)}`);
    point = null;
  };
  for (const sample of samples) {
    const percent = value(sample);
    if (sample.at < from || sample.at > now || percent === null) {
      draw();
      previous = null;
      continue;
    }
    const x = Math.round(((sample.at - from) / HISTORY_SPAN_MS) * width);
    const clamped = Math.min(100, Math.max(0, percent));
    const joined = previous !== null && sample.at - previous <= GAP_MS;
    if (joined && point !== null && point.x === x) point.peak = Math.max(point.peak, clamped);
    else {
      draw();
      point = { x, peak: clamped, joined };
    }
    previous = sample.at;
  }
  draw();
  // A stroke of one point (the first seconds, or a lone sample between gaps) is drawn as a dot by the round
  // line cap of a zero-length segment.
  return parts
    .map((part, i) => (part.startsWith("M") && !parts[i + 1]?.startsWith("L") ? `${part}h0` : part))
    .join("");
}
