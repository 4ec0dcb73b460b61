// The last hour of one GPU's load and VRAM percent as two lines, drawn as inline SVG.
import { useT } from "../i18n/LanguageProvider";
import { type GpuSample, sparklinePath } from "./gpuHistory";

const WIDTH = 360;
const HEIGHT = 48;

export interface SparklineProps {
  readonly samples: readonly GpuSample[];
  /** The newest sample's time: the right edge. */
  readonly now: number;
  readonly gpuName: string;
}

export function Sparkline({ samples, now, gpuName }: SparklineProps) {
  const t = useT();
  return (
    <figure className="gpu-history">
      <svg
        className="gpu-history-chart"
        viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label={t("machine.historyLabel", { name: gpuName })}
      >
        <path
          className="gpu-history-vram"
          d={sparklinePath(samples, (sample) => sample.vram, now, WIDTH, HEIGHT)}
          vectorEffect="non-scaling-stroke"
        />
        <path
          className="gpu-history-load"
          d={sparklinePath(samples, (sample) => sample.load, now, WIDTH, HEIGHT)}
          vectorEffect="non-scaling-stroke"
        />
      </svg>
      <figcaption className="gpu-history-legend">
        <span>{t("machine.lastHour")}</span>
        <span className="gpu-history-key is-load">{t("machine.load")}</span>
        <span className="gpu-history-key is-vram">{t("machine.vram")}</span>
      </figcaption>
    </figure>
  );
}
