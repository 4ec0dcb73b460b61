// The simulation's GPUs: an NVIDIA card and an AMD APU whose memory includes GTT, moving a little with
// each sample. The n-th sample is always the same, so screenshots and tests see stable figures.
import type { GpuReading, GpuSnapshot } from "./protocol.generated";

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

function wave(sample: number, period: number): number {
  return Math.sin((2 * Math.PI * sample) / period);
}

export function simulatedGpus(sample: number): GpuReading[] {
  return [
    {
      index: 0,
      vendor: "nvidia",
      name: "NVIDIA GeForce RTX 4090",
      vramUsedBytes: Math.round((17.2 + 0.3 * wave(sample, 40)) * GIB),
      vramTotalBytes: 24 * GIB,
      gttUsedBytes: null,
      gttTotalBytes: null,
      utilizationPercent: Math.round(62 + 18 * wave(sample, 23)),
      temperatureC: Math.round(68 + 3 * wave(sample, 60)),
      powerW: Math.round(281 + 35 * wave(sample, 23)),
      slowdownTemperatureC: 90,
    },
    {
      index: 1,
      vendor: "amd",
      name: "AMD Radeon 780M",
      vramUsedBytes: Math.round((410 + 20 * wave(sample, 31)) * MIB),
      vramTotalBytes: 512 * MIB,
      gttUsedBytes: Math.round((6.1 + 0.4 * wave(sample, 50)) * GIB),
      gttTotalBytes: Math.round(15.3 * GIB),
      utilizationPercent: Math.round(21 + 9 * wave(sample, 17)),
      temperatureC: 51,
      powerW: null,
      slowdownTemperatureC: null,
    },
  ];
}

export function simulatedGpuSnapshot(sample: number, at: Date): GpuSnapshot {
  return { sampledAt: at.toISOString(), gpus: simulatedGpus(sample) };
}
