// The four charts of the statistics view as uPlot options: time waiting and processing within the uptime,
// tasks settled with crashes marked, GPU load and temperature, and VRAM. The x axis is the bucket's place
// in the range, so every bucket is one bar wide whatever its length, and labelled in local time.
import uPlot from "uplot";
import type { NodeStatisticsRange } from "../bridge";
import type { Language } from "../i18n/language";
import type { Translate } from "../i18n/messages";
import type { ChartColours } from "./chartColours";
import {
  axisLabel,
  bucketLabel,
  celsiusText,
  durationText,
  gibText,
  labelledIndices,
  percentText,
} from "./labels";
import type { Columns, StatisticsSeries } from "./series";

export type ChartKind = "time" | "tasks" | "gpu" | "vram";

export interface ChartContext {
  readonly series: StatisticsSeries;
  readonly range: NodeStatisticsRange;
  readonly language: Language;
  readonly t: Translate;
  readonly colours: ChartColours;
}

export interface ChartSize {
  readonly width: number;
  readonly height: number;
}

const BAR_SIZE: [number, number] = [0.72, 40];
const PEAK_DASH = [5, 4];

type Value = (self: uPlot, raw: number | null, seriesIndex: number, index: number | null) => string;

/** A legend value: the bucket's own figure, or nothing while the cursor is off the chart. */
function valueOf(column: readonly (number | null)[], format: (v: number) => string): Value {
  return (_self, _raw, _series, index) => {
    const value = index === null ? null : column[index];
    return value === null || value === undefined ? "–" : format(value);
  };
}

/**
 * The page is scaled with a CSS transform (the sidebar's zoom), and uPlot measures the pointer against the
 * plot's box as drawn: the pointer is handed on as if the plot were drawn at its own size.
 */
const unscaledPointer: uPlot.Cursor.MouseListenerFactory = (self, _target, handler) => (event) => {
  const scale = Number.parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--ui-scale"));
  if (!Number.isFinite(scale) || scale <= 0 || scale === 1) return handler(event);
  const box = self.over.getBoundingClientRect();
  return handler(
    new MouseEvent(event.type, {
      clientX: box.left + (event.clientX - box.left) / scale,
      clientY: box.top + (event.clientY - box.top) / scale,
      movementX: event.movementX,
      movementY: event.movementY,
      buttons: event.buttons,
    }),
  );
};

function plotWidth(self: uPlot): number {
  const width = self.bbox.width / uPlot.pxRatio;
  return width > 0 ? width : self.width;
}

function xAxis(context: ChartContext): uPlot.Axis {
  const { series, range, language, colours } = context;
  const count = series.starts.length;
  return {
    stroke: colours.text,
    font: colours.font,
    grid: { show: false },
    ticks: { stroke: colours.grid, size: 4 },
    splits: (self) => labelledIndices(count, range, plotWidth(self)),
    values: (_self, splits) => {
      let previous: number | undefined;
      return splits.map((index) => {
        const label = axisLabel(series.starts, index, previous, range, language);
        previous = index;
        return label;
      });
    },
  };
}

function yAxis(
  context: ChartContext,
  scale: string,
  format: (value: number) => string,
  side: 1 | 3 = 3,
): uPlot.Axis {
  return {
    scale,
    side,
    stroke: context.colours.text,
    font: context.colours.font,
    size: 56,
    grid: side === 3 ? { stroke: context.colours.grid, width: 1 } : { show: false },
    ticks: { show: false },
    values: (_self, splits) => splits.map((v) => (v === null || v === undefined ? "" : format(v))),
  };
}

function maxOf(column: readonly (number | null)[] | undefined): number {
  let max = 0;
  for (const v of column ?? []) if (v !== null && v > max) max = v;
  return max;
}

function base(
  context: ChartContext,
  size: ChartSize,
  scales: uPlot.Scales,
  axes: uPlot.Axis[],
  series: uPlot.Series[],
): uPlot.Options {
  const { series: shaped, range, language, t } = context;
  const count = shaped.starts.length;
  return {
    width: size.width,
    height: size.height,
    legend: { show: true, live: true },
    cursor: {
      bind: { mousemove: unscaledPointer },
      drag: { x: false, y: false },
      points: { show: false },
    },
    scales: { x: { time: false, range: [-0.5, Math.max(count, 1) - 0.5] }, ...scales },
    axes: [xAxis(context), ...axes],
    series: [
      {
        label: t("statistics.legend.when"),
        value: (_self, raw) => {
          const start = raw === null ? undefined : shaped.starts[raw];
          return start === undefined ? "–" : bucketLabel(start, range, language);
        },
      },
      ...series,
    ],
  };
}

