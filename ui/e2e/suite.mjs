// Every browser test file (ui/e2e/*.test.mjs), or the files named in ORVANE_E2E_FILES, in one process: they
// share one Chromium, each file in contexts of its own.
import { readdirSync } from "node:fs";

const directory = new URL("./", import.meta.url);
const named = process.env.ORVANE_E2E_FILES?.split(/\s+/).filter(Boolean);
const files =
  named ??
  readdirSync(directory)
    .filter((name) => name.endsWith(".test.mjs"))
    .sort();
for (const file of files) await import(new URL(file, directory).href);
