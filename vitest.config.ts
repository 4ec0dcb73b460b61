import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Files that replace a module (vi.mock) or change the process's environment (the time zone) run each in a
// fresh module graph of a process of its own; every other file shares one per worker, which takes a quarter of the CPU time of
// setting up the DOM and importing the page again for each file. A file that starts failing only beside
// others has state that leaks: clean it up in its afterEach, or list it here.
const ISOLATED = ["ui/log/entries.test.ts", "ui/panel/logBurst.test.tsx"];

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "happy-dom",
    setupFiles: ["ui/test/setup.ts"],
    restoreMocks: true,
    pool: "threads",
    projects: [
      {
        extends: true,
        test: {
          name: "shared",
          include: ["ui/**/*.test.{ts,tsx}"],
          exclude: ["ui/e2e/**", "node_modules/**", ...ISOLATED],
          isolate: false,
        },
      },
      // Own processes: a worker thread cannot change the process's time zone.
      { extends: true, test: { name: "isolated", include: ISOLATED, pool: "forks" } },
    ],
  },
});
