// How a GPU's readings read as text: memory in MiB or GiB, whole percents, degrees and watts. A member
// the GPU does not report reads "—", never 0.
import type { GpuReading } from "../bridge";

export const NO_VALUE = "—";

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

/** Below 1 GiB in whole MiB, else in GiB with one decimal. */
export function formatBytes(bytes: number | null): string {
  if (bytes === null || !Number.isFinite(bytes)) return NO_VALUE;
  if (Math.abs(bytes) < GIB) return `${Math.round(bytes / MIB)} MiB`;
  return `${(bytes / GIB).toFixed(1)} GiB`;
}

/** The share of `total` that `used` takes, 0–100; null unless both are known and `total` is positive. */
export function usedPercent(used: number | null, total: number | null): number | null {
  if (used === null || total === null || !Number.isFinite(used) || !Number.isFinite(total) || total <= 0)
    return null;
  return Math.min(100, Math.max(0, (used / total) * 100));
}

export function formatPercent(percent: number | null): string {
  return percent === null || !Number.isFinite(percent) ? NO_VALUE : `${Math.round(percent)}%`;
}

export function formatCelsius(celsius: number | null): string {
  return celsius === null || !Number.isFinite(celsius) ? NO_VALUE : `${Math.round(celsius)} °C`;
}

export function formatWatts(watts: number | null): string {
  if (watts === null || !Number.isFinite(watts)) return NO_VALUE;
  return watts < 10 ? `${watts.toFixed(1)} W` : `${Math.round(watts)} W`;
}

/** One memory pool (VRAM or GTT) as a bar shows it. */
export interface MemoryFigures {
  readonly used: string;
  readonly total: string;
  /** Null when the bar cannot be drawn (a figure is missing). */
  readonly percent: number | null;
}

export function memoryFigures(used: number | null, total: number | null): MemoryFigures {
  return { used: formatBytes(used), total: formatBytes(total), percent: usedPercent(used, total) };
}

/** VRAM percent from the VRAM figures alone, never from the GPU's load. */
export function vramPercent(gpu: GpuReading): number | null {
  return usedPercent(gpu.vramUsedBytes, gpu.vramTotalBytes);
}

/** Whether the card reports GTT (system memory mapped as its own, as AMD's APUs do). */
export function reportsGtt(gpu: GpuReading): boolean {
  return gpu.gttTotalBytes !== null && gpu.gttTotalBytes > 0;
}

/** A GPU keeps its key while it stays in the list: its place, vendor and name. */
export function gpuKey(gpu: GpuReading): string {
  return `${gpu.index}:${gpu.vendor}:${gpu.name ?? ""}`;
}
