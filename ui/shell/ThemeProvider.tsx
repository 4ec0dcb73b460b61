import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  applyThemeMode,
  readStoredThemeMode,
  storeThemeMode,
  watchSystemTheme,
  type ResolvedTheme,
  type ThemeMode,
} from "./theme";

export interface ThemeContextValue {
  themeMode: ThemeMode;
  resolvedTheme: ResolvedTheme;
  setThemeMode: (mode: ThemeMode) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [themeMode, setMode] = useState<ThemeMode>(readStoredThemeMode);
  const [resolvedTheme, setResolved] = useState<ResolvedTheme>(() => applyThemeMode(themeMode));

  const setThemeMode = useCallback((mode: ThemeMode) => {
    setResolved(applyThemeMode(mode));
    storeThemeMode(mode);
    setMode(mode);
  }, []);

  useEffect(() => {
    if (themeMode !== "system") return undefined;
    return watchSystemTheme(() => setResolved(applyThemeMode("system")));
  }, [themeMode]);

  const value = useMemo(
    () => ({ themeMode, resolvedTheme, setThemeMode }),
    [themeMode, resolvedTheme, setThemeMode],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme outside ThemeProvider");
  return value;
}
