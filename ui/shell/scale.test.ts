import { describe, expect, it } from "vitest";
import { SCALE_STORAGE_KEY, applyScalePercent, readStoredScalePercent, snapScalePercent } from "./scale";

describe("interface scale", () => {
  it.each([
    [82.5, 85],
    [77, 80],
    [200, 125],
    [83, 85],
    [60, 80],
    [102.4, 100],
    [102.5, 105],
    [Number.NaN, 100],
    [Number.POSITIVE_INFINITY, 100],
    ["90", 100],
  ])("snaps %s to %s", (value, expected) => {
    expect(snapScalePercent(value)).toBe(expected);
  });

  it.each([
    [null, 100],
    ["", 100],
    ["83", 85],
    ["60", 80],
    ["abc", 100],
    ["125", 125],
  ])("loads stored %j as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(SCALE_STORAGE_KEY, stored);
    expect(readStoredScalePercent()).toBe(expected);
  });

  it("sets the root factor and stores the percent", () => {
    applyScalePercent(85);
    expect(document.documentElement.style.getPropertyValue("--ui-scale")).toBe("0.85");
    expect(window.localStorage.getItem(SCALE_STORAGE_KEY)).toBe("85");
    applyScalePercent(100);
    expect(document.documentElement.style.getPropertyValue("--ui-scale")).toBe("1");
  });
});
