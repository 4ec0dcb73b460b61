import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The desktop shell embeds exactly three files (index.html, one script, one style sheet), so the build
// must not split code, emit preload helpers, copy a public folder or write separate asset files.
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
      output: { codeSplitting: false, assetFileNames: "assets/index-[hash][extname]" },
    },
  },
});
