import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BrowserBridge } from "../bridge/browserBridge";
import { PROFILE_STORAGE_KEY } from "../profile";
import { AppShell } from "./AppShell";
import { ThemeProvider } from "./ThemeProvider";
import { TEST_PREFERRED_LANGUAGES } from "../test/setup";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";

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

  it("is told to the backend at start and at every change of the choice", async () => {
    const bridge = new ScriptedBridge();
    window.localStorage.setItem(PROFILE_STORAGE_KEY, JSON.stringify({ language: "en" }));
    render(
      <ThemeProvider>
        <AppShell bridge={bridge} />
      </ThemeProvider>,
    );
    await act(async () => {});
    expect(bridge.callsOf("setAppLanguage")).toEqual(["en"]);

    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    fireEvent.click(screen.getByRole("button", { name: /^Language/ }));
    fireEvent.pointerUp(screen.getByRole("option", { name: "中文" }), { button: 0 });
    await act(async () => {});
    expect(screen.getByRole("heading", { name: "配置" })).toBeTruthy();
    expect(bridge.callsOf("setAppLanguage")).toEqual(["en", "zh-CN"]);
  });
});
