// The statistics view on a scripted bridge: what it shows while it reads, for no history, for a history it
// cannot read and for a recorded one, and how it asks. happy-dom draws nothing, so only what uPlot cannot
// start without is stubbed (a 2D context and Path2D); the drawing itself is checked in Chromium
// (ui/e2e/panel.test.mjs).
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { simulatedStatistics } from "../bridge/simulatedStatistics";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { StatisticsView } from "./StatisticsView";
import { STATISTICS_REFRESH_MS } from "./useNodeStatistics";

// No daylight-saving change falls in the week before, in any zone, so the week's totals are the same everywhere.
const NOW = new Date(2026, 5, 20, 12, 30);

/** A 2D context that accepts every call and property. */
function inertContext(): unknown {
  const target: Record<string | symbol, unknown> = {};
  return new Proxy(target, {
    get: (t, name) => (name in t ? t[name] : () => ({ width: 0 })),
    set: (t, name, value) => {
      t[name] = value;
      return true;
    },
  });
}

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => inertContext() as CanvasRenderingContext2D,
  );
  vi.stubGlobal(
    "Path2D",
    class {
      moveTo() {}
      lineTo() {}
      rect() {}
      arc() {}
      closePath() {}
      bezierCurveTo() {}
      quadraticCurveTo() {}
      addPath() {}
    },
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function open() {
  const bridge = new ScriptedBridge();
  render(<StatisticsView bridge={bridge} />);
  return bridge;
}

async function answer(bridge: ScriptedBridge, value: unknown) {
  await act(async () => bridge.answer("getNodeStatistics", value));
}

const totals = () =>
  Object.fromEntries(
    screen.getAllByRole("term").map((term) => [term.textContent, term.nextElementSibling?.textContent ?? ""]),
  );

describe("the statistics view", () => {
  it("reads the last 7 days when it opens and shows the totals and four charts with their summaries", async () => {
    const bridge = open();
    expect(screen.getByRole("status").textContent).toBe("正在读取历史记录…");
    expect(bridge.callsOf("getNodeStatistics")).toEqual([{ range: "7d" }]);
    expect(screen.getByRole("radio", { name: "7 天" }).getAttribute("aria-checked")).toBe("true");

    await answer(bridge, simulatedStatistics("7d", "recorded", NOW));
    expect(screen.getByText("06-14 至 06-20")).toBeTruthy();
    expect(totals()).toEqual({
      运行时长: "96 小时 48 分",
      等单时长: "50 小时 26 分",
      处理时长: "43 小时 27 分",
      已结算任务: "1815",
      崩溃次数: "1",
    });
    const charts = screen.getAllByRole("img");
    expect(charts.map((chart) => chart.getAttribute("aria-label"))).toEqual([
      "等单与处理时长，06-14 至 06-20：等单 50 小时 26 分，处理 43 小时 27 分，共运行 96 小时 48 分",
      "已结算任务与崩溃，06-14 至 06-20：共结算 1815 个任务，崩溃 1 次",
      expect.stringMatching(
        /^GPU 负载与温度，06-14 至 06-20：GPU 负载平均 \d+%，峰值 100%；温度平均 \d+ °C，峰值 \d+ °C$/,
      ),
      expect.stringMatching(/^显存占用，06-14 至 06-20：显存平均占用 [\d.]+ GiB，峰值 [\d.]+ GiB$/),
    ]);
    for (const chart of charts) expect(chart.querySelector("canvas")).not.toBeNull();
  });

  it("asks for one range at a time: a change while a call is out waits, and only the newest range is asked next", async () => {
    const bridge = open();
    const group = screen.getByRole("radiogroup", { name: "统计时间范围" });
    fireEvent.click(within(group).getByRole("radio", { name: "24 小时" }));
    fireEvent.keyDown(group, { key: "End" });
    expect(screen.getByRole("radio", { name: "90 天" }).getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: "90 天" }));
    expect(bridge.callsOf("getNodeStatistics")).toEqual([{ range: "7d" }]);

    // The week's answer is no longer wanted: dropped, and the 90 days asked for.
    await answer(bridge, simulatedStatistics("7d", "recorded", NOW));
    expect(screen.getByRole("status").textContent).toBe("正在读取历史记录…");
    expect(bridge.callsOf("getNodeStatistics")).toEqual([{ range: "7d" }, { range: "90d" }]);
    await answer(bridge, simulatedStatistics("90d", "recorded", NOW));
    expect(screen.getByText("03-23 至 06-20")).toBeTruthy();

    fireEvent.keyDown(group, { key: "ArrowRight" });
    expect(screen.getByRole("radio", { name: "24 小时" }).getAttribute("aria-checked")).toBe("true");
    expect(bridge.callsOf("getNodeStatistics").at(-1)).toEqual({ range: "24h" });
    // The 90 days stay in view, marked busy, until the hours arrive.
    expect(screen.getByText("03-23 至 06-20")).toBeTruthy();
    expect(screen.getByRole("region", { name: "节点统计" }).getAttribute("aria-busy")).toBe("true");
    await answer(bridge, simulatedStatistics("24h", "recorded", NOW));
    expect(screen.getByText("06-19 13:00 至 06-20 12:00")).toBeTruthy();
    expect(screen.getByRole("region", { name: "节点统计" }).getAttribute("aria-busy")).toBe("false");
  });

  it("reads again every minute while it is open, and not after it closes", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const bridge = new ScriptedBridge();
    const view = render(<StatisticsView bridge={bridge} />);
    await answer(bridge, simulatedStatistics("7d", "recorded", NOW));
    act(() => vi.advanceTimersByTime(STATISTICS_REFRESH_MS));
    expect(bridge.callsOf("getNodeStatistics")).toEqual([{ range: "7d" }, { range: "7d" }]);
    // A minute without an answer adds no second call.
    act(() => vi.advanceTimersByTime(STATISTICS_REFRESH_MS));
    expect(bridge.callsOf("getNodeStatistics")).toHaveLength(2);
    view.unmount();
    await act(async () => bridge.answer("getNodeStatistics", simulatedStatistics("7d", "recorded", NOW)));
    act(() => vi.advanceTimersByTime(3 * STATISTICS_REFRESH_MS));
    expect(bridge.callsOf("getNodeStatistics")).toHaveLength(2);
  });

  it("says so when there is no history yet, and when the GPU was never read", async () => {
    const bridge = open();
    await answer(bridge, simulatedStatistics("7d", "empty", NOW));
    expect(screen.getByRole("status").textContent).toBe("还没有历史记录。节点运行之后，这里会显示它的统计。");
    expect(screen.queryAllByRole("img")).toEqual([]);

    fireEvent.click(screen.getByRole("radio", { name: "24 小时" }));
    const hours = simulatedStatistics("24h", "recorded", NOW);
    const withoutGpu = hours.buckets.map((b) => ({
      ...b,
      gpuUtilizationAvgPercent: null,
      gpuUtilizationPeakPercent: null,
      vramUsedAvgBytes: null,
      vramUsedPeakBytes: null,
      temperatureAvgC: null,
      temperaturePeakC: null,
      powerAvgW: null,
      powerPeakW: null,
    }));
    await answer(bridge, { ...hours, buckets: withoutGpu });
    expect(screen.getAllByRole("img")).toHaveLength(2);
    expect(screen.getAllByText("这段时间没有 GPU 读数。")).toHaveLength(2);
  });

  it.each([
    [
      "answers that it cannot read the history",
      (b: ScriptedBridge) => answer(b, simulatedStatistics("7d", "unavailable", NOW)),
    ],
    ["fails", (b: ScriptedBridge) => act(async () => b.fail("getNodeStatistics", "database is locked"))],
    ["answers nothing it knows", (b: ScriptedBridge) => answer(b, null)],
  ])(
    "says the history is unavailable when the backend %s, and reads again on a new range",
    async (_case, settle) => {
      const bridge = open();
      await settle(bridge);
      expect(screen.getByRole("status").textContent).toBe("历史记录暂不可用，节点照常运行。请稍后再看。");
      fireEvent.click(screen.getByRole("radio", { name: "30 天" }));
      await answer(bridge, simulatedStatistics("30d", "recorded", NOW));
      expect(screen.getByText("05-22 至 06-20")).toBeTruthy();
    },
  );
});
