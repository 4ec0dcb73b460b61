import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { compiledCatalogs } from "./scripts/compile-catalogs.mjs";

// The desktop shell embeds index.html, the page's script, its style sheet and the statistics view, so the
// build must not split code otherwise, preload modules, copy a public folder or write separate asset files.
// Two chunks are loaded on demand (their dynamic imports carry an empty preload list): the statistics view
// with its chart library, when the view first opens, and the in-page simulation of the backend, only in an
// ordinary browser; the desktop shell does not embed the simulation.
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
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.includes("/ui/statistics/")
            ? "assets/statistics-[hash].js"
            : "assets/simulation-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
}));
