import { describe, expect, it } from "vitest";
import type { GpuReading } from "../bridge";
import { COOL_STATE, type ThermalState, watchTemperatures } from "./thermalWatch";

function gpu(temperatureC: number | null, slowdownTemperatureC: number | null = 83): GpuReading {
  return {
    index: 0,
    vendor: "nvidia",
    name: "RTX",
    vramUsedBytes: null,
    vramTotalBytes: null,
    gttUsedBytes: null,
    gttTotalBytes: null,
    utilizationPercent: null,
    temperatureC,
    powerW: null,
    slowdownTemperatureC,
  };
}

/** Runs a sequence of (temperature, node running) samples; answers the temperatures that were told. */
function told(
  samples: readonly (readonly [number | null, boolean])[],
  slowdown: number | null = 83,
): number[] {
  let state: ThermalState = COOL_STATE;
  const out: number[] = [];
  for (const [temperature, running] of samples) {
    const watched = watchTemperatures(state, [gpu(temperature, slowdown)], running);
    state = watched.state;
    out.push(...watched.crossings.map((c) => c.temperatureC));
  }
  return out;
}

const RUNNING = true;
const IDLE = false;

describe("the thermal notice", () => {
  it.each([
    [
      "never reaching the threshold",
      [
        [70, RUNNING],
        [82.9, RUNNING],
        [80, RUNNING],
      ],
      [],
      83,
    ],
    [
      "reaching it exactly",
      [
        [80, RUNNING],
        [83, RUNNING],
      ],
      [83],
      83,
    ],
    [
      "staying above it",
      [
        [84, RUNNING],
        [90, RUNNING],
        [86, RUNNING],
        [95, RUNNING],
      ],
      [84],
      83,
    ],
    [
      "dipping less than 5 °C below and rising again",
      [
        [84, RUNNING],
        [78.5, RUNNING],
        [84, RUNNING],
      ],
      [84],
      83,
    ],
    [
      "cooling 5 °C below, then crossing again",
      [
        [84, RUNNING],
        [78, RUNNING],
        [83, RUNNING],
      ],
      [84, 83],
      83,
    ],
    [
      "crossing while no node runs",
      [
        [85, IDLE],
        [85, IDLE],
      ],
      [],
      83,
    ],
    [
      "already hot when a node starts",
      [
        [85, IDLE],
        [85, RUNNING],
        [86, RUNNING],
      ],
      [85],
      83,
    ],
    [
      "cooling while idle re-arms it",
      [
        [85, RUNNING],
        [70, IDLE],
        [85, RUNNING],
      ],
      [85, 85],
      83,
    ],
    [
      "a sample without a temperature changes nothing",
      [
        [85, RUNNING],
        [null, RUNNING],
        [84, RUNNING],
      ],
      [85],
      83,
    ],
    [
      "90 °C where the GPU reports no threshold",
      [
        [89, RUNNING],
        [90, RUNNING],
        [84, RUNNING],
        [91, RUNNING],
      ],
      [90, 91],
      null,
    ],
  ] as const)("%s", (_name, samples, expected, slowdown) => {
    expect(told(samples, slowdown)).toEqual(expected);
  });

  it("tells each GPU apart and forgets one that left the list", () => {
    const hot = { ...gpu(95, null), index: 0, name: "A" };
    const cool = { ...gpu(60, null), index: 1, name: "B" };
    let watched = watchTemperatures(COOL_STATE, [hot, cool], true);
    expect(watched.crossings.map((c) => [c.gpu.name, c.thresholdC])).toEqual([["A", 90]]);
    watched = watchTemperatures(
      watched.state,
      [cool, { ...cool, index: 2, name: "C", temperatureC: 92 }],
      true,
    );
    expect(watched.crossings.map((c) => c.gpu.name)).toEqual(["C"]);
    watched = watchTemperatures(watched.state, [hot], true);
    expect(watched.crossings.map((c) => c.gpu.name)).toEqual(["A"]);
  });
});
