// One uPlot chart in a box that gives it its width: drawn again when its options or data change (a new
// answer, another range, language or theme) and resized with the box, so it follows the window.
import { useEffect, useRef, useState } from "react";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import type { ChartColours } from "./chartColours";
import { readChartColours } from "./chartColours";
import type { ChartSize } from "./chartOptions";
import type { Columns } from "./series";

/** Below this a chart would have no room for its plot; the box scrolls instead. */
const MIN_WIDTH = 240;

export interface UplotChartProps {
  /** The chart's options for a size and the theme's colours. */
  readonly options: (size: ChartSize, colours: ChartColours) => uPlot.Options;
  readonly data: Columns;
  readonly height: number;
  /** What the chart shows, in words, for assistive technology. */
  readonly label: string;
}

/** The theme on the document (`data-theme`), followed as it changes. */
function useDocumentTheme(): string | null {
  const root = document.documentElement;
  const [theme, setTheme] = useState(() => root.getAttribute("data-theme"));
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(root.getAttribute("data-theme")));
    observer.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, [root]);
  return theme;
}

export function UplotChart({ options, data, height, label }: UplotChartProps) {
  const box = useRef<HTMLDivElement>(null);
  const theme = useDocumentTheme();

  useEffect(() => {
    const element = box.current;
    if (!element) return undefined;
    const width = () => Math.max(MIN_WIDTH, Math.floor(element.clientWidth));
    const chart = new uPlot(
      options({ width: width(), height }, readChartColours(element)),
      data as uPlot.AlignedData,
      element,
    );
    const observer =
      typeof ResizeObserver === "undefined"
        ? undefined
        : new ResizeObserver(() => {
            if (width() !== chart.width) chart.setSize({ width: width(), height });
          });
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      chart.destroy();
    };
  }, [options, data, height, theme]);

  return <div ref={box} className="statistics-chart-canvas" role="img" aria-label={label} />;
}
