// The canvas behind the app shell that carries the theme's backdrop gradients (backdrop.ts). Once it has
// drawn them, the document takes the class `has-backdrop` and the style sheets stop painting them; it draws
// again when the theme or the window's size changes. Where it cannot draw (no 2D context, a token of
// another form), the style sheets go on painting the same gradients.
import { useLayoutEffect, useRef } from "react";
import { type BackdropStack, paintBackdrop, parseBackground } from "./backdrop";

const BACKDROP_CLASS = "has-backdrop";

/** The gradient stacks under the shell, bottom first: the document's, the body's, the shell's and its two
 * layers above it. */
function readStacks(root: HTMLElement, shell: Element | null): BackdropStack[] | undefined {
  const style = getComputedStyle(root);
  const after = shell === null ? undefined : Number(getComputedStyle(shell, "::after").opacity);
  const tokens: readonly [string, number][] = [
    ["--html-bg", 1],
    ["--body-bg", 1],
    ["--app-shell-bg", 1],
    ["--app-shell-before", 1],
    ["--app-shell-after", after !== undefined && Number.isFinite(after) ? after : 1],
  ];
  const stacks: BackdropStack[] = [];
  for (const [token, opacity] of tokens) {
    const layers = parseBackground(style.getPropertyValue(token));
    if (layers === undefined) return undefined;
    stacks.push({ layers, opacity });
  }
  return stacks;
}

function draw(canvas: HTMLCanvasElement): boolean {
  const context = canvas.getContext("2d");
  const root = document.documentElement;
  const stacks = context === null ? undefined : readStacks(root, canvas.nextElementSibling);
  if (context === null || stacks === undefined) return false;
  const scale = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * scale));
  const height = Math.max(1, Math.round(canvas.clientHeight * scale));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  return paintBackdrop(context, stacks, width, height, () => document.createElement("canvas"));
}

/** Rendered right before the app shell, whose layers it reads. */
export function Backdrop() {
  const canvasRef = useRef<HTMLCanvasElement>(null);

  // Before the first paint, so the window never shows the style sheets' gradients and then the canvas.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return;
    const root = document.documentElement;
    const redraw = () => root.classList.toggle(BACKDROP_CLASS, draw(canvas));
    redraw();
    // A resize draws once per frame however many events it sends.
    let frame = 0;
    const onResize = () => {
      if (frame === 0)
        frame = requestAnimationFrame(() => {
          frame = 0;
          redraw();
        });
    };
    window.addEventListener("resize", onResize);
    const themeObserver = new MutationObserver(redraw);
    themeObserver.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    return () => {
      window.removeEventListener("resize", onResize);
      cancelAnimationFrame(frame);
      themeObserver.disconnect();
      root.classList.remove(BACKDROP_CLASS);
    };
  }, []);

  return <canvas ref={canvasRef} className="app-backdrop" aria-hidden="true" />;
}
