import { describe, expect, it } from "vitest";
import { applyThemeMode, readStoredThemeMode, resolveTheme, THEME_STORAGE_KEY } from "./theme";

describe("theme mode", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["sepia", "system"],
    ["", "system"],
    [null, "system"],
  ])("stored %s reads as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(readStoredThemeMode()).toBe(expected);
  });

  it("resolves system from the preference and keeps explicit modes", () => {
    expect(resolveTheme("system", true)).toBe("dark");
    expect(resolveTheme("system", false)).toBe("light");
    expect(resolveTheme("light", true)).toBe("light");
    expect(resolveTheme("dark", false)).toBe("dark");
  });

  it("applies mode, resolved theme and colour scheme to the root element", () => {
    applyThemeMode("light");
    const root = document.documentElement;
    expect(root.getAttribute("data-theme-mode")).toBe("light");
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.style.colorScheme).toBe("light");
  });
});
