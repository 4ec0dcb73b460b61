import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "happy-dom",
    include: ["ui/**/*.test.{ts,tsx}"],
    exclude: ["ui/e2e/**", "node_modules/**"],
    setupFiles: ["ui/test/setup.ts"],
    restoreMocks: true,
  },
});