function timeChart(context: ChartContext, size: ChartSize): uPlot.Options {
  const { series, t, colours } = context;
  const [, uptime, stacked, processing] = series.time;
  const waiting = stacked.map((v, i) => (v === null ? null : v - (processing[i] ?? 0)));
  const unit = series.timeUnitSeconds;
  const duration = (v: number) => durationText(v * unit, t);
  const full = unit === 60 ? 60 : 24;
  const bars = uPlot.paths.bars?.({ size: BAR_SIZE });
  return base(
    context,
    size,
    { time: { range: (_self, _min, max) => [0, Math.max(full, max ?? 0)] } },
    [yAxis(context, "time", (v) => String(Math.round(v)))],
    [
      {
        label: t("statistics.series.uptime"),
        scale: "time",
        paths: bars,
        fill: colours.uptime,
        stroke: colours.uptime,
        points: { show: false },
        value: valueOf(uptime, duration),
      },
      {
        label: t("statistics.series.waiting"),
        scale: "time",
        paths: bars,
        fill: colours.waiting,
        stroke: colours.waiting,
        points: { show: false },
        value: valueOf(waiting, duration),
      },
      {
        label: t("statistics.series.processing"),
        scale: "time",
        paths: bars,
        fill: colours.processing,
        stroke: colours.processing,
        points: { show: false },
        value: valueOf(processing, duration),
      },
    ],
  );
}

function tasksChart(context: ChartContext, size: ChartSize): uPlot.Options {
  const { series, t, colours } = context;
  const [, settled, crashes] = series.tasks;
  const count = (v: number) => String(Math.round(v));
  return base(
    context,
    size,
    {
      tasks: { range: (_self, _min, max) => [0, Math.max(4, Math.ceil((max ?? 0) * 1.1))] },
      crashes: { range: (_self, _min, max) => [0, Math.max(3, (max ?? 0) + 1)] },
    },
    [
      yAxis(context, "tasks", count),
      {
        ...yAxis(context, "crashes", count, 1),
        size: 36,
        stroke: colours.crash,
        splits: (_self, _axis, _min, max) => Array.from({ length: Math.floor(max) + 1 }, (_, i) => i),
      },
    ],
    [
      {
        label: t("statistics.series.settled"),
        scale: "tasks",
        paths: uPlot.paths.bars?.({ size: BAR_SIZE }),
        fill: colours.settled,
        stroke: colours.settled,
        points: { show: false },
        value: valueOf(settled, count),
      },
      {
        label: t("statistics.series.crashes"),
        scale: "crashes",
        paths: () => null,
        stroke: colours.crash,
        fill: colours.crash,
        points: { show: true, size: 10, width: 2, stroke: colours.crash, fill: colours.crash },
        value: valueOf(
          crashes.map((v) => v ?? 0),
          count,
        ),
      },
    ],
  );
}

function line(
  label: string,
  scale: string,
  colour: string,
  column: readonly (number | null)[],
  format: (v: number) => string,
  peak: boolean,
): uPlot.Series {
  return {
    label,
    scale,
    stroke: colour,
    width: peak ? 1.5 : 2,
    dash: peak ? PEAK_DASH : undefined,
    spanGaps: false,
    points: { size: 5, fill: colour, stroke: colour },
    value: valueOf(column, format),
  };
}

function gpuChart(context: ChartContext, size: ChartSize): uPlot.Options {
  const { series, t, colours } = context;
  const [, utilizationAvg, utilizationPeak, temperatureAvg, temperaturePeak] = series.gpu;
  const hottest = Math.max(maxOf(temperatureAvg), maxOf(temperaturePeak));
  return base(
    context,
    size,
    {
      load: { range: [0, 100] },
      temperature: { range: [20, Math.max(100, Math.ceil(hottest / 10) * 10)] },
    },
    [
      yAxis(context, "load", percentText),
      { ...yAxis(context, "temperature", celsiusText, 1), stroke: colours.temperature },
    ],
    [
      line(t("statistics.series.loadAvg"), "load", colours.load, utilizationAvg, percentText, false),
      line(t("statistics.series.loadPeak"), "load", colours.load, utilizationPeak, percentText, true),
      line(
        t("statistics.series.temperatureAvg"),
        "temperature",
        colours.temperature,
        temperatureAvg,
        celsiusText,
        false,
      ),
      line(
        t("statistics.series.temperaturePeak"),
        "temperature",
        colours.temperature,
        temperaturePeak,
        celsiusText,
        true,
      ),
    ],
  );
}

function vramChart(context: ChartContext, size: ChartSize): uPlot.Options {
  const { series, t, colours } = context;
  const [, average, peak] = series.vram;
  const top = Math.max(maxOf(average), maxOf(peak));
  return base(
    context,
    size,
    { vram: { range: [0, top > 0 ? Math.ceil(top * 1.15) : 1] } },
    [yAxis(context, "vram", gibText)],
    [
      line(t("statistics.series.vramAvg"), "vram", colours.vram, average, gibText, false),
      line(t("statistics.series.vramPeak"), "vram", colours.vram, peak, gibText, true),
    ],
  );
}

const BUILDERS: Record<ChartKind, (context: ChartContext, size: ChartSize) => uPlot.Options> = {
  time: timeChart,
  tasks: tasksChart,
  gpu: gpuChart,
  vram: vramChart,
};

export function chartOptions(kind: ChartKind, context: ChartContext, size: ChartSize): uPlot.Options {
  return BUILDERS[kind](context, size);
}

export function chartColumns(kind: ChartKind, series: StatisticsSeries): Columns {
  return series[kind];
}
