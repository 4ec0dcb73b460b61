// @vitest-environment node
// Each framework's default URL and the built-in runtime ids of the shared table, which the node's configure
// command runs too.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { FRAMEWORK_IDS, builtinRuntimeModelId, frameworkDefaultUrl, type FrameworkId } from "./frameworks";

interface FrameworkDefaultCases {
  readonly defaultUrls: Readonly<Record<FrameworkId, string>>;
  readonly builtinRuntimeModelIds: readonly {
    readonly modelCode: string;
    readonly framework: string;
    readonly id: string | null;
  }[];
}

const cases = JSON.parse(
  readFileSync(new URL("../../backend/tests/data/shared/framework_defaults.json", import.meta.url), "utf8"),
) as FrameworkDefaultCases;

describe("the shared framework defaults", () => {
  it("give every framework's default URL", () => {
    expect(Object.keys(cases.defaultUrls).sort()).toEqual([...FRAMEWORK_IDS].sort());
    for (const id of FRAMEWORK_IDS) expect(frameworkDefaultUrl(id)).toBe(cases.defaultUrls[id]);
  });

  it.each(cases.builtinRuntimeModelIds.map((c) => [`${c.modelCode} / ${c.framework}`, c] as const))(
    "the built-in runtime id of %s",
    (_name, c) => {
      expect(builtinRuntimeModelId(c.modelCode, c.framework) ?? null).toBe(c.id);
    },
  );
});
