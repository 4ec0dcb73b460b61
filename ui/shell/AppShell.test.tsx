import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ProviderCredentials } from "../bridge";
import { BrowserBridge } from "../bridge/browserBridge";
import { PROFILE_STORAGE_KEY } from "../profile";
import { nodeProfileToTake } from "../profile/nodeProfileFile";
import { AppShell } from "./AppShell";
import { ThemeProvider } from "./ThemeProvider";
import { SCALE_STORAGE_KEY } from "./scale";
import { THEME_STORAGE_KEY } from "./theme";

class FailingStoreBridge extends BrowserBridge {
  async storeCredentials(_credentials: ProviderCredentials): Promise<void> {
    throw "Secret Service is not available";
  }
}

/** A store whose writes wait until the test lets them through (or fails them). */
class HeldStoreBridge extends BrowserBridge {
  readonly writes: { credentials: ProviderCredentials; settle: (error?: string) => void }[] = [];
  storeCredentials(credentials: ProviderCredentials): Promise<void> {
    return new Promise((resolve, reject) => {
      this.writes.push({
        credentials,
        settle: (error) => {
          if (error === undefined) void super.storeCredentials(credentials).then(resolve);
          else reject(error);
        },
      });
    });
  }
}

function renderShell(bridge = new BrowserBridge()) {
  render(
    <ThemeProvider>
      <AppShell bridge={bridge} />
    </ThemeProvider>,
  );
  return bridge;
}

const storedProfile = () => JSON.parse(window.localStorage.getItem(PROFILE_STORAGE_KEY) ?? "null");

