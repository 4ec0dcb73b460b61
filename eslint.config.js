// The page's lint rules: ESLint's and typescript-eslint's recommended sets, and the React hooks rules
// (including the compiler-backed ones: refs read during render, state set in effects, impure renders).
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import interfaceText from "./scripts/eslint-interface-text.js";

export default tseslint.config(
  { ignores: ["dist/", "build/", "node_modules/", "test-results/", ".cache/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat["recommended-latest"]],
    languageOptions: { globals: globals.browser },
  },
  {
    // The frame is the top of the page: only the entry imports it, and controls the areas share live
    // in components/.
    files: ["ui/**/*.{ts,tsx}"],
    ignores: ["ui/main.tsx", "ui/shell/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [{ regex: "(^|/)shell(/|$)", message: "Only ui/main.tsx imports from ui/shell/." }] },
      ],
    },
  },
  {
    // The interface's texts live in the message catalogs; tests, browser tests and benchmarks may
    // write the texts they look for.
    files: ["ui/**/*.{ts,tsx}"],
    ignores: ["ui/**/*.test.{ts,tsx}", "ui/test/**", "ui/panel/testing/**"],
    plugins: { orvane: interfaceText },
    rules: { "orvane/no-interface-text": "error" },
  },
  {
    // Browser tests, benchmarks and build scripts run in Node and hand functions to the page.
    files: ["**/*.mjs", "*.config.{js,ts}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      // A leading underscore marks a member taken out of a record only to leave it behind.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { varsIgnorePattern: "^_", argsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
    },
  },
);
