// The window's backdrop: the gradients of the theme's tokens (--html-bg, --body-bg and the app shell's),
// drawn once into a canvas as the style sheets would paint them. Without a GPU the engine repaints every
// layer under each changed rectangle, and a dozen gradients under the log cost more than the log itself;
// a canvas is copied instead. Only the forms the tokens use are read: circles at a position fading to
// transparent, and linear gradients at an angle; anything else leaves the style sheets to paint.

export interface Rgba {
  readonly r: number;
  readonly g: number;
  readonly b: number;
  readonly a: number;
}

export interface GradientStop {
  /** 0 at the gradient's start, 1 at its end. */
  readonly offset: number;
  readonly color: Rgba;
}

export type GradientLayer =
  | { readonly kind: "linear"; readonly angleDeg: number; readonly stops: readonly GradientStop[] }
  | {
      readonly kind: "radial";
      /** The circle's centre as a fraction of the box's width and height. */
      readonly x: number;
      readonly y: number;
      readonly stops: readonly GradientStop[];
    };

/** One element's background layers, listed top first as in CSS, and the element's opacity. */
export interface BackdropStack {
  readonly layers: readonly GradientLayer[];
  readonly opacity: number;
}

/** Splits at the commas outside parentheses. */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts;
}

function parseColor(text: string): Rgba | "transparent" | undefined {
  const value = text.trim().toLowerCase();
  if (value === "transparent") return "transparent";
  // The built style sheet writes colours short: #rgb, #rgba, #rrggbb, #rrggbbaa.
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(value)?.[1];
  if (hex !== undefined) {
    const full = hex.length <= 4 ? [...hex].map((c) => c + c).join("") : hex;
    const channel = (i: number) => Number.parseInt(full.slice(i * 2, i * 2 + 2), 16);
    return { r: channel(0), g: channel(1), b: channel(2), a: full.length === 8 ? channel(3) / 255 : 1 };
  }
  const fn = /^rgba?\(([^)]*)\)$/.exec(value)?.[1];
  if (fn === undefined) return undefined;
  const numbers = fn
    .split(/[\s,/]+/)
    .filter(Boolean)
    .map(Number);
  if (numbers.length < 3 || numbers.length > 4 || numbers.some((n) => !Number.isFinite(n))) return undefined;
  const [r = 0, g = 0, b = 0, a = 1] = numbers;
  return { r, g, b, a };
}

function parsePercent(text: string): number | undefined {
  const match = /^(-?\d+(?:\.\d+)?)%$/.exec(text.trim());
  return match?.[1] === undefined ? undefined : Number(match[1]) / 100;
}

/** "<color> [<percent>]" stops; a transparent stop takes its neighbour's colour at no alpha, as CSS mixes. */
function parseStops(parts: readonly string[]): GradientStop[] | undefined {
  const read: { color: Rgba | "transparent"; offset: number | undefined }[] = [];
  for (const part of parts) {
    const match = /^(.*?)(?:\s+(-?\d+(?:\.\d+)?%))?$/.exec(part.trim());
    const color = match?.[1] === undefined ? undefined : parseColor(match[1]);
    if (color === undefined) return undefined;
    read.push({ color, offset: match?.[2] === undefined ? undefined : parsePercent(match[2]) });
  }
  if (read.length < 2) return undefined;
  // Stops without a position: the first at 0, the last at 1, those between spread evenly.
  const offsets = read.map((stop) => stop.offset);
  offsets[0] ??= 0;
  offsets[offsets.length - 1] ??= 1;
  for (let i = 1; i < offsets.length - 1; i++) {
    if (offsets[i] !== undefined) continue;
    let next = i + 1;
    while (offsets[next] === undefined) next++;
    const before = offsets[i - 1] ?? 0;
    const after = offsets[next] ?? 1;
    offsets[i] = before + (after - before) / (next - i + 1);
  }
  const opaque = read.find((stop) => stop.color !== "transparent")?.color;
  if (opaque === undefined || opaque === "transparent") return undefined;
  let last: Rgba = opaque;
  return read.map((stop, i) => {
    const color = stop.color === "transparent" ? { ...last, a: 0 } : stop.color;
    if (stop.color !== "transparent") last = stop.color;
    return { offset: Math.min(1, Math.max(0, offsets[i] ?? 0)), color };
  });
}

const KEYWORD_X: Readonly<Record<string, number>> = { left: 0, center: 0.5, right: 1 };
const KEYWORD_Y: Readonly<Record<string, number>> = { top: 0, center: 0.5, bottom: 1 };

