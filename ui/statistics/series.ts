// The node's history shaped for the statistics view: one column per bucket for each chart, the totals over
// the range, and whether there is anything to draw at all. Missing GPU readings stay null, so a chart
// leaves a gap there instead of drawing a zero.
import type { NodeStatistics, NodeStatisticsBucket } from "../bridge";

const GIB = 1024 ** 3;

/** A chart's columns: the bucket index on x, then one array per series, null where a bucket has no value. */
export type Columns = [number[], ...(number | null)[][]];

export interface StatisticsTotals {
  readonly uptimeSeconds: number;
  readonly waitingSeconds: number;
  readonly processingSeconds: number;
  readonly tasksAccepted: number;
  readonly tasksSettled: number;
  readonly crashes: number;
}

/** Averages and peaks over the buckets that report them; null when none does. */
export interface GpuFigures {
  readonly utilizationAvgPercent: number | null;
  readonly utilizationPeakPercent: number | null;
  readonly temperatureAvgC: number | null;
  readonly temperaturePeakC: number | null;
  readonly vramUsedAvgBytes: number | null;
  readonly vramUsedPeakBytes: number | null;
}

export interface StatisticsSeries {
  readonly starts: readonly Date[];
  /** The time chart's unit in seconds: minutes for hours, hours for days. */
  readonly timeUnitSeconds: 60 | 3600;
  /**
   * x, uptime, waiting + processing, processing, in `timeUnitSeconds`: drawn in this order, each over the one
   * before, they read as processing stacked under waiting, within the time the node was up.
   */
  readonly time: Columns;
  /** x, tasks settled, crashes (null where there were none, so only crashes are marked). */
  readonly tasks: Columns;
  /** x, utilisation average and peak (%), temperature average and peak (°C). */
  readonly gpu: Columns;
  /** x, VRAM used average and peak (GiB). */
  readonly vram: Columns;
  readonly totals: StatisticsTotals;
  readonly gpuFigures: GpuFigures;
  /** Some bucket has a GPU reading. */
  readonly hasGpu: boolean;
  /** Nothing was recorded in the range: no uptime, no task, no crash, no GPU reading. */
  readonly empty: boolean;
}

function mean(values: readonly (number | null)[]): number | null {
  const known = values.filter((v): v is number => v !== null);
  return known.length === 0 ? null : known.reduce((a, b) => a + b, 0) / known.length;
}

function peak(values: readonly (number | null)[]): number | null {
  const known = values.filter((v): v is number => v !== null);
  return known.length === 0 ? null : Math.max(...known);
}

function sum(buckets: readonly NodeStatisticsBucket[], pick: (b: NodeStatisticsBucket) => number): number {
  return buckets.reduce((total, bucket) => total + pick(bucket), 0);
}

export function totalsOf(buckets: readonly NodeStatisticsBucket[]): StatisticsTotals {
  return {
    uptimeSeconds: sum(buckets, (b) => b.uptimeSeconds),
    waitingSeconds: sum(buckets, (b) => b.waitingSeconds),
    processingSeconds: sum(buckets, (b) => b.processingSeconds),
    tasksAccepted: sum(buckets, (b) => b.tasksAccepted),
    tasksSettled: sum(buckets, (b) => b.tasksSettled),
    crashes: sum(buckets, (b) => b.crashes),
  };
}

/**
 * The GPU figures over the range. A bucket's average counts once whatever its length: buckets of one range
 * are alike (a day at a daylight-saving change aside), and the history keeps no sample counts.
 */
export function gpuFiguresOf(buckets: readonly NodeStatisticsBucket[]): GpuFigures {
  return {
    utilizationAvgPercent: mean(buckets.map((b) => b.gpuUtilizationAvgPercent)),
    utilizationPeakPercent: peak(buckets.map((b) => b.gpuUtilizationPeakPercent)),
    temperatureAvgC: mean(buckets.map((b) => b.temperatureAvgC)),
    temperaturePeakC: peak(buckets.map((b) => b.temperaturePeakC)),
    vramUsedAvgBytes: mean(buckets.map((b) => b.vramUsedAvgBytes)),
    vramUsedPeakBytes: peak(buckets.map((b) => b.vramUsedPeakBytes)),
  };
}

const GPU_MEMBERS = [
  "gpuUtilizationAvgPercent",
  "gpuUtilizationPeakPercent",
  "vramUsedAvgBytes",
  "vramUsedPeakBytes",
  "temperatureAvgC",
  "temperaturePeakC",
  "powerAvgW",
  "powerPeakW",
] as const satisfies readonly (keyof NodeStatisticsBucket)[];

const hasGpuReading = (bucket: NodeStatisticsBucket) => GPU_MEMBERS.some((m) => bucket[m] !== null);

const gib = (bytes: number | null) => (bytes === null ? null : bytes / GIB);

export function statisticsSeries(statistics: NodeStatistics): StatisticsSeries {
  const buckets = statistics.buckets;
  const x = buckets.map((_, i) => i);
  const totals = totalsOf(buckets);
  const hasGpu = buckets.some(hasGpuReading);
  const timeUnitSeconds = statistics.range === "24h" ? 60 : 3600;
  const inUnit = (seconds: number) => seconds / timeUnitSeconds;
  return {
    starts: buckets.map((b) => new Date(b.start)),
    timeUnitSeconds,
    time: [
      x,
      buckets.map((b) => inUnit(b.uptimeSeconds)),
      buckets.map((b) => inUnit(b.waitingSeconds + b.processingSeconds)),
      buckets.map((b) => inUnit(b.processingSeconds)),
    ],
    tasks: [x, buckets.map((b) => b.tasksSettled), buckets.map((b) => (b.crashes > 0 ? b.crashes : null))],
    gpu: [
      x,
      buckets.map((b) => b.gpuUtilizationAvgPercent),
      buckets.map((b) => b.gpuUtilizationPeakPercent),
      buckets.map((b) => b.temperatureAvgC),
      buckets.map((b) => b.temperaturePeakC),
    ],
    vram: [x, buckets.map((b) => gib(b.vramUsedAvgBytes)), buckets.map((b) => gib(b.vramUsedPeakBytes))],
    totals,
    gpuFigures: gpuFiguresOf(buckets),
    hasGpu,
    empty:
      !hasGpu &&
      totals.uptimeSeconds === 0 &&
      totals.tasksAccepted === 0 &&
      totals.tasksSettled === 0 &&
      totals.crashes === 0,
  };
}
