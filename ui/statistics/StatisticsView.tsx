// The node's statistics: the range, the totals over it as text, and four charts (time waiting and
// processing, tasks settled and crashes, GPU load and temperature, VRAM), each with a summary in words.
// Loaded as a chunk of its own when the view first opens, with the chart library.
import { ChartColumn } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import type { NodeStatisticsRange, ProviderBridge } from "../bridge";
import { useLanguage, useT } from "../i18n/LanguageProvider";
import type { MessageKey } from "../i18n/messages";
import type { ChartColours } from "./chartColours";
import { type ChartKind, type ChartSize, chartColumns, chartOptions } from "./chartOptions";
import { RangeSelector } from "./RangeSelector";
import { type StatisticsSeries, statisticsSeries } from "./series";
import { chartSummary, totalsText } from "./summaries";
import { periodLabel } from "./labels";
import { UplotChart } from "./UplotChart";
import { useNodeStatistics } from "./useNodeStatistics";

const CHART_HEIGHT = 220;

const CHARTS: readonly { kind: ChartKind; title: MessageKey }[] = [
  { kind: "time", title: "statistics.chart.time" },
  { kind: "tasks", title: "statistics.chart.tasks" },
  { kind: "gpu", title: "statistics.chart.gpu" },
  { kind: "vram", title: "statistics.chart.vram" },
];

export interface StatisticsViewProps {
  readonly bridge: ProviderBridge;
}

export function StatisticsView({ bridge }: StatisticsViewProps) {
  const t = useT();
  const [range, setRange] = useState<NodeStatisticsRange>("7d");
  const { state, pending } = useNodeStatistics(bridge, range);
  const series = useMemo(
    () => (state.kind === "ready" ? statisticsSeries(state.statistics) : undefined),
    [state],
  );

  let body;
  if (state.kind === "unavailable") {
    body = (
      <p className="statistics-note is-unavailable" role="status">
        {t("statistics.unavailable")}
      </p>
    );
  } else if (state.kind === "ready" && series !== undefined) {
    body = <StatisticsBody series={series} range={state.statistics.range} />;
  } else {
    body = (
      <p className="statistics-note" role="status">
        {t("statistics.loading")}
      </p>
    );
  }

  return (
    <div className="statistics-layout">
      <header className="toolbar statistics-toolbar">
        <h1 className="toolbar-title">
          <ChartColumn size={26} aria-hidden="true" />
          {t("statistics.title")}
        </h1>
        <RangeSelector value={range} onChange={setRange} />
      </header>
      <section
        className={pending ? "panel statistics-panel is-pending" : "panel statistics-panel"}
        aria-label={t("statistics.title")}
        aria-busy={pending}
      >
        {body}
      </section>
    </div>
  );
}

function StatisticsBody({ series, range }: { series: StatisticsSeries; range: NodeStatisticsRange }) {
  const t = useT();
  const language = useLanguage();
  if (series.empty) {
    return (
      <p className="statistics-note" role="status">
        {t("statistics.empty")}
      </p>
    );
  }
  const totals = totalsText(series.totals, t);
  return (
    <>
      <p className="statistics-period">{periodLabel(series.starts, range, language, t)}</p>
      <dl className="statistics-totals">
        {totals.map(({ label, value }) => (
          <div key={label} className="statistics-total">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="statistics-charts">
        {CHARTS.map(({ kind, title }) => (
          <figure key={kind} className="statistics-chart">
            <figcaption>
              {t(title)}
              {kind === "time" && (
                <span className="statistics-unit">
                  {t(series.timeUnitSeconds === 60 ? "statistics.unit.minutes" : "statistics.unit.hours")}
                </span>
              )}
            </figcaption>
            {(kind === "gpu" || kind === "vram") && !series.hasGpu ? (
              <p className="statistics-note">{t("statistics.noGpu")}</p>
            ) : (
              <Chart kind={kind} series={series} range={range} />
            )}
          </figure>
        ))}
      </div>
    </>
  );
}

function Chart({
  kind,
  series,
  range,
}: {
  kind: ChartKind;
  series: StatisticsSeries;
  range: NodeStatisticsRange;
}) {
  const t = useT();
  const language = useLanguage();
  const options = useCallback(
    (size: ChartSize, colours: ChartColours) =>
      chartOptions(kind, { series, range, language, t, colours }, size),
    [kind, series, range, language, t],
  );
  const data = useMemo(() => chartColumns(kind, series), [kind, series]);
  const label = t("statistics.chartLabel", {
    title: t(CHARTS.find((c) => c.kind === kind)?.title ?? "statistics.chart.time"),
    period: periodLabel(series.starts, range, language, t),
    summary: chartSummary(kind, series, t),
  });
  return <UplotChart options={options} data={data} height={CHART_HEIGHT} label={label} />;
}
