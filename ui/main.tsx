import { StrictMode } from "react";
import { createProviderBridge } from "./bridge";
import { createRoot } from "react-dom/client";
import "./style/index.css";
import { applyThemeMode, readStoredThemeMode } from "./shell/theme";
import { ThemeProvider } from "./shell/ThemeProvider";
import { AppShell } from "./shell/AppShell";

// The theme goes onto the document before React draws anything, so the first paint has the right colours.
applyThemeMode(readStoredThemeMode());

const rootElement = document.getElementById("root");
if (!rootElement) {
  throw new Error("missing root element");
}

void createProviderBridge().then((bridge) =>
  createRoot(rootElement).render(
    <StrictMode>
      <ThemeProvider>
        <AppShell bridge={bridge} />
      </ThemeProvider>
    </StrictMode>,
  ),
);
