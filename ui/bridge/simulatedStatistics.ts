// The simulation's node history: a node that has run for about seven weeks on one GPU, stops now and then
// and crashed a few times. The figures depend only on a bucket's place in the range, never on the clock, so
// screenshots of the statistics view stay the same from one day to the next.
import type { NodeStatistics, NodeStatisticsBucket, NodeStatisticsRange } from "./types";

const HOUR_MS = 3_600_000;
const GIB = 1024 ** 3;
/** Days of history the simulated node has: the 90-day view starts empty. */
const HISTORY_DAYS = 50;

/** A number in [0, 1) from an integer, the same on every run. */
function noise(seed: number): number {
  let x = Math.imul(seed ^ 0x9e3779b9, 0x85ebca6b);
  x ^= x >>> 13;
  x = Math.imul(x, 0xc2b2ae35);
  x ^= x >>> 16;
  return (x >>> 0) / 2 ** 32;
}

/** Where each bucket of the range starts and ends, oldest first: local hours or local calendar days. */
export function bucketBounds(range: NodeStatisticsRange, now: Date): { start: Date; end: Date }[] {
  if (range === "24h") {
    const hour = new Date(now);
    hour.setMinutes(0, 0, 0);
    return Array.from({ length: 24 }, (_, i) => {
      const start = new Date(hour.getTime() - (23 - i) * HOUR_MS);
      return { start, end: new Date(start.getTime() + HOUR_MS) };
    });
  }
  const days = range === "7d" ? 7 : range === "30d" ? 30 : 90;
  return Array.from({ length: days }, (_, i) => {
    const back = days - 1 - i;
    const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
    return { start, end: new Date(now.getFullYear(), now.getMonth(), now.getDate() - back + 1) };
  });
}

function emptyBucket(start: Date, end: Date): NodeStatisticsBucket {
  return {
    start: start.toISOString(),
    end: end.toISOString(),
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
  };
}

/** A bucket of `seconds` in which the node ran `runShare` of the time, busy `busyShare` of that. */
function activeBucket(
  start: Date,
  end: Date,
  seed: number,
  runShare: number,
  busyShare: number,
  crashes: number,
): NodeStatisticsBucket {
  const seconds = Math.round((end.getTime() - start.getTime()) / 1000);
  const uptime = Math.round(seconds * runShare);
  const processing = Math.round(uptime * busyShare);
  // A little of each run goes to connecting, which is neither waiting nor processing.
  const waiting = Math.max(0, uptime - processing - Math.round(uptime * 0.03));
  const settled = Math.round(processing / (70 + 40 * noise(seed + 1)));
  const load = busyShare * 100;
  return {
    ...emptyBucket(start, end),
    uptimeSeconds: uptime,
    waitingSeconds: waiting,
    processingSeconds: processing,
    tasksAccepted: settled + (noise(seed + 2) < 0.3 ? 1 : 0),
    tasksSettled: settled,
    crashes,
    gpuUtilizationAvgPercent: Math.round(load * 0.9 * 10) / 10,
    gpuUtilizationPeakPercent: Math.min(100, Math.round(load + 35 + 10 * noise(seed + 3))),
    vramUsedAvgBytes: Math.round((17.2 + 1.5 * busyShare) * GIB),
    vramUsedPeakBytes: Math.round((19.4 + 0.8 * noise(seed + 4)) * GIB),
    temperatureAvgC: Math.round((48 + 22 * busyShare) * 10) / 10,
    temperaturePeakC: Math.round(66 + 14 * busyShare + 4 * noise(seed + 5)),
    powerAvgW: Math.round(95 + 210 * busyShare),
    powerPeakW: Math.round(300 + 40 * noise(seed + 6)),
  };
}

function simulatedBucket(range: NodeStatisticsRange, fromEnd: number, start: Date, end: Date) {
  // Seeded by the distance from now, so a day has the same figures in every range that shows it.
  const seed = fromEnd * 31 + (range === "24h" ? 7 : 0);
  if (range === "24h") {
    // Stopped for three hours in the night, a crash in the morning.
    if (fromEnd >= 15 && fromEnd <= 17) return emptyBucket(start, end);
    const busy = 0.15 + 0.55 * noise(seed);
    return activeBucket(start, end, seed, fromEnd === 18 ? 0.6 : 1, busy, fromEnd === 14 ? 1 : 0);
  }
  if (fromEnd >= HISTORY_DAYS) return emptyBucket(start, end);
  // A day off now and then; on the others the node runs most of the day.
  if (fromEnd % 11 === 4) return emptyBucket(start, end);
  const run = 0.55 + 0.43 * noise(seed);
  const busy = 0.2 + 0.45 * noise(seed + 7);
  const crashes = fromEnd % 9 === 2 ? 1 + (fromEnd % 2) : 0;
  return activeBucket(start, end, seed, run, busy, crashes);
}

export type SimulatedHistory = "recorded" | "empty" | "unavailable";

export function simulatedStatistics(
  range: NodeStatisticsRange,
  history: SimulatedHistory,
  now = new Date(),
): NodeStatistics {
  const generatedAt = now.toISOString();
  if (history === "unavailable") return { range, generatedAt, available: false, buckets: [] };
  const bounds = bucketBounds(range, now);
  const buckets = bounds.map(({ start, end }, i) =>
    history === "empty" ? emptyBucket(start, end) : simulatedBucket(range, bounds.length - 1 - i, start, end),
  );
  return { range, generatedAt, available: true, buckets };
}
