// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { NodeStatistics, NodeStatisticsBucket } from "../bridge";
import { statisticsSeries } from "./series";

const GIB = 1024 ** 3;

function bucket(
  start: Date,
  hours: number,
  changes: Partial<NodeStatisticsBucket> = {},
): NodeStatisticsBucket {
  return {
    start: start.toISOString(),
    end: new Date(start.getTime() + hours * 3_600_000).toISOString(),
    uptimeSeconds: 0,
    waitingSeconds: 0,
    processingSeconds: 0,
    tasksAccepted: 0,
    tasksSettled: 0,
    crashes: 0,
    gpuUtilizationAvgPercent: null,
    gpuUtilizationPeakPercent: null,
    vramUsedAvgBytes: null,
    vramUsedPeakBytes: null,
    temperatureAvgC: null,
    temperaturePeakC: null,
    powerAvgW: null,
    powerPeakW: null,
    ...changes,
  };
}

function statistics(range: NodeStatistics["range"], buckets: NodeStatisticsBucket[]): NodeStatistics {
  return { range, generatedAt: "2026-03-10T12:00:00Z", available: true, buckets };
}

describe("the statistics' series", () => {
  const days = [
    bucket(new Date(2026, 2, 7), 24, {
      uptimeSeconds: 36_000,
      waitingSeconds: 21_600,
      processingSeconds: 10_800,
      tasksAccepted: 130,
      tasksSettled: 128,
      crashes: 2,
      gpuUtilizationAvgPercent: 40,
      gpuUtilizationPeakPercent: 97,
      vramUsedAvgBytes: 16 * GIB,
      vramUsedPeakBytes: 20 * GIB,
      temperatureAvgC: 60,
      temperaturePeakC: 83,
    }),
    // A day the node did not run: no GPU sample either.
    bucket(new Date(2026, 2, 8), 23),
    bucket(new Date(2026, 2, 9), 24, {
      uptimeSeconds: 7_200,
      waitingSeconds: 3_600,
      processingSeconds: 3_000,
      tasksAccepted: 40,
      tasksSettled: 41,
      gpuUtilizationAvgPercent: 70,
      gpuUtilizationPeakPercent: 88,
      vramUsedAvgBytes: 18 * GIB,
      vramUsedPeakBytes: 19 * GIB,
      temperatureAvgC: 70,
      temperaturePeakC: 79,
    }),
  ];

  it("stacks processing under waiting within the uptime, in hours for days", () => {
    const series = statisticsSeries(statistics("7d", days));
    expect(series.timeUnitSeconds).toBe(3600);
    expect(series.time).toEqual([
      [0, 1, 2],
      [10, 0, 2],
      [9, 0, 6600 / 3600],
      [3, 0, 3000 / 3600],
    ]);
  });

  it("counts the time of the 24 hours in minutes", () => {
    const hours = [bucket(new Date(2026, 2, 9, 23), 1, { uptimeSeconds: 3600, waitingSeconds: 1800 })];
    const series = statisticsSeries(statistics("24h", hours));
    expect(series.timeUnitSeconds).toBe(60);
    expect(series.time.slice(1)).toEqual([[60], [30], [0]]);
  });

  it("marks crashes only where there were some, and keeps missing GPU readings as gaps", () => {
    const series = statisticsSeries(statistics("7d", days));
    expect(series.tasks).toEqual([
      [0, 1, 2],
      [128, 0, 41],
      [2, null, null],
    ]);
    expect(series.gpu.slice(1)).toEqual([
      [40, null, 70],
      [97, null, 88],
      [60, null, 70],
      [83, null, 79],
    ]);
    expect(series.vram.slice(1)).toEqual([
      [16, null, 18],
      [20, null, 19],
    ]);
  });

  it("adds up the range and averages the GPU over the buckets that report it", () => {
    const series = statisticsSeries(statistics("7d", days));
    expect(series.totals).toEqual({
      uptimeSeconds: 43_200,
      waitingSeconds: 25_200,
      processingSeconds: 13_800,
      tasksAccepted: 170,
      tasksSettled: 169,
      crashes: 2,
    });
    expect(series.gpuFigures).toEqual({
      utilizationAvgPercent: 55,
      utilizationPeakPercent: 97,
      temperatureAvgC: 65,
      temperaturePeakC: 83,
      vramUsedAvgBytes: 17 * GIB,
      vramUsedPeakBytes: 20 * GIB,
    });
    expect(series.hasGpu).toBe(true);
    expect(series.empty).toBe(false);
  });

  it("is empty when nothing was recorded, and has no GPU figures without a reading", () => {
    const series = statisticsSeries(statistics("30d", [days[1]!, days[1]!]));
    expect(series.empty).toBe(true);
    expect(series.hasGpu).toBe(false);
    expect(series.gpuFigures.temperaturePeakC).toBeNull();
    expect(statisticsSeries(statistics("30d", [])).empty).toBe(true);
  });

  it("is not empty for a machine whose GPU was read while no node ran", () => {
    const series = statisticsSeries(statistics("7d", [bucket(new Date(2026, 2, 9), 24, { powerAvgW: 20 })]));
    expect(series.empty).toBe(false);
    expect(series.hasGpu).toBe(true);
  });
});
