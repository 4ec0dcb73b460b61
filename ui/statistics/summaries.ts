// The statistics in words: the totals over the range, and for each chart one sentence that says what it
// shows, for people who do not see the canvas.
import type { Translate } from "../i18n/messages";
import type { ChartKind } from "./chartOptions";
import { bytesAsGibText, celsiusText, durationText, percentText } from "./labels";
import type { StatisticsSeries, StatisticsTotals } from "./series";

export interface TotalText {
  readonly label: string;
  readonly value: string;
}

export function totalsText(totals: StatisticsTotals, t: Translate): TotalText[] {
  return [
    { label: t("statistics.total.uptime"), value: durationText(totals.uptimeSeconds, t) },
    { label: t("statistics.total.waiting"), value: durationText(totals.waitingSeconds, t) },
    { label: t("statistics.total.processing"), value: durationText(totals.processingSeconds, t) },
    { label: t("statistics.total.settled"), value: String(totals.tasksSettled) },
    { label: t("statistics.total.crashes"), value: String(totals.crashes) },
  ];
}

const orNone = (value: number | null, format: (v: number) => string, t: Translate) =>
  value === null ? t("statistics.summary.noReading") : format(value);

export function chartSummary(kind: ChartKind, series: StatisticsSeries, t: Translate): string {
  const { totals, gpuFigures: gpu } = series;
  switch (kind) {
    case "time":
      return t("statistics.summary.time", {
        waiting: durationText(totals.waitingSeconds, t),
        processing: durationText(totals.processingSeconds, t),
        uptime: durationText(totals.uptimeSeconds, t),
      });
    case "tasks":
      return t("statistics.summary.tasks", { settled: totals.tasksSettled, crashes: totals.crashes });
    case "gpu":
      return t("statistics.summary.gpu", {
        load: orNone(gpu.utilizationAvgPercent, percentText, t),
        loadPeak: orNone(gpu.utilizationPeakPercent, percentText, t),
        temperature: orNone(gpu.temperatureAvgC, celsiusText, t),
        temperaturePeak: orNone(gpu.temperaturePeakC, celsiusText, t),
      });
    case "vram":
      return t("statistics.summary.vram", {
        vram: orNone(gpu.vramUsedAvgBytes, bytesAsGibText, t),
        vramPeak: orNone(gpu.vramUsedPeakBytes, bytesAsGibText, t),
      });
  }
}
