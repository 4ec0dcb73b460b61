// When a GPU runs hot while a node runs: a crossing of its slowdown temperature (90 °C where the GPU
// reports none) is told once, and the next one only after the GPU has cooled at least 5 °C below it, so a
// temperature hovering at the threshold does not repeat the notice every second.
import type { GpuReading } from "../bridge";
import { gpuKey } from "./gpuFigures";

export const DEFAULT_SLOWDOWN_C = 90;
export const REARM_BELOW_C = 5;

/** The GPUs whose crossing was told and that have not cooled down since, by `gpuKey`. */
export type ThermalState = ReadonlySet<string>;

export const COOL_STATE: ThermalState = new Set();

export interface ThermalCrossing {
  readonly gpu: GpuReading;
  readonly temperatureC: number;
  readonly thresholdC: number;
}

export function thresholdOf(gpu: GpuReading): number {
  const reported = gpu.slowdownTemperatureC;
  return reported !== null && Number.isFinite(reported) && reported > 0 ? reported : DEFAULT_SLOWDOWN_C;
}

/**
 * One sample's effect: the crossings to tell and the state after it. A GPU without a temperature keeps its
 * state; one that left the list is forgotten. While no node runs nothing is told, but a GPU that cools down
 * is still re-armed, and one already hot when a node starts is told then.
 */
export function watchTemperatures(
  state: ThermalState,
  gpus: readonly GpuReading[],
  nodeRunning: boolean,
): { readonly state: ThermalState; readonly crossings: readonly ThermalCrossing[] } {
  const told = new Set<string>();
  const crossings: ThermalCrossing[] = [];
  for (const gpu of gpus) {
    const key = gpuKey(gpu);
    const wasTold = state.has(key);
    const temperature = gpu.temperatureC;
    if (temperature === null || !Number.isFinite(temperature)) {
      if (wasTold) told.add(key);
      continue;
    }
    const threshold = thresholdOf(gpu);
    if (wasTold) {
      if (temperature > threshold - REARM_BELOW_C) told.add(key);
    } else if (nodeRunning && temperature >= threshold) {
      told.add(key);
      crossings.push({ gpu, temperatureC: temperature, thresholdC: threshold });
    }
  }
  return { state: sameKeys(state, told) ? state : told, crossings };
}

function sameKeys(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const key of a) if (!b.has(key)) return false;
  return true;
}
