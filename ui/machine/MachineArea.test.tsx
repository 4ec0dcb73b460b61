// The machine area against a scripted bridge: what it shows of each GPU, no GPU and a failing call, when it
// samples (fake timers stand in for the one-second pace), and the thermal notice while a node runs.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GpuReading, GpuSnapshot } from "../bridge";
import { ScriptedBridge } from "../panel/testing/scriptedBridge";
import { MachineArea } from "./MachineArea";
import { MACHINE_AREA_STORAGE_KEY } from "./machineAreaChoice";

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

const NVIDIA: GpuReading = {
  index: 0,
  vendor: "nvidia",
  name: "NVIDIA GeForce RTX 4090",
  vramUsedBytes: 6 * GIB,
  vramTotalBytes: 24 * GIB,
  gttUsedBytes: null,
  gttTotalBytes: null,
  utilizationPercent: 63,
  temperatureC: 71,
  powerW: 285.4,
  slowdownTemperatureC: 90,
};
const APU: GpuReading = {
  index: 1,
  vendor: "amd",
  name: null,
  vramUsedBytes: 256 * MIB,
  vramTotalBytes: 512 * MIB,
  gttUsedBytes: 3 * GIB,
  gttTotalBytes: 12 * GIB,
  utilizationPercent: null,
  temperatureC: null,
  powerW: null,
  slowdownTemperatureC: null,
};

