import { describe, expect, it } from "vitest";
import type { GpuReading } from "../bridge";
import { GpuHistory, HISTORY_CAPACITY, HISTORY_SPAN_MS, SampleRing, sparklinePath } from "./gpuHistory";
import { gpuKey } from "./gpuFigures";

const GIB = 1024 * 1024 * 1024;

function gpu(index: number, changes: Partial<GpuReading> = {}): GpuReading {
  return {
    index,
    vendor: "nvidia",
    name: `GPU ${index}`,
    vramUsedBytes: 6 * GIB,
    vramTotalBytes: 24 * GIB,
    gttUsedBytes: null,
    gttTotalBytes: null,
    utilizationPercent: 50,
    temperatureC: 60,
    powerW: 200,
    slowdownTemperatureC: 90,
    ...changes,
  };
}

describe("the hour of samples", () => {
  it("keeps at most an hour of one-second samples, oldest first", () => {
    const ring = new SampleRing();
    expect(ring.capacity).toBe(3600);
    for (let second = 0; second < HISTORY_CAPACITY + 10; second += 1)
      ring.push({ at: second * 1000, load: second % 100, vram: 10 });
    expect(ring.size).toBe(HISTORY_CAPACITY);
    const samples = ring.samples();
    expect(samples).toHaveLength(HISTORY_CAPACITY);
    expect(samples[0]?.at).toBe(10_000);
    expect(samples.at(-1)?.at).toBe((HISTORY_CAPACITY + 9) * 1000);
  });

  it("keeps one ring per GPU, VRAM percent from the VRAM figures, and forgets a GPU that left", () => {
    const history = new GpuHistory(3);
    const first = gpu(0, { utilizationPercent: 90 });
    const second = gpu(1, { vramUsedBytes: null, utilizationPercent: null });
    history.record([first, second], 1000);
    history.record([first, second], 2000);
    expect(history.samples(gpuKey(first))).toEqual([
      { at: 1000, load: 90, vram: 25 },
      { at: 2000, load: 90, vram: 25 },
    ]);
    expect(history.samples(gpuKey(second))).toEqual([
      { at: 1000, load: null, vram: null },
      { at: 2000, load: null, vram: null },
    ]);
    history.record([first], 3000);
    expect(history.samples(gpuKey(second))).toEqual([]);
    history.record([first], 4000);
    expect(history.samples(gpuKey(first)).map((s) => s.at)).toEqual([2000, 3000, 4000]);
  });

  it("draws the last hour left to right, breaks the line at a missing value or a pause, and a lone point as a dot", () => {
    const now = 10 * HISTORY_SPAN_MS;
    const at = (secondsAgo: number) => now - secondsAgo * 1000;
    const samples = [
      { at: at(3700), load: 10, vram: 0 }, // older than an hour: left out
      { at: at(3600), load: 0, vram: 0 },
      { at: at(3599), load: 100, vram: 0 },
      { at: at(1800), load: 50, vram: 0 }, // after a pause: a new stroke
      { at: at(1799), load: null, vram: 0 },
      { at: at(1798), load: 25, vram: 0 },
      { at: at(0), load: 75, vram: 0 },
    ];
    expect(sparklinePath(samples, (s) => s.load, now, 3600, 100)).toBe(
      "M0.0 100.0L1.0 0.0M1800.0 50.0h0M1802.0 75.0h0M3600.0 25.0h0",
    );
    expect(sparklinePath([], (s) => s.load, now, 3600, 100)).toBe("");
    // A narrower box draws one point per unit of width, at the peak of its samples.
    const minute = Array.from({ length: 60 }, (_, i) => ({
      at: at(59 - i),
      load: i === 20 ? 90 : 10,
      vram: 0,
    }));
    expect(sparklinePath(minute, (s) => s.load, now, 360, 100)).toBe(
      "M354.0 90.0L355.0 90.0L356.0 10.0L357.0 90.0L358.0 90.0L359.0 90.0L360.0 90.0",
    );
  });
});
