// One GPU: its name and vendor, VRAM (and GTT where the card has it) as bars with their figures, load,
// temperature with the slowdown threshold where the card reports one, power, and the last hour.
import type { GpuReading, GpuVendor } from "../bridge";
import { useT } from "../i18n/LanguageProvider";
import type { GpuSample } from "./gpuHistory";
import { formatCelsius, formatPercent, formatWatts, memoryFigures, reportsGtt } from "./gpuFigures";
import { Sparkline } from "./Sparkline";
import { thresholdOf } from "./thermalWatch";

const VENDOR_NAMES: Readonly<Record<GpuVendor, string>> = { nvidia: "NVIDIA", amd: "AMD", intel: "Intel" };

export interface GpuCardProps {
  readonly gpu: GpuReading;
  readonly name: string;
  readonly history: readonly GpuSample[];
  readonly now: number;
}

export function GpuCard({ gpu, name, history, now }: GpuCardProps) {
  const t = useT();
  const hot = gpu.temperatureC !== null && gpu.temperatureC >= thresholdOf(gpu);
  return (
    <article className="gpu-card" aria-label={name}>
      <header className="gpu-card-header">
        <span className={`gpu-vendor is-${gpu.vendor}`}>{VENDOR_NAMES[gpu.vendor]}</span>
        <h3 className="gpu-name">{name}</h3>
        <dl className="gpu-readings">
          <div>
            <dt>{t("machine.load")}</dt>
            <dd>{formatPercent(gpu.utilizationPercent)}</dd>
          </div>
          <div className={hot ? "is-hot" : undefined}>
            <dt>{t("machine.temperature")}</dt>
            <dd>
              {formatCelsius(gpu.temperatureC)}
              {gpu.slowdownTemperatureC !== null && (
                <span className="gpu-threshold">
                  {t("machine.slowdown", { value: formatCelsius(gpu.slowdownTemperatureC) })}
                </span>
              )}
            </dd>
          </div>
          <div>
            <dt>{t("machine.power")}</dt>
            <dd>{formatWatts(gpu.powerW)}</dd>
          </div>
        </dl>
      </header>
      <MemoryBar label={t("machine.vram")} used={gpu.vramUsedBytes} total={gpu.vramTotalBytes} />
      {reportsGtt(gpu) && (
        <MemoryBar label={t("machine.gtt")} used={gpu.gttUsedBytes} total={gpu.gttTotalBytes} />
      )}
      <Sparkline samples={history} now={now} gpuName={name} />
    </article>
  );
}

interface MemoryBarProps {
  readonly label: string;
  readonly used: number | null;
  readonly total: number | null;
}

function MemoryBar({ label, used, total }: MemoryBarProps) {
  const t = useT();
  const figures = memoryFigures(used, total);
  const percentText = formatPercent(figures.percent);
  return (
    <div className="gpu-memory">
      <div className="gpu-memory-label">
        <span>{label}</span>
        <span className="gpu-memory-figures">
          {figures.used} / {figures.total}
          <span className="gpu-memory-percent">{percentText}</span>
        </span>
      </div>
      {figures.percent === null ? (
        <div className="gpu-bar" />
      ) : (
        <div
          className="gpu-bar"
          role="meter"
          aria-label={label}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(figures.percent)}
          aria-valuetext={t("machine.memoryValue", {
            used: figures.used,
            total: figures.total,
            percent: percentText,
          })}
        >
          <div className="gpu-bar-fill" style={{ transform: `scaleX(${figures.percent / 100})` }} />
        </div>
      )}
    </div>
  );
}
