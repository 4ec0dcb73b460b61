// @vitest-environment node
// The agent's argument list for the profiles of the shared table, which the backend's node builder runs too.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { buildAgentArgs, resolveControlPath } from "./agentCommand";
import type { ProviderProfile } from "./profile";

interface ArgumentCase {
  readonly name: string;
  readonly profile: ProviderProfile;
  readonly controlPath?: string;
  readonly args?: readonly string[];
  readonly error?: boolean;
}

const { cases } = JSON.parse(
  readFileSync(new URL("../../backend/tests/data/shared/agent_arguments.json", import.meta.url), "utf8"),
) as { readonly cases: readonly ArgumentCase[] };

describe("the shared agent argument cases", () => {
  it("holds cases", () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    const build = () => buildAgentArgs(c.profile, c.controlPath ?? resolveControlPath(c.profile));
    if (c.error === true) expect(build).toThrow();
    else expect(build()).toEqual(c.args);
  });
});
