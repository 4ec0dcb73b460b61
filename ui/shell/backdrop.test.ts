import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { type BackdropStack, farthestCorner, paintBackdrop, parseBackground } from "./backdrop";

// Read from the tree (the tests run at the repository's root): a style sheet's URL would be served, not read.
const tokens = readFileSync(join(process.cwd(), "ui/style/tokens.css"), "utf8");

/** Each theme block's value of `name`. */
function tokenValues(name: string): string[] {
  return [...tokens.matchAll(new RegExp(`${name}:([^;]*);`, "g"))].map((match) => match[1] ?? "");
}

describe("parseBackground", () => {
  it.each([
    ["--html-bg", [3, 3]],
    ["--body-bg", [2, 3]],
    ["--app-shell-bg", [1, 1]],
    ["--app-shell-before", [3, 3]],
    ["--app-shell-after", [3, 3]],
  ])("reads %s of both themes, so the canvas stands in for the style sheets", (name, counts) => {
    const values = tokenValues(name);
    expect(values).toHaveLength(2);
    expect(values.map((value) => parseBackground(value)?.length)).toEqual(counts);
  });

  it("reads a circle fading out as CSS mixes it: the colour kept, the alpha going to nothing", () => {
    expect(
      parseBackground("radial-gradient(circle at 85% 18%, rgba(46, 211, 255, 0.16), transparent 25%)"),
    ).toEqual([
      {
        kind: "radial",
        x: 0.85,
        y: 0.18,
        stops: [
          { offset: 0, color: { r: 46, g: 211, b: 255, a: 0.16 } },
          { offset: 0.25, color: { r: 46, g: 211, b: 255, a: 0 } },
        ],
      },
    ]);
  });

  it.each([
    ["top", 0.5, 0],
    ["bottom right", 1, 1],
    ["50% -6%", 0.5, -0.06],
    ["left", 0, 0.5],
  ])("places a circle at %s", (position, x, y) => {
    const [layer] = parseBackground(`radial-gradient(circle at ${position}, #fff, transparent 30%)`) ?? [];
    expect(layer).toMatchObject({ kind: "radial", x, y });
  });

  it("spreads the stops that have no position between their neighbours, and reads hex colours", () => {
    const [layer] = parseBackground("linear-gradient(180deg, #060611, #0a0a18, #04040b 80%)") ?? [];
    expect(layer?.kind).toBe("linear");
    expect(layer?.stops.map((stop) => stop.offset)).toEqual([0, 0.4, 0.8]);
    expect(layer?.stops[0]?.color).toEqual({ r: 6, g: 6, b: 17, a: 1 });
  });

  it("reads the short forms the built style sheet writes", () => {
    expect(
      parseBackground(
        "radial-gradient(circle at 20% 58%, #8b5cf60d, transparent 24%), linear-gradient(#ffffff1f 0%, #fff0 52%)",
      ),
    ).toEqual([
      {
        kind: "radial",
        x: 0.2,
        y: 0.58,
        stops: [
          { offset: 0, color: { r: 139, g: 92, b: 246, a: 13 / 255 } },
          { offset: 0.24, color: { r: 139, g: 92, b: 246, a: 0 } },
        ],
      },
      {
        kind: "linear",
        angleDeg: 180,
        stops: [
          { offset: 0, color: { r: 255, g: 255, b: 255, a: 31 / 255 } },
          { offset: 0.52, color: { r: 255, g: 255, b: 255, a: 0 } },
        ],
      },
    ]);
  });

  it.each([
    "conic-gradient(red, blue)",
    "radial-gradient(ellipse at top, red, blue)",
    "linear-gradient(to right, #000, #fff)",
    "url(backdrop.png)",
    "radial-gradient(circle at top, hsl(0 100% 50%), transparent 30%)",
  ])("leaves %s to the style sheets", (text) => {
    expect(parseBackground(text)).toBeUndefined();
  });
});

describe("farthestCorner", () => {
  it.each([
    [0.5 * 100, 0, 100, 80, Math.hypot(50, 80)],
    [100, 100, 100, 80, Math.hypot(100, 100)],
    [20, 40, 100, 80, Math.hypot(80, 40)],
  ])("from (%d, %d) in a %d × %d box", (x, y, width, height, radius) => {
    expect(farthestCorner(x, y, width, height)).toBeCloseTo(radius);
  });
});

describe("paintBackdrop", () => {
  /** Coordinates to a tenth of a pixel, as the log writes them. */
  const at = (args: number[]) => args.map((n) => Math.round(n * 10) / 10 + 0).join(",");
  /** A 2D context that writes down what is drawn. */
  function recordingContext(log: string[], name: string) {
    return {
      globalAlpha: 1,
      fillStyle: "" as unknown,
      clearRect: () => log.push(`${name} clear`),
      createLinearGradient: (...args: number[]) => ({
        addColorStop: (offset: number, color: string) =>
          log.push(`${name} linear ${at(args)} ${offset} ${color}`),
      }),
      createRadialGradient: (...args: number[]) => ({
        addColorStop: (offset: number, color: string) =>
          log.push(`${name} radial ${at(args)} ${offset} ${color}`),
      }),
      fillRect(this: { globalAlpha: number }) {
        log.push(`${name} fill`);
      },
      drawImage(this: { globalAlpha: number }) {
        log.push(`${name} draw group at ${this.globalAlpha}`);
      },
    };
  }

  it("paints the stacks bottom first, each layer bottom first, and a translucent stack as one group", () => {
    const log: string[] = [];
    const main = recordingContext(log, "main");
    const group = { width: 0, height: 0, getContext: () => recordingContext(log, "group") };
    const stacks: BackdropStack[] = [
      {
        layers:
          parseBackground("linear-gradient(180deg, #000, #111), linear-gradient(90deg, #222, #333)") ?? [],
        opacity: 1,
      },
      {
        layers: parseBackground("radial-gradient(circle at top, #fff, transparent 50%)") ?? [],
        opacity: 0.95,
      },
    ];
    const painted = paintBackdrop(
      main as unknown as CanvasRenderingContext2D,
      stacks,
      200,
      100,
      () => group as unknown as HTMLCanvasElement,
    );
    expect(painted).toBe(true);
    expect(log).toEqual([
      "main clear",
      // The second layer listed lies underneath: 90deg runs left to right across the box's width.
      "main linear 0,50,200,50 0 rgba(34, 34, 34, 1)",
      "main linear 0,50,200,50 1 rgba(51, 51, 51, 1)",
      "main fill",
      // 180deg runs top to bottom.
      "main linear 100,0,100,100 0 rgba(0, 0, 0, 1)",
      "main linear 100,0,100,100 1 rgba(17, 17, 17, 1)",
      "main fill",
      // A circle at the top centre reaches the bottom corners.
      "group radial 100,0,0,100,0,141.4 0 rgba(255, 255, 255, 1)",
      "group radial 100,0,0,100,0,141.4 0.5 rgba(255, 255, 255, 0)",
      "group fill",
      "main draw group at 0.95",
    ]);
    expect(main.globalAlpha).toBe(1);
  });
});
