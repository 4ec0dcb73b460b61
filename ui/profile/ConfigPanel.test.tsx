import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfigPanel, SAVE_TOAST_MS } from "./ConfigPanel";
import { defaultProfile, type ProviderProfile } from "./profile";

function Harness(props: {
  initial?: Partial<ProviderProfile>;
  onChange?: (p: ProviderProfile) => void;
  onBanner?: (t: string) => void;
  onWarn?: () => void;
}) {
  const [profile, setProfile] = useState<ProviderProfile>({ ...defaultProfile(), ...props.initial });
  return (
    <ConfigPanel
      profile={profile}
      onProfileChange={(p) => {
        setProfile(p);
        props.onChange?.(p);
      }}
      onErrorBanner={props.onBanner ?? (() => {})}
      onKeyWarning={props.onWarn ?? (() => {})}
      modelFields={null}
    />
  );
}

const keyInput = () => screen.getByLabelText("API 密钥") as HTMLInputElement;

describe("ConfigPanel", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("marks an empty key as required and describes it", () => {
    render(<Harness />);
    const input = keyInput();
    expect(input.className).toContain("input-required-warning");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.getAttribute("aria-describedby")).toBe("provider-api-key-required-message");
    const message = screen.getByRole("alert");
    expect(message.id).toBe("provider-api-key-required-message");
    expect(message.textContent).toBe("请填写 API 密钥后再启动供应节点");
    fireEvent.change(input, { target: { value: "qtp-1" } });
    expect(input.className).not.toContain("input-required-warning");
    expect(input.getAttribute("aria-invalid")).toBe("false");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("reports every edit at once and masks keys until asked", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    fireEvent.change(keyInput(), { target: { value: "qtp-abc" } });
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ apiKey: "qtp-abc" }));
    expect(keyInput().type).toBe("password");
    expect((screen.getByLabelText("推理框架 API 密钥") as HTMLInputElement).type).toBe("password");
    fireEvent.click(screen.getByLabelText("显示 API 密钥"));
    expect(keyInput().type).toBe("text");
    expect((screen.getByLabelText("推理框架 API 密钥") as HTMLInputElement).type).toBe("text");
  });

  it("warns on blur of a badly formed key without a banner", () => {
    const onWarn = vi.fn();
    const onBanner = vi.fn();
    render(<Harness initial={{ apiKey: "sk-1" }} onWarn={onWarn} onBanner={onBanner} />);
    fireEvent.blur(keyInput());
    expect(onWarn).toHaveBeenCalledTimes(1);
    expect(onBanner).not.toHaveBeenCalled();
    expect(keyInput().getAttribute("aria-invalid")).toBe("true");
  });

  it("refuses to save a badly formed key with dialog and banner", () => {
    const onWarn = vi.fn();
    const onBanner = vi.fn();
    const onChange = vi.fn();
    render(<Harness initial={{ apiKey: "sk-1" }} onWarn={onWarn} onBanner={onBanner} onChange={onChange} />);
    fireEvent.click(screen.getByTitle("保存配置"));
    expect(onWarn).toHaveBeenCalledTimes(1);
    expect(onBanner).toHaveBeenCalledWith("供应 Token API 密钥应该是 qtp 开头的，请仔细核对粘贴的 API Key。");
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.queryByText("配置已保存")).toBeNull();
  });

  it("saves and shows the toast for 2600 ms, restarting on a second save", () => {
    const onChange = vi.fn();
    render(<Harness initial={{ apiKey: "qtp-1" }} onChange={onChange} />);
    fireEvent.click(screen.getByTitle("保存配置"));
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(screen.getByText("配置已保存")).toBeTruthy();
    act(() => vi.advanceTimersByTime(SAVE_TOAST_MS - 600));
    fireEvent.click(screen.getByTitle("保存配置"));
    act(() => vi.advanceTimersByTime(SAVE_TOAST_MS - 1));
    expect(screen.getByText("配置已保存")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("配置已保存")).toBeNull();
  });

  it("opens the advanced section and clamps the limit fields as typed", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const toggle = screen.getByRole("button", { name: /高级配置/ });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByLabelText("P2P 并发")).toBeNull();
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(toggle.querySelector(".advanced-toggle-icon")?.getAttribute("class")).toContain("is-open");

    const p2p = screen.getByLabelText("P2P 并发") as HTMLInputElement;
    fireEvent.change(p2p, { target: { value: "0" } });
    expect(p2p.value).toBe("1");
    fireEvent.change(p2p, { target: { value: "5000" } });
    expect(p2p.value).toBe("1000");
    fireEvent.change(p2p, { target: { value: "" } });
    expect(p2p.value).toBe("");
    expect(onChange.mock.lastCall?.[0]).toMatchObject({ maxP2pConnections: undefined });
    const total = screen.getByLabelText("总并发") as HTMLInputElement;
    fireEvent.change(total, { target: { value: "7" } });
    expect(total.value).toBe("2");

    fireEvent.click(screen.getByLabelText("P2P"));
    expect(onChange.mock.lastCall?.[0]).toMatchObject({ p2pEnabled: true });
    fireEvent.change(screen.getByLabelText("节点名称（默认机器名）"), { target: { value: "node-x" } });
    expect(onChange.mock.lastCall?.[0]).toMatchObject({ nodeName: "node-x" });

    const level = screen.getByRole("button", { name: /日志级别|信息/ });
    expect(level.textContent).toBe("信息");
    fireEvent.click(level);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      "默认",
      "调试",
      "信息",
      "警告",
      "错误",
    ]);
    fireEvent.pointerUp(screen.getByRole("option", { name: "默认" }), { button: 0 });
    expect(onChange.mock.lastCall?.[0]).toMatchObject({ logLevel: "" });
  });
});
