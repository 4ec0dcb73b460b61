import { StrictMode } from "react";
import { createProviderBridge } from "./bridge";
import { createRoot } from "react-dom/client";
import "./style/index.css";
import { applyThemeMode, readStoredThemeMode } from "./shell/theme";
import { ThemeProvider } from "./shell/ThemeProvider";
import { AppShell } from "./shell/AppShell";
import { nodeProfileToTake } from "./profile/nodeProfileFile";

// The theme goes onto the document before React draws anything, so the first paint has the right colours.
applyThemeMode(readStoredThemeMode());

const rootElement = document.getElementById("root");
if (!rootElement) {
  throw new Error("missing root element");
}

// A window with no stored profile takes the node's, so it is read before the first drawing.
void createProviderBridge().then(async (bridge) => {
  const nodeProfile = await nodeProfileToTake(bridge);
  createRoot(rootElement).render(
    <StrictMode>
      <ThemeProvider>
        <AppShell bridge={bridge} nodeProfile={nodeProfile} />
      </ThemeProvider>
    </StrictMode>,
  );
});