describe("AppShell", () => {
  it("starts on the provider page at 100 % and stores the merged profile", async () => {
    renderShell();
    expect(window.localStorage.getItem(SCALE_STORAGE_KEY)).toBe("100");
    expect(document.documentElement.style.getPropertyValue("--ui-scale")).toBe("1");
    expect(document.documentElement.dataset.themeMode).toBe("system");
    expect(screen.getByRole("button", { name: "供应 Token" }).className).toContain("active");
    expect(screen.getByText("v0.6.2").className).toBe("app-version");
    expect(screen.getByRole("group", { name: "本地控制台，当前版本 v0.6.2" })).toBeTruthy();
    await waitFor(() => expect(storedProfile()?.nodeName).toBe("browser-host"));
    expect(storedProfile().runtimeModelId).toBe("Qwen/Qwen3.8-27B");
  });

  it("snaps and stores the scale from the slider", () => {
    renderShell();
    const slider = screen.getByLabelText("UI 缩放比例") as HTMLInputElement;
    expect([slider.min, slider.max, slider.step]).toEqual(["80", "125", "5"]);
    fireEvent.change(slider, { target: { value: "115" } });
    expect(window.localStorage.getItem(SCALE_STORAGE_KEY)).toBe("115");
    expect(document.documentElement.style.getPropertyValue("--ui-scale")).toBe("1.15");
    expect(screen.getByText("115%")).toBeTruthy();
    // Values off the 5 % grid are snapped before they are applied and stored (halves go up).
    for (const [value, snapped] of [
      ["112", "110"],
      ["82.5", "85"],
      ["131", "125"],
    ]) {
      fireEvent.change(slider, { target: { value } });
      expect(window.localStorage.getItem(SCALE_STORAGE_KEY)).toBe(snapped);
      expect(document.documentElement.style.getPropertyValue("--ui-scale")).toBe(
        String(Number(snapped) / 100),
      );
      expect(screen.getByText(`${snapped}%`)).toBeTruthy();
    }
  });

  it("switches the theme through the dropdown and remembers it", () => {
    renderShell();
    const trigger = screen.getByRole("button", { name: "主题切换" });
    expect(trigger.getAttribute("title")).toMatch(/^跟随系统，当前为(深色|浅色)$/);
    fireEvent.click(trigger);
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((i) => i.textContent)).toEqual(["系统", "浅色", "深色"]);
    expect(items[0].getAttribute("aria-checked")).toBe("true");
    fireEvent.click(items[1]);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(document.documentElement.style.colorScheme).toBe("light");
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe("light");
    expect(trigger.getAttribute("title")).toBe("浅色");

    fireEvent.click(trigger);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("keeps the provider page mounted while the other page is shown", async () => {
    renderShell();
    await screen.findByText(/已从服务器同步模型列表/);
    fireEvent.change(screen.getByLabelText("API 密钥"), { target: { value: "qtp-kept" } });
    fireEvent.click(screen.getByRole("button", { name: "P2P 获取" }));
    const pages = document.querySelectorAll(".app-page");
    expect((pages[0] as HTMLElement).hidden).toBe(true);
    expect((pages[1] as HTMLElement).hidden).toBe(false);
    expect(screen.getByText("当前版本暂未开放 P2P 获取 Token 功能。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "供应 Token" }));
    expect((pages[0] as HTMLElement).hidden).toBe(false);
    expect((screen.getByLabelText("API 密钥") as HTMLInputElement).value).toBe("qtp-kept");
    expect(screen.getByText(/已从服务器同步模型列表/)).toBeTruthy();
  });

  it("keeps the keys out of local storage and in the credential store", async () => {
    const bridge = renderShell();
    await screen.findByText(/已从服务器同步模型列表/);
    fireEvent.change(screen.getByLabelText("API 密钥"), { target: { value: "qtp-secret-1" } });
    fireEvent.change(screen.getByLabelText("推理框架 API 密钥"), { target: { value: "rk-secret-2" } });
    await waitFor(async () =>
      expect(await bridge.loadCredentials()).toEqual({
        apiKey: "qtp-secret-1",
        runtimeApiKey: "rk-secret-2",
      }),
    );
    const text = window.localStorage.getItem(PROFILE_STORAGE_KEY) ?? "";
    expect(text).not.toContain("secret");
    expect(Object.values(window.localStorage).join("\n")).not.toContain("secret");
  });

  it("takes the node's profile file when nothing is stored, with the keys from the credential store", async () => {
    // The simulated node keeps its file in storage the test clears afterwards.
    const bridge = new BrowserBridge({ storage: window.localStorage });
    await bridge.storeCredentials({ apiKey: "qtp-from-store", runtimeApiKey: "rk-from-store" });
    await bridge.storeNodeProfile({
      modelCode: "qwen3.5:9b",
      apiFormat: "VLLM ",
      ollamaBaseUrl: "http://gpu:8000",
      nodeName: "rack-7",
      logLevel: "debug",
    });
    const nodeProfile = await nodeProfileToTake(bridge);
    render(
      <ThemeProvider>
        <AppShell bridge={bridge} nodeProfile={nodeProfile} />
      </ThemeProvider>,
    );
    expect((screen.getByLabelText("推理框架服务 URL") as HTMLInputElement).value).toBe("http://gpu:8000");
    await waitFor(() =>
      expect((screen.getByLabelText("API 密钥") as HTMLInputElement).value).toBe("qtp-from-store"),
    );
    expect((screen.getByLabelText("推理框架 API 密钥") as HTMLInputElement).value).toBe("rk-from-store");
    // Stored at once, keys left out, so the next window opens with it from local storage.
    expect(storedProfile()).toMatchObject({ nodeName: "rack-7", apiFormat: "vllm", logLevel: "debug" });
    expect(storedProfile()).not.toHaveProperty("apiKey");
    expect(await nodeProfileToTake(bridge)).toBeNull();
  });

  it("reads keys from the credential store on start", async () => {
    const bridge = new BrowserBridge();
    await bridge.storeCredentials({ apiKey: "qtp-from-store", runtimeApiKey: "" });
    window.localStorage.setItem(PROFILE_STORAGE_KEY, JSON.stringify({ nodeName: "mine" }));
    renderShell(bridge);
    await waitFor(() =>
      expect((screen.getByLabelText("API 密钥") as HTMLInputElement).value).toBe("qtp-from-store"),
    );
  });

  it("moves keys still held in the stored text into the credential store", async () => {
    const bridge = new BrowserBridge();
    window.localStorage.setItem(
      PROFILE_STORAGE_KEY,
      JSON.stringify({
        apiFormat: "vllm",
        apiKey: "qtp-old-text",
        runtimeApiKey: "rk-old",
        nodeName: "mine",
      }),
    );
    renderShell(bridge);
    expect((screen.getByLabelText("API 密钥") as HTMLInputElement).value).toBe("qtp-old-text");
    await waitFor(async () =>
      expect(await bridge.loadCredentials()).toEqual({ apiKey: "qtp-old-text", runtimeApiKey: "rk-old" }),
    );
    await waitFor(() => expect(window.localStorage.getItem(PROFILE_STORAGE_KEY)).not.toContain("old"));
    expect(storedProfile().nodeName).toBe("mine");
  });

  it("keeps keys in the stored text until the credential store has confirmed them", async () => {
    const bridge = new HeldStoreBridge();
    window.localStorage.setItem(
      PROFILE_STORAGE_KEY,
      JSON.stringify({ apiFormat: "vllm", apiKey: "qtp-old-text", runtimeApiKey: "rk-old" }),
    );
    renderShell(bridge);
    await waitFor(() => expect(bridge.writes).toHaveLength(1));
    // Other edits are stored meanwhile, and the text keeps the keys.
    fireEvent.change(screen.getByLabelText("推理框架服务 URL"), { target: { value: "http://gpu:8000" } });
    expect(storedProfile()).toMatchObject({
      baseUrl: "http://gpu:8000",
      apiKey: "qtp-old-text",
      runtimeApiKey: "rk-old",
    });
    await act(async () => bridge.writes[0]!.settle());
    await waitFor(() => expect(storedProfile()).not.toHaveProperty("apiKey"));
    expect(storedProfile()).not.toHaveProperty("runtimeApiKey");
    expect(storedProfile().baseUrl).toBe("http://gpu:8000");
    expect(await bridge.loadCredentials()).toEqual({ apiKey: "qtp-old-text", runtimeApiKey: "rk-old" });
  });

  it("keeps keys in the stored text when the credential store refuses them", async () => {
    const bridge = new HeldStoreBridge();
    window.localStorage.setItem(PROFILE_STORAGE_KEY, JSON.stringify({ apiKey: "qtp-old-text" }));
    renderShell(bridge);
    await waitFor(() => expect(bridge.writes).toHaveLength(1));
    await act(async () => bridge.writes[0]!.settle("Secret Service is not available"));
    await waitFor(() =>
      expect(document.querySelector(".error-banner")?.textContent).toBe("Secret Service is not available"),
    );
    fireEvent.change(screen.getByLabelText("推理框架服务 URL"), { target: { value: "http://gpu:8888" } });
    expect(storedProfile()).toMatchObject({ apiKey: "qtp-old-text", baseUrl: "http://gpu:8888" });
  });

  it("shows a failing credential store in the banner and keeps the key in memory only", async () => {
    renderShell(new FailingStoreBridge());
    await screen.findByText(/已从服务器同步模型列表/);
    await act(async () => {
      fireEvent.change(screen.getByLabelText("API 密钥"), { target: { value: "qtp-secret-3" } });
    });
    await waitFor(() =>
      expect(document.querySelector(".error-banner")?.textContent).toBe("Secret Service is not available"),
    );
    expect((screen.getByLabelText("API 密钥") as HTMLInputElement).value).toBe("qtp-secret-3");
    expect(Object.values(window.localStorage).join("\n")).not.toContain("secret-3");
  });
});
