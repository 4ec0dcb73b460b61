import { describe, expect, it } from "vitest";
import {
  NO_VALUE,
  formatBytes,
  formatCelsius,
  formatPercent,
  formatWatts,
  memoryFigures,
  usedPercent,
} from "./gpuFigures";

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

describe("GPU figures", () => {
  it.each([
    [0, "0 MiB"],
    [512 * MIB, "512 MiB"],
    [1023.4 * MIB, "1023 MiB"],
    [GIB, "1.0 GiB"],
    [17.25 * GIB, "17.3 GiB"],
    [24 * GIB, "24.0 GiB"],
    [null, NO_VALUE],
    [Number.NaN, NO_VALUE],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it("takes the percent from the used and total figures only, and none when one is missing", () => {
    expect(usedPercent(6 * GIB, 24 * GIB)).toBe(25);
    expect(usedPercent(30 * GIB, 24 * GIB)).toBe(100);
    expect(usedPercent(null, 24 * GIB)).toBeNull();
    expect(usedPercent(6 * GIB, null)).toBeNull();
    expect(usedPercent(0, 0)).toBeNull();
    expect(memoryFigures(410 * MIB, 512 * MIB)).toEqual({
      used: "410 MiB",
      total: "512 MiB",
      percent: 80.078125,
    });
    expect(memoryFigures(null, null)).toEqual({ used: NO_VALUE, total: NO_VALUE, percent: null });
  });

  it("reads a missing reading as a dash, never as 0", () => {
    expect([formatPercent(null), formatCelsius(null), formatWatts(null)]).toEqual([
      NO_VALUE,
      NO_VALUE,
      NO_VALUE,
    ]);
    expect([formatPercent(0), formatCelsius(0), formatWatts(0)]).toEqual(["0%", "0 °C", "0.0 W"]);
    expect([formatPercent(62.5), formatCelsius(67.6), formatWatts(281.4), formatWatts(4.25)]).toEqual([
      "63%",
      "68 °C",
      "281 W",
      "4.3 W",
    ]);
  });
});