function snapshot(...gpus: GpuReading[]): GpuSnapshot {
  return { sampledAt: "2026-12-16T18:00:00.000Z", gpus };
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(bridge: ScriptedBridge, nodeRunning = false) {
  const view = render(<MachineArea bridge={bridge} nodeRunning={nodeRunning} />);
  await advance(0);
  return view;
}

const calls = (bridge: ScriptedBridge) => bridge.callsOf("getGpuSnapshot").length;
const toggle = () => screen.getByRole("button", { name: /机器/ });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the machine area", () => {
  it("shows each GPU's memory as bars with figures, its readings, and a dash for what it does not report", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getGpuSnapshot = () => snapshot(NVIDIA, APU);
    await mount(bridge);

    const nvidia = within(screen.getByRole("article", { name: "NVIDIA GeForce RTX 4090" }));
    const vram = nvidia.getByRole("meter", { name: "显存" });
    expect(vram.getAttribute("aria-valuenow")).toBe("25");
    expect(vram.getAttribute("aria-valuetext")).toBe("已用 6.0 GiB，共 24.0 GiB（25%）");
    expect(nvidia.getByText(/6\.0 GiB \/ 24\.0 GiB/)).toBeTruthy();
    expect(nvidia.queryByRole("meter", { name: "GTT 共享内存" })).toBeNull();
    expect(nvidia.getByText("63%")).toBeTruthy();
    expect(nvidia.getByText("71 °C")).toBeTruthy();
    expect(nvidia.getByText("90 °C 起降频")).toBeTruthy();
    expect(nvidia.getByText("285 W")).toBeTruthy();
    expect(
      nvidia.getByRole("img", { name: "NVIDIA GeForce RTX 4090 过去一小时的利用率与显存占用" }),
    ).toBeTruthy();

    // An APU: its GTT as a second bar, no name, load, temperature or power.
    const apu = within(screen.getByRole("article", { name: "GPU 1" }));
    expect(apu.getByRole("meter", { name: "显存" }).getAttribute("aria-valuenow")).toBe("50");
    const gtt = apu.getByRole("meter", { name: "GTT 共享内存" });
    expect(gtt.getAttribute("aria-valuetext")).toBe("已用 3.0 GiB，共 12.0 GiB（25%）");
    expect(apu.getAllByText("—")).toHaveLength(3);
    for (const zero of ["0%", "0 °C", "0.0 W", "0 W"]) expect(apu.queryByText(zero)).toBeNull();
    expect(apu.queryByText(/降频/)).toBeNull();
    expect(screen.getByText("2 个 GPU")).toBeTruthy();
  });

  it("samples once a second, never with two calls out, and keeps trying after a failure", async () => {
    const bridge = new ScriptedBridge();
    delete bridge.auto.getGpuSnapshot;
    await mount(bridge);
    expect(calls(bridge)).toBe(1);
    // A slow answer holds the next call back.
    await advance(5000);
    expect(calls(bridge)).toBe(1);
    await act(async () => bridge.fail("getGpuSnapshot", "NVML did not answer"));
    await advance(0);
    expect(screen.getByText("无法读取 GPU：NVML did not answer")).toBeTruthy();
    // That call took longer than a second, so the next one goes out at once; a quick answer waits out the rest
    // of its second.
    expect(calls(bridge)).toBe(2);
    await act(async () => bridge.answer("getGpuSnapshot", snapshot(NVIDIA)));
    await advance(0);
    expect(screen.queryByText(/无法读取 GPU/)).toBeNull();
    expect(screen.getByRole("article", { name: "NVIDIA GeForce RTX 4090" })).toBeTruthy();
    await advance(999);
    expect(calls(bridge)).toBe(2);
    await advance(1);
    expect(calls(bridge)).toBe(3);
    // An answer that is not a snapshot is an error line too, and the last GPUs stay.
    await act(async () => bridge.answer("getGpuSnapshot", null));
    await advance(0);
    expect(screen.getByText("无法读取 GPU：应答中没有 GPU 列表")).toBeTruthy();
    expect(screen.getByRole("article", { name: "NVIDIA GeForce RTX 4090" })).toBeTruthy();
  });

  it("says when the machine has no GPU and asks again only once a minute", async () => {
    const bridge = new ScriptedBridge();
    await mount(bridge);
    expect(screen.getByText(/未发现 GPU/)).toBeTruthy();
    await advance(59_000);
    expect(calls(bridge)).toBe(1);
    await advance(1000);
    expect(calls(bridge)).toBe(2);
  });

  it("stops sampling when closed unless a node runs, and remembers the choice", async () => {
    const bridge = new ScriptedBridge();
    bridge.auto.getGpuSnapshot = () => snapshot(NVIDIA);
    const view = await mount(bridge);
    expect(toggle().getAttribute("aria-expanded")).toBe("true");
    await advance(2000);
    expect(calls(bridge)).toBe(3);

    await act(async () => fireEvent.click(toggle()));
    expect(toggle().getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByRole("article")).toBeNull();
    expect(window.localStorage.getItem(MACHINE_AREA_STORAGE_KEY)).toBe("false");
    await advance(5000);
    expect(calls(bridge)).toBe(3);

    // A running node is watched for its temperature, open or not.
    view.rerender(<MachineArea bridge={bridge} nodeRunning={true} />);
    await advance(2000);
    expect(calls(bridge)).toBe(6);
    view.unmount();

    // The next page starts closed.
    const later = new ScriptedBridge();
    await mount(later);
    expect(toggle().getAttribute("aria-expanded")).toBe("false");
    expect(calls(later)).toBe(0);
  });

  it("tells the desktop once when a GPU reaches its slowdown temperature while a node runs", async () => {
    const bridge = new ScriptedBridge();
    let temperature = 89;
    bridge.auto.getGpuSnapshot = () =>
      snapshot({ ...NVIDIA, temperatureC: temperature }, { ...APU, temperatureC: 95 });
    const view = await mount(bridge);
    // No node: nothing is told, however hot.
    await advance(1000);
    expect(bridge.callsOf("notifyGpuTemperature")).toEqual([]);

    view.rerender(<MachineArea bridge={bridge} nodeRunning={true} />);
    await advance(1000);
    expect(bridge.callsOf("notifyGpuTemperature")).toEqual([
      { gpuName: "GPU 1", temperatureC: 95, thresholdC: 90 },
    ]);
    temperature = 90;
    await advance(1000);
    temperature = 86;
    await advance(1000);
    temperature = 91;
    await advance(1000);
    temperature = 85;
    await advance(1000);
    temperature = 90;
    await advance(1000);
    expect(bridge.callsOf("notifyGpuTemperature")).toEqual([
      { gpuName: "GPU 1", temperatureC: 95, thresholdC: 90 },
      { gpuName: "NVIDIA GeForce RTX 4090", temperatureC: 90, thresholdC: 90 },
      { gpuName: "NVIDIA GeForce RTX 4090", temperatureC: 90, thresholdC: 90 },
    ]);
  });
});
