import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop shell embeds index.html, the page's script and its style sheet, so the build must not
// split code otherwise, preload modules, copy a public folder or write separate asset files. The one other
// chunk is the in-page simulation of the backend, loaded only in an ordinary browser (its dynamic import
// carries an empty preload list); the desktop shell does not embed it.
export default defineConfig({
  plugins: [react()],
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
});