/** "at top", "at bottom right", "at 85% 18%". */
function parsePosition(text: string): { x: number; y: number } | undefined {
  const words = text.trim().split(/\s+/);
  let x: number | undefined;
  let y: number | undefined;
  const percents: number[] = [];
  for (const word of words) {
    const percent = parsePercent(word);
    if (percent !== undefined) percents.push(percent);
    else if (word in KEYWORD_Y && word !== "center") y = KEYWORD_Y[word];
    else if (word in KEYWORD_X && word !== "center") x = KEYWORD_X[word];
    else if (word !== "center") return undefined;
  }
  if (percents.length > 0) [x, y] = [percents[0], percents[1] ?? 0.5];
  return { x: x ?? 0.5, y: y ?? 0.5 };
}

function parseLayer(text: string): GradientLayer | undefined {
  const match = /^(linear|radial)-gradient\((.*)\)$/s.exec(text.trim());
  if (match?.[1] === undefined || match[2] === undefined) return undefined;
  const [first = "", ...rest] = splitTopLevel(match[2]);
  if (match[1] === "linear") {
    // Without a direction it runs top to bottom, and the first part is a stop.
    const angle = /^(-?\d+(?:\.\d+)?)deg$/.exec(first)?.[1];
    const stops = parseStops(angle === undefined ? [first, ...rest] : rest);
    return stops && { kind: "linear", angleDeg: angle === undefined ? 180 : Number(angle), stops };
  }
  const shape = /^circle\s+at\s+(.+)$/.exec(first)?.[1];
  const position = shape === undefined ? undefined : parsePosition(shape);
  const stops = parseStops(rest);
  return position && stops && { kind: "radial", ...position, stops };
}

/** A background's gradient layers, top first; undefined when any layer is of a form not read here. */
export function parseBackground(text: string): GradientLayer[] | undefined {
  const value = text.replace(/\s+/g, " ").trim();
  if (value === "" || value === "none") return [];
  const layers: GradientLayer[] = [];
  for (const part of splitTopLevel(value)) {
    const layer = parseLayer(part);
    if (layer === undefined) return undefined;
    layers.push(layer);
  }
  return layers;
}

/** The radius of a circle's gradient sized to the box's farthest corner, as CSS sizes it by default. */
export function farthestCorner(x: number, y: number, width: number, height: number): number {
  const dx = Math.max(x, width - x);
  const dy = Math.max(y, height - y);
  return Math.hypot(dx, dy);
}

function css(color: Rgba): string {
  return `rgba(${color.r}, ${color.g}, ${color.b}, ${color.a})`;
}

function paintLayer(context: CanvasRenderingContext2D, layer: GradientLayer, width: number, height: number) {
  let gradient: CanvasGradient;
  if (layer.kind === "linear") {
    // The CSS gradient line: through the centre at the angle, long enough to reach the corners.
    const radians = (layer.angleDeg * Math.PI) / 180;
    const dx = Math.sin(radians);
    const dy = -Math.cos(radians);
    const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2;
    gradient = context.createLinearGradient(
      width / 2 - dx * half,
      height / 2 - dy * half,
      width / 2 + dx * half,
      height / 2 + dy * half,
    );
  } else {
    const cx = layer.x * width;
    const cy = layer.y * height;
    gradient = context.createRadialGradient(cx, cy, 0, cx, cy, farthestCorner(cx, cy, width, height));
  }
  for (const stop of layer.stops) gradient.addColorStop(stop.offset, css(stop.color));
  context.fillStyle = gradient;
  context.fillRect(0, 0, width, height);
}

/** Paints the stacks, bottom first, each with its layers bottom first and its opacity over the group. */
export function paintBackdrop(
  context: CanvasRenderingContext2D,
  stacks: readonly BackdropStack[],
  width: number,
  height: number,
  makeCanvas: () => HTMLCanvasElement,
): boolean {
  context.clearRect(0, 0, width, height);
  for (const stack of stacks) {
    let target = context;
    let group: HTMLCanvasElement | undefined;
    if (stack.opacity < 1) {
      group = makeCanvas();
      group.width = width;
      group.height = height;
      const groupContext = group.getContext("2d");
      if (groupContext === null) return false;
      target = groupContext;
    }
    for (const layer of [...stack.layers].reverse()) paintLayer(target, layer, width, height);
    if (group !== undefined) {
      context.globalAlpha = stack.opacity;
      context.drawImage(group, 0, 0);
      context.globalAlpha = 1;
    }
  }
  return true;
}
