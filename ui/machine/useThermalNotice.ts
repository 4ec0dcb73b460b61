// Tells the desktop when a GPU crosses its slowdown temperature while a node runs (thermalWatch.ts
// decides when); the notice itself is the backend's.
import { useCallback, useEffect, useRef } from "react";
import type { GpuReading, ProviderBridge } from "../bridge";
import { COOL_STATE, type ThermalState, watchTemperatures } from "./thermalWatch";

/** Answers the function to hand each sample's GPUs to. */
export function useThermalNotice(
  bridge: ProviderBridge,
  nodeRunning: boolean,
  gpuName: (gpu: GpuReading) => string,
): (gpus: readonly GpuReading[]) => void {
  const state = useRef<ThermalState>(COOL_STATE);
  const current = useRef({ nodeRunning, gpuName });
  useEffect(() => {
    current.current = { nodeRunning, gpuName };
  });

  return useCallback(
    (gpus: readonly GpuReading[]) => {
      const watched = watchTemperatures(state.current, gpus, current.current.nodeRunning);
      state.current = watched.state;
      for (const crossing of watched.crossings) {
        const alert = {
          gpuName: current.current.gpuName(crossing.gpu),
          temperatureC: crossing.temperatureC,
          thresholdC: crossing.thresholdC,
        };
        // Best effort, like every desktop notice: a failure here changes nothing on the page.
        bridge.notifyGpuTemperature(alert).catch(() => undefined);
      }
    },
    [bridge],
  );
}
