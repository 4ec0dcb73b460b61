// A bridge whose answers the test hands out one by one, so interleavings of answers and events
// can be set up exactly.
import { BUILTIN_MODELS } from "../../models/frameworks";
import type {
  AppLanguageAnswer,
  AppLanguageChoice,
  ForceStopTarget,
  ForeignLogHandler,
  ForeignNode,
  GpuSnapshot,
  GpuTemperatureAlert,
  MetricsEndpointAnswer,
  InferenceProbeRequest,
  InferenceProbeResult,
  NodeActivity,
  NodeProfileRecord,
  NodeStatistics,
  NodeStatisticsRequest,
  ProviderBridge,
  ProviderDesktopVersionCheckResult,
  ProviderEventHandler,
  ProviderForceStopResult,
  ProviderLeftoverAgent,
  ProviderModelCatalogItem,
  ProviderProcessEvent,
  StatusIconEvent,
  StatusIconEventHandler,
} from "../../bridge";

type Op = keyof ProviderBridge;

interface Pending {
  readonly op: Op;
  readonly arg: unknown;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export const NOT_REQUIRED: ProviderDesktopVersionCheckResult = {
  component: "desktop",
  currentVersion: "0.6.2",
  minimumVersion: "",
  minProviderVersion: "",
  upgradeRequired: false,
  forceUpgrade: false,
  downloadUrl: "",
};

export const REACHABLE: InferenceProbeResult = {
  reachable: true,
  models: [],
  modelLoaded: null,
  error: null,
};

export const NO_GPUS: GpuSnapshot = { sampledAt: "2026-01-01T00:00:00.000Z", gpus: [] };

export function builtinCatalogItems(): ProviderModelCatalogItem[] {
  return BUILTIN_MODELS.map((m) => ({
    modelCode: m.modelCode,
    huggingfaceModelIds: [m.huggingfaceId],
    runtimeModelMappings: { vllm: m.huggingfaceId, omlx: m.mlxId },
    runtimeModelOptions: {},
  }));
}

export class ScriptedBridge implements ProviderBridge {
  readonly calls: { op: Op; arg: unknown }[] = [];
  readonly pending: Pending[] = [];
  readonly handlers: ProviderEventHandler[] = [];
  readonly statusIconHandlers: StatusIconEventHandler[] = [];
  readonly foreignLogHandlers: ForeignLogHandler[] = [];
  /** Ops answered at once by these functions (a throw rejects); the rest wait for `answer`. */
  auto: Partial<Record<Op, (arg: unknown) => unknown>> = {
    setProviderLogStreamVisible: () => undefined,
    getProviderModelCatalog: () => builtinCatalogItems(),
    checkDesktopVersion: () => NOT_REQUIRED,
    openExternalUrl: () => undefined,
    getLogFolder: () => "/data/com.quenra.orvane/logs",
    openLogFolder: () => undefined,
    getLeftoverAgent: () => null,
    getForeignNode: () => null,
    followForeignLog: () => undefined,
    unfollowForeignLog: () => undefined,
    notifyRestartGaveUp: () => undefined,
    getLaunchAtLogin: () => false,
    setLaunchAtLogin: (enabled) => enabled,
    setAppLanguage: (language) => ({ language: language === "en" ? "en" : "zh-CN" }),
    showNodeActivity: () => undefined,
    getTrayAvailable: () => false,
    getGpuSnapshot: () => NO_GPUS,
    notifyGpuTemperature: () => undefined,
    setMetricsEndpoint: (address) => ({ address }),
    setKeepInTray: (enabled) => enabled,
    probeInferenceServer: () => REACHABLE,
    storeNodeProfile: () => undefined,
    loadNodeProfile: () => null,
  };

  private call<T>(op: Op, arg?: unknown): Promise<T> {
    this.calls.push({ op, arg });
    const auto = this.auto[op];
    if (auto) {
      try {
        return Promise.resolve(auto(arg) as T);
      } catch (error) {
        return Promise.reject(error);
      }
    }
    return new Promise<T>((resolve, reject) => {
      this.pending.push({ op, arg, resolve: resolve as (v: unknown) => void, reject });
    });
  }

  private take(op: Op): Pending {
    const index = this.pending.findIndex((p) => p.op === op);
    if (index < 0) throw new Error(`no pending ${op}`);
    return this.pending.splice(index, 1)[0] as Pending;
  }

  hasPending(op: Op): boolean {
    return this.pending.some((p) => p.op === op);
  }

  answer(op: Op, value: unknown): void {
    this.take(op).resolve(value);
  }

  fail(op: Op, error: unknown): void {
    this.take(op).reject(error);
  }

  emit(event: ProviderProcessEvent): void {
    for (const handler of [...this.handlers]) handler(event);
  }

  emitStatusIcon(event: StatusIconEvent): void {
    for (const handler of [...this.statusIconHandlers]) handler(event);
  }

  callsOf(op: Op): unknown[] {
    return this.calls.filter((c) => c.op === op).map((c) => c.arg);
  }

