// The charts' colours and font, read from the theme's tokens (ui/style/tokens.css) where the chart is drawn,
// so a chart drawn after a theme change takes the other palette.
export interface ChartColours {
  readonly text: string;
  readonly grid: string;
  readonly font: string;
  readonly uptime: string;
  readonly waiting: string;
  readonly processing: string;
  readonly settled: string;
  readonly crash: string;
  readonly load: string;
  readonly temperature: string;
  readonly vram: string;
}

const TOKENS: Record<Exclude<keyof ChartColours, "font">, string> = {
  text: "--text-muted",
  grid: "--border",
  uptime: "--surface-stronger",
  waiting: "--cyan",
  processing: "--accent",
  settled: "--success",
  crash: "--danger",
  load: "--cyan",
  temperature: "--warning",
  vram: "--accent-strong",
};

/** Where a token is missing (a style sheet not loaded), a grey that reads on both themes. */
const FALLBACK = "#8a8fa3";

export function readChartColours(element: Element): ChartColours {
  const style = getComputedStyle(element);
  const token = (name: string) => style.getPropertyValue(name).trim();
  const colours = Object.fromEntries(
    Object.entries(TOKENS).map(([key, name]) => [key, token(name) || FALLBACK]),
  ) as Record<keyof typeof TOKENS, string>;
  const family = token("--font-brand-sans") || "sans-serif";
  return { ...colours, font: `12px ${family}` };
}
