import { describe, expect, it } from "vitest";
import zhCN from "./catalogs/zh-CN.json";
import { formatDateTime } from "./format";
import { translate, type MessageKey } from "./messages";

// One value per argument the catalogs use; the Chinese text takes them as they are.
const SAMPLE_VALUES: Record<string, string | number> = {
  count: 3,
  current: 2,
  total: 5,
  pid: "4321",
  reason: "gui_stop",
  restarts: 5,
  seconds: 2,
  attempt: 1,
  version: "0.7.0",
  error: "boom",
  prefix: "qtp-",
  startedAt: "2025-06-01 14:30:05",
  status: "连接中",
  owner: "后台服务",
  state: "运行中",
  label: "后台服务的节点日志",
  from: "06-01",
  to: "06-07",
  hours: 12,
  minutes: 30,
  title: "显存占用",
  period: "06-01 至 06-07",
  summary: "显存平均占用 17.5 GiB，峰值 19.8 GiB",
  waiting: "40 小时 5 分",
  processing: "12 小时 0 分",
  uptime: "55 小时 10 分",
  settled: 412,
  crashes: 2,
  load: "38%",
  loadPeak: "97%",
  temperature: "61 °C",
  temperaturePeak: "82 °C",
  vram: "17.5 GiB",
  vramPeak: "19.8 GiB",
  url: "http://127.0.0.1:9464/metrics",
  index: 1,
  used: "6.0 GiB",
  percent: "25%",
  value: "90 °C",
  name: "NVIDIA GeForce RTX 4090",
};

describe("the Chinese catalog", () => {
  it("gives every text exactly as written, its arguments put in place", () => {
    for (const [key, text] of Object.entries(zhCN)) {
      if (key === "theme.systemNow") continue;
      const expected = text.replace(/\{(\w+)\}/g, (_match, name: string) => String(SAMPLE_VALUES[name]));
      expect(translate("zh-CN", key as MessageKey, SAMPLE_VALUES), key).toBe(expected);
    }
    expect(translate("zh-CN", "theme.systemNow", { theme: "dark" })).toBe("跟随系统，当前为深色");
    expect(translate("zh-CN", "theme.systemNow", { theme: "light" })).toBe("跟随系统，当前为浅色");
  });

  it("writes counts as the Chinese texts always did, without grouping", () => {
    expect(translate("zh-CN", "log.copied", { count: 1200 })).toBe("已复制 1200 行");
  });
});

describe("the English catalog", () => {
  it("chooses the plural form and groups large numbers", () => {
    expect(translate("en", "log.copied", { count: 1 })).toBe("Copied 1 line");
    expect(translate("en", "log.copied", { count: 1200 })).toBe("Copied 1,200 lines");
    expect(translate("en", "catalog.synced", { count: 1 })).toBe("Got 1 model from the server");
    expect(translate("en", "catalog.synced", { count: 7 })).toBe("Got 7 models from the server");
    expect(translate("en", "autoRestart.scheduled", { seconds: 1, attempt: 1 })).toBe(
      "The provider node quit unexpectedly. Restarting in 1 second (attempt 1).",
    );
  });
});

describe("dates and times", () => {
  const at = new Date(2025, 5, 1, 14, 30, 5);

  it("keep the compact form in Chinese", () => {
    expect(formatDateTime(at, "zh-CN")).toBe("2025-06-01 14:30:05");
  });

  it("read as an English desktop writes them", () => {
    expect(formatDateTime(at, "en")).toBe("Jun 1, 2025, 2:30:05 PM");
  });
});
