// Whether the configuration stays open while a node runs. Closed by default, so the log gets the room;
// the user's choice is remembered across launches, like the theme and the scale.
import { useCallback, useState } from "react";

export const CONFIG_EXPANDED_STORAGE_KEY = "brellis.ui.config-expanded-while-running.v1";

function readStoredExpansion(): boolean {
  try {
    return window.localStorage.getItem(CONFIG_EXPANDED_STORAGE_KEY) === "true";
  } catch {
    return false;
  }
}

/** The remembered choice, and how to change it. */
export function useConfigExpansion(): readonly [boolean, (expanded: boolean) => void] {
  const [expanded, setExpanded] = useState(readStoredExpansion);
  const change = useCallback((next: boolean) => {
    setExpanded(next);
    try {
      window.localStorage.setItem(CONFIG_EXPANDED_STORAGE_KEY, String(next));
    } catch {
      // The choice still holds for this page.
    }
  }, []);
  return [expanded, change] as const;
}
