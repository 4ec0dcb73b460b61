import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BrowserBridge } from "../bridge/browserBridge";
import { PROFILE_STORAGE_KEY } from "../profile";
import { AppShell } from "./AppShell";
import { ThemeProvider } from "./ThemeProvider";
import { TEST_PREFERRED_LANGUAGES } from "../test/setup";

function renderShell() {
  render(
    <ThemeProvider>
      <AppShell bridge={new BrowserBridge()} />
    </ThemeProvider>,
  );
}

describe("the page's language", () => {
  it("is the one the profile chose, over the system's", () => {
    window.localStorage.setItem(PROFILE_STORAGE_KEY, JSON.stringify({ language: "en" }));
    renderShell();
    expect(screen.getByRole("button", { name: "Supply tokens" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    expect(document.documentElement.lang).toBe("en");
    expect(document.title).toBe("Quenra Token Desktop");
  });

  it("follows the system's preferred languages when the profile names none, also when they change", () => {
    renderShell();
    expect(screen.getByRole("heading", { name: "配置" })).toBeTruthy();
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(document.title).toBe("Quenra Token 桌面端");
    const chinese = [...TEST_PREFERRED_LANGUAGES];
    try {
      TEST_PREFERRED_LANGUAGES.splice(0, chinese.length, "en-US", "en");
      act(() => void window.dispatchEvent(new Event("languagechange")));
      expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
      expect(screen.getByRole("button", { name: "Supply tokens" })).toBeTruthy();
    } finally {
      TEST_PREFERRED_LANGUAGES.splice(0, TEST_PREFERRED_LANGUAGES.length, ...chinese);
    }
  });
});
