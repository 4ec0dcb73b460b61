// @vitest-environment node
// The control file's default name, which the backend's tests check against the same file.
import { readFileSync } from "node:fs";
import { expect, it } from "vitest";
import { BrowserBridge } from "../bridge/browserBridge";
import { DEFAULT_CONTROL_PATH } from "./profile";

const { fileName } = JSON.parse(
  readFileSync(new URL("../../backend/tests/data/shared/default_control_file.json", import.meta.url), "utf8"),
) as { readonly fileName: string };

it("the profile and the browser simulation use the shared default control file name", async () => {
  expect(DEFAULT_CONTROL_PATH).toBe(fileName);
  expect((await new BrowserBridge().getDefaultProviderPaths()).supervisorControlPath).toBe(fileName);
});
