// @vitest-environment node
// Dates are built in the process's local time zone, as the view reads them, so the labels hold in any zone.
import { describe, expect, it } from "vitest";
import { translate } from "../i18n/messages";
import { axisLabel, bucketLabel, durationText, labelledIndices, periodLabel } from "./labels";

const zh = (key: Parameters<typeof translate>[1], values?: Parameters<typeof translate>[2]) =>
  translate("zh-CN", key, values);
const en = (key: Parameters<typeof translate>[1], values?: Parameters<typeof translate>[2]) =>
  translate("en", key, values);

/** The 24 hours ending with 14:00 on 2 March: they cross midnight. */
const hours = Array.from({ length: 24 }, (_, i) => new Date(2026, 2, 1, 15 + i));

describe("the statistics' labels", () => {
  it("write a bucket as its day, with its hour in the 24 hours", () => {
    const at = new Date(2026, 5, 1, 14);
    expect(bucketLabel(at, "7d", "zh-CN")).toBe("06-01");
    expect(bucketLabel(at, "7d", "en")).toBe("Jun 1");
    expect(bucketLabel(at, "24h", "zh-CN")).toBe("06-01 14:00");
    expect(bucketLabel(at, "24h", "en")).toBe("Jun 1, 2 PM");
  });

  it("give the hours the day where a new day begins and at the first label", () => {
    const labelled = [0, 3, 9, 15, 23];
    const labels = (language: "zh-CN" | "en") =>
      labelled.map((index, i) => axisLabel(hours, index, labelled[i - 1], "24h", language));
    // 15:00 on the 1st, 18:00, 00:00 on the 2nd, 06:00, 14:00.
    expect(labels("zh-CN")).toEqual(["03-01 15:00", "18:00", "03-02 00:00", "06:00", "14:00"]);
    expect(labels("en")).toEqual(["Mar 1, 3 PM", "6 PM", "Mar 2, 12 AM", "6 AM", "2 PM"]);
  });

  it("name the period from the first bucket to the last, across the day boundary", () => {
    expect(periodLabel(hours, "24h", "zh-CN", zh)).toBe("03-01 15:00 至 03-02 14:00");
    const week = Array.from({ length: 7 }, (_, i) => new Date(2026, 1, 25 + i));
    expect(periodLabel(week, "7d", "en", en)).toBe("Feb 25 to Mar 3");
    expect(periodLabel([], "7d", "en", en)).toBe("");
  });

  it("label fewer buckets as they get narrower, always the newest", () => {
    expect(labelledIndices(7, "7d", 700)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(labelledIndices(7, "7d", 210)).toEqual([0, 2, 4, 6]);
    const ninety = labelledIndices(90, "90d", 600);
    expect(ninety.at(-1)).toBe(89);
    expect(ninety.length).toBeLessThanOrEqual(12);
    // An hour that carries its day needs more room than a day.
    expect(labelledIndices(24, "24h", 330)).toEqual([7, 15, 23]);
    expect(labelledIndices(24, "24h", 530)).toEqual([3, 7, 11, 15, 19, 23]);
  });

  it("write durations in hours and minutes", () => {
    expect(durationText(0, zh)).toBe("0 分钟");
    expect(durationText(59 * 60 + 20, zh)).toBe("59 分钟");
    expect(durationText(36 * 3600 + 5 * 60, zh)).toBe("36 小时 5 分");
    expect(durationText(3600, en)).toBe("1 h 0 min");
  });
});