  getDefaultNodeName() {
    return this.call<string>("getDefaultNodeName");
  }
  getDefaultProviderPaths() {
    return this.call<never>("getDefaultProviderPaths");
  }
  getProviderModelCatalog(request?: unknown) {
    return this.call<ProviderModelCatalogItem[]>("getProviderModelCatalog", request);
  }
  checkDesktopVersion(request: unknown) {
    return this.call<ProviderDesktopVersionCheckResult>("checkDesktopVersion", request);
  }
  openExternalUrl(url: string) {
    return this.call<void>("openExternalUrl", url);
  }
  runProviderCommand(request: unknown) {
    return this.call<never>("runProviderCommand", request);
  }
  startProvider(request: unknown) {
    return this.call<never>("startProvider", request);
  }
  stopProvider(request: unknown) {
    return this.call<never>("stopProvider", request);
  }
  setProviderLogStreamVisible(visible: boolean) {
    return this.call<void>("setProviderLogStreamVisible", visible);
  }
  getProviderProcessSnapshot() {
    return this.call<never>("getProviderProcessSnapshot");
  }
  subscribeProviderEvents(handler: ProviderEventHandler) {
    this.calls.push({ op: "subscribeProviderEvents", arg: undefined });
    this.handlers.push(handler);
    return Promise.resolve(() => {
      const i = this.handlers.indexOf(handler);
      if (i >= 0) this.handlers.splice(i, 1);
    });
  }
  loadCredentials() {
    return Promise.resolve({ apiKey: "", runtimeApiKey: "" });
  }
  storeCredentials() {
    return Promise.resolve();
  }
  storeNodeProfile(profile: NodeProfileRecord) {
    return this.call<void>("storeNodeProfile", profile);
  }
  loadNodeProfile() {
    return this.call<NodeProfileRecord | null>("loadNodeProfile");
  }
  getLogFolder() {
    return this.call<string>("getLogFolder");
  }
  openLogFolder() {
    return this.call<void>("openLogFolder");
  }
  getLeftoverAgent() {
    return this.call<ProviderLeftoverAgent | null>("getLeftoverAgent");
  }
  stopLeftoverAgent(reason: string) {
    return this.call<ProviderLeftoverAgent | null>("stopLeftoverAgent", reason);
  }
  getForeignNode() {
    return this.call<ForeignNode | null>("getForeignNode");
  }
  stopForeignNode() {
    return this.call<ForeignNode | null>("stopForeignNode");
  }
  followForeignLog() {
    return this.call<void>("followForeignLog");
  }
  unfollowForeignLog() {
    return this.call<void>("unfollowForeignLog");
  }
  subscribeForeignLog(handler: ForeignLogHandler) {
    this.calls.push({ op: "subscribeForeignLog", arg: undefined });
    this.foreignLogHandlers.push(handler);
    return Promise.resolve(() => {
      const i = this.foreignLogHandlers.indexOf(handler);
      if (i >= 0) this.foreignLogHandlers.splice(i, 1);
    });
  }
  forceStopProvider(target: ForceStopTarget) {
    return this.call<ProviderForceStopResult | null>("forceStopProvider", target);
  }
  notifyRestartGaveUp(restarts: number) {
    return this.call<void>("notifyRestartGaveUp", restarts);
  }
  getLaunchAtLogin() {
    return this.call<boolean>("getLaunchAtLogin");
  }
  setLaunchAtLogin(enabled: boolean) {
    return this.call<boolean>("setLaunchAtLogin", enabled);
  }
  setAppLanguage(language: AppLanguageChoice) {
    return this.call<AppLanguageAnswer>("setAppLanguage", language);
  }
  probeInferenceServer(request: InferenceProbeRequest) {
    return this.call<InferenceProbeResult>("probeInferenceServer", request);
  }
  showNodeActivity(activity: NodeActivity) {
    return this.call<void>("showNodeActivity", activity);
  }
  getTrayAvailable() {
    return this.call<boolean>("getTrayAvailable");
  }
  getGpuSnapshot() {
    return this.call<GpuSnapshot>("getGpuSnapshot");
  }
  notifyGpuTemperature(alert: GpuTemperatureAlert) {
    return this.call<void>("notifyGpuTemperature", alert);
  }
  setMetricsEndpoint(address: string | null) {
    return this.call<MetricsEndpointAnswer>("setMetricsEndpoint", address);
  }
  setKeepInTray(enabled: boolean) {
    return this.call<boolean>("setKeepInTray", enabled);
  }
  getNodeStatistics(request: NodeStatisticsRequest) {
    return this.call<NodeStatistics>("getNodeStatistics", request);
  }
  subscribeStatusIconEvents(handler: StatusIconEventHandler) {
    this.calls.push({ op: "subscribeStatusIconEvents", arg: undefined });
    this.statusIconHandlers.push(handler);
    return Promise.resolve(() => {
      const i = this.statusIconHandlers.indexOf(handler);
      if (i >= 0) this.statusIconHandlers.splice(i, 1);
    });
  }
}
