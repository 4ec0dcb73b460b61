import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { compiledCatalogs } from "./scripts/compile-catalogs.mjs";

// The desktop shell embeds index.html, the page's script and its style sheet, so the build must not
// split code otherwise, preload modules, copy a public folder or write separate asset files. The one other
// chunk is the in-page simulation of the backend, loaded only in an ordinary browser (its dynamic import
// carries an empty preload list); the desktop shell does not embed it.
// The message catalogs arrive parsed, so the message parser is left out. `--mode pseudo` builds the page
// with the English catalog turned into a pseudo-locale (the browser tests' layout check).
export default defineConfig(({ mode }) => ({
  plugins: [react(), compiledCatalogs({ pseudo: mode === "pseudo" })],
  resolve: {
    alias: [
      {
        find: /^@formatjs\/icu-messageformat-parser$/,
        replacement: "@formatjs/icu-messageformat-parser/no-parser.js",
      },
    ],
  },
  publicDir: false,
  clearScreen: false,
  // The desktop shell's development build loads http://localhost:1420.
  server: { port: 1420, strictPort: true },
  preview: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: () => true,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/simulation-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
}));
