// @vitest-environment node
// The table of line cleaning cases the backend's tests run too.
import { readFileSync } from "node:fs";
import { expect, it } from "vitest";
import { sanitizeLogLine } from "./entries";

type Piece = string | { readonly repeat: string; readonly times: number } | { readonly unit: true };

const table = JSON.parse(
  readFileSync(new URL("../../backend/tests/data/shared/log_line_cleaning.json", import.meta.url), "utf8"),
) as { readonly cases: readonly { readonly in: Piece[]; readonly out: Piece[] }[] };

// The page counts what it cuts off in characters.
function text(pieces: readonly Piece[]): string {
  return pieces
    .map((piece) =>
      typeof piece === "string" ? piece : "unit" in piece ? "chars" : piece.repeat.repeat(piece.times),
    )
    .join("");
}

it.each(table.cases.map((c) => [text(c.in).slice(0, 60), c] as const))(
  "cleans %j as the backend does",
  (_name, c) => {
    expect(sanitizeLogLine(text(c.in))).toBe(text(c.out));
  },
);
