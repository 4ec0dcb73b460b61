import { BUILTIN_MODELS } from "../models/frameworks";
import { DOWNLOAD_PAGE_URL } from "./settings";
import { simulatedGpuSnapshot } from "./simulatedGpus";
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
  ProviderCommandRequest,
  ProviderCommandResult,
  ProviderCredentials,
  ProviderDefaultPaths,
  ProviderDesktopVersionCheckRequest,
  ProviderDesktopVersionCheckResult,
  ProviderEventHandler,
  ProviderForceStopResult,
  ProviderLeftoverAgent,
  ProviderModelCatalogItem,
  ProviderModelCatalogRequest,
  ProviderProcessEvent,
  ProviderProcessSnapshot,
  ProviderStartRequest,
  ProviderStopRequest,
  StatusIconEventHandler,
  Unsubscribe,
} from "./types";
import { t } from "../i18n/messages";
import { type SimulatedHistory, simulatedStatistics } from "./simulatedStatistics";

const SIMULATED_PID = 1001;
const VERSION_CHECK_PATH = "/provider/v1/desktop/version/check";
/** Simulated runs outlive the page in its tab, as a real agent outlives the window. */
export const SIMULATED_RUNS_KEY = "brellis.simulation.agent-runs.v1";
/** Where the simulated node keeps its profile, as the node keeps its file in the configuration folder. */
export const SIMULATED_NODE_PROFILE_KEY = "brellis.simulation.node-profile.v1";
export const noLogFolderText = () => t("simulation.noLogFolder");

/** How the simulated agent behaves; chosen with `?simulate=` on the page's address. */
export interface SimulatedAgentBehaviour {
  /** It ignores stop requests (a forced stop ends it). */
  ignoresStop?: boolean;
  /** It exits with status 1 a second after it is ready. */
  crashes?: boolean;
  /** What the node's history holds: seven weeks of runs by default. */
  history?: SimulatedHistory;
}

const PROBE_TIMEOUT_MS = 5000;

/** The server's model list under its base URL (a base that already ends in /v1 is taken as the server's root plus /v1). */
export function inferenceModelsUrl(baseUrl: string): string {
  const base = new URL(baseUrl.trim());
  const root = base.pathname.replace(/\/+$/, "").replace(/\/v1$/, "");
  return `${base.origin}${root}/v1/models`;
}

function probeError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface BrowserBridgeOptions {
  /** The fetch used for the version check; the page's own by default. */
  fetch?: typeof fetch;
  /** Opens a URL in a new browsing context; `window.open` by default. */
  open?: (url: string, target: string, features: string) => unknown;
  /** Where simulated runs are kept across reloads; the tab's session storage by default. */
  storage?: Storage;
  agent?: SimulatedAgentBehaviour;
}

/**
 * The behaviour named by the address's `simulate` parameters: "agent-ignores-stop", "agent-crashes",
 * "statistics-empty" (no history yet), "statistics-unavailable" (the history cannot be read).
 */
export function simulatedAgentBehaviour(search: string): SimulatedAgentBehaviour {
  const names = new URLSearchParams(search).getAll("simulate");
  let history: SimulatedHistory | undefined;
  if (names.includes("statistics-empty")) history = "empty";
  if (names.includes("statistics-unavailable")) history = "unavailable";
  return {
    ignoresStop: names.includes("agent-ignores-stop"),
    crashes: names.includes("agent-crashes"),
    history,
  };
}

interface SimulatedRun {
  /** The page that started it. */
  page: string;
  pid: number;
  controlPath: string;
  startedAt: string;
}

function sessionStorageOrNone(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.sessionStorage;
  } catch {
    return undefined;
  }
}

function builtinCatalog(): ProviderModelCatalogItem[] {
  return BUILTIN_MODELS.map((model) => {
    const mappings: Record<string, string> = {
      lmstudio: model.huggingfaceId,
      vllm: model.huggingfaceId,
      "llama.cpp": model.huggingfaceId,
      unsloth: model.huggingfaceId,
      omlx: model.mlxId,
    };
    const options: Record<string, [string, string][]> = {};
    for (const [framework, id] of Object.entries(mappings)) options[framework] = [[id, id]];
    return {
      modelCode: model.modelCode,
      huggingfaceModelIds: [model.huggingfaceId],
      runtimeModelMappings: mappings,
      runtimeModelOptions: options,
    };
  });
}

function jsonCommandLine(command: string, data: unknown): string {
  return `${JSON.stringify({ ok: true, command, data })}\n`;
}

export function defaultVersionResult(desktopVersion: string): ProviderDesktopVersionCheckResult {
  return {
    component: "desktop",
    currentVersion: desktopVersion,
    minimumVersion: "",
    minProviderVersion: "",
    upgradeRequired: false,
    forceUpgrade: false,
    downloadUrl: DOWNLOAD_PAGE_URL,
  };
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** The snake_case member when present and not null, else the lowerCamelCase one, else absent. */
function pick(data: Record<string, unknown>, snake: string, camel: string): unknown {
  if (present(data[snake])) return data[snake];
  if (present(data[camel])) return data[camel];
  return undefined;
}

function textOr(value: unknown, fallback: string): string {
  return present(value) ? String(value) : fallback;
}

export function mapVersionResult(
  data: Record<string, unknown>,
  desktopVersion: string,
): ProviderDesktopVersionCheckResult {
  return {
    component: "desktop",
    currentVersion: textOr(pick(data, "current_version", "currentVersion"), desktopVersion),
    minimumVersion: textOr(pick(data, "minimum_version", "minimumVersion"), ""),
    minProviderVersion: textOr(pick(data, "min_provider_version", "minProviderVersion"), ""),
    upgradeRequired: Boolean(pick(data, "upgrade_required", "upgradeRequired")),
    forceUpgrade: Boolean(pick(data, "force_upgrade", "forceUpgrade")),
    downloadUrl: textOr(pick(data, "download_url", "downloadUrl"), DOWNLOAD_PAGE_URL),
  };
}

/**
 * Runs the interface in an ordinary browser tab: every operation is answered from constants, the agent is
 * a fixed sequence of events, and the version check is the page's own POST to the provider API.
 */
export class BrowserBridge implements ProviderBridge {
  private readonly subscribers = new Set<ProviderEventHandler>();
  private snapshot: ProviderProcessSnapshot = { status: "idle" };
  private credentials: ProviderCredentials = { apiKey: "", runtimeApiKey: "" };
  private launchAtLogin = false;
  private gpuSamples = 0;
  private readonly fetchImpl: typeof fetch | undefined;
  private readonly openImpl: BrowserBridgeOptions["open"];
  private readonly storage: Storage | undefined;
  private readonly agent: SimulatedAgentBehaviour;
  private readonly page = `page-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  private crashTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(options: BrowserBridgeOptions = {}) {
    this.fetchImpl = options.fetch;
    this.openImpl = options.open;
    this.storage = options.storage ?? sessionStorageOrNone();
    this.agent = options.agent ?? {};
  }

  private deliver(event: ProviderProcessEvent): void {
    for (const handler of [...this.subscribers]) handler(event);
  }

  private storedRuns(): SimulatedRun[] {
    try {
      const parsed: unknown = JSON.parse(this.storage?.getItem(SIMULATED_RUNS_KEY) ?? "[]");
      return Array.isArray(parsed) ? (parsed as SimulatedRun[]) : [];
    } catch {
      return [];
    }
  }

  private storeRuns(runs: SimulatedRun[]): void {
    try {
      if (runs.length === 0) this.storage?.removeItem(SIMULATED_RUNS_KEY);
      else this.storage?.setItem(SIMULATED_RUNS_KEY, JSON.stringify(runs));
    } catch {
      // Without storage a simulated run ends with its page.
    }
  }

  private leftover(): SimulatedRun | undefined {
    return this.storedRuns().find((run) => run.page !== this.page);
  }

  private endOwnRun(exitCode: number | null): void {
    clearTimeout(this.crashTimer);
    this.storeRuns(this.storedRuns().filter((run) => run.page !== this.page));
    this.snapshot = exitCode === null ? { status: "stopped" } : { status: "stopped", lastExitCode: exitCode };
    this.deliver({ type: "exited", exitCode });
  }

  async getDefaultNodeName(): Promise<string> {
    return "browser-host";
  }

  async getDefaultProviderPaths(): Promise<ProviderDefaultPaths> {
    return { statePath: "provider-agent-state.json", supervisorControlPath: "provider-agent-control.json" };
  }

  async getProviderModelCatalog(
    _request?: ProviderModelCatalogRequest | null,
  ): Promise<ProviderModelCatalogItem[]> {
    return builtinCatalog();
  }

  async checkDesktopVersion(
    request: ProviderDesktopVersionCheckRequest,
  ): Promise<ProviderDesktopVersionCheckResult> {
    const fallback = defaultVersionResult(request.desktopVersion);
    let body: unknown;
    try {
      const url = new URL(VERSION_CHECK_PATH, request.providerBaseUrl);
      const doFetch = this.fetchImpl ?? globalThis.fetch.bind(globalThis);
      const response = await doFetch(url.toString(), {
        method: "POST",
        headers: { accept: "application/json", "content-type": "application/json" },
        body: JSON.stringify({ desktop_version: request.desktopVersion }),
      });
      if (!response.ok) return fallback;
      body = await response.json();
    } catch {
      return fallback;
    }
    const data =
      body !== null && typeof body === "object" ? (body as Record<string, unknown>).data : undefined;
    if (!data) return fallback;
    return mapVersionResult(
      typeof data === "object" ? (data as Record<string, unknown>) : {},
      request.desktopVersion,
    );
  }

  async openExternalUrl(url: string): Promise<void> {
    const open = this.openImpl ?? ((u: string, t: string, f: string) => window.open(u, t, f));
    open(url, "_blank", "noopener,noreferrer");
  }

  async runProviderCommand(request: ProviderCommandRequest): Promise<ProviderCommandResult> {
    const args = Array.isArray(request.args) ? request.args : [];
    const head = args.slice(0, 2).join(" ");
    if (args[0] === "models") {
      const models = BUILTIN_MODELS.map((m) => ({ modelCode: m.modelCode, ollamaModelName: m.modelCode }));
      return { exitCode: 0, stdout: jsonCommandLine("models", { models }), stderr: "" };
    }
    if (head === "preflight start") {
      const modelCode = args[3] ?? "unknown";
      return { exitCode: 0, stdout: jsonCommandLine("preflight start", { ok: true, modelCode }), stderr: "" };
    }
    return { exitCode: 1, stdout: "", stderr: "unsupported browser bridge command" };
  }

  async startProvider(request: ProviderStartRequest): Promise<ProviderProcessSnapshot> {
    const others = this.storedRuns().filter((run) => run.page !== this.page);
    const run: SimulatedRun = {
      page: this.page,
      pid: SIMULATED_PID,
      controlPath: request?.controlPath ?? "",
      startedAt: new Date().toISOString(),
    };
    this.storeRuns([...others, run]);
    this.snapshot = { status: "running", pid: SIMULATED_PID };
    this.deliver({ type: "started", pid: SIMULATED_PID });
    this.deliver({ type: "log", stream: "system", line: "browser bridge started provider simulation" });
    this.deliver({ type: "log", stream: "stdout", line: "agent.start.ready" });
    if (this.agent.crashes) {
      clearTimeout(this.crashTimer);
      this.crashTimer = setTimeout(() => {
        this.deliver({ type: "log", stream: "stderr", line: "browser bridge simulated a crash" });
        this.snapshot = { status: "crashed", lastExitCode: 1 };
        this.storeRuns(this.storedRuns().filter((r) => r.page !== this.page));
        this.deliver({ type: "exited", exitCode: 1 });
      }, 1000);
    }
    return { status: "running", pid: SIMULATED_PID };
  }

  async stopProvider(_request: ProviderStopRequest): Promise<ProviderProcessSnapshot> {
    this.snapshot = { ...this.snapshot, status: "stopping" };
    this.deliver({ type: "log", stream: "system", line: "browser bridge wrote supervisor stop request" });
    // An agent that ignores the request keeps running until a forced stop.
    if (this.agent.ignoresStop && this.snapshot.pid !== undefined) return { status: "stopping" };
    this.endOwnRun(0);
    return { status: "stopping" };
  }

  async setProviderLogStreamVisible(_visible: boolean): Promise<void> {}

  async getProviderProcessSnapshot(): Promise<ProviderProcessSnapshot> {
    return { ...this.snapshot };
  }

  async subscribeProviderEvents(handler: ProviderEventHandler): Promise<Unsubscribe> {
    // Wrapped so that the same handler subscribed twice is delivered to twice and removed once per call.
    const entry: ProviderEventHandler = (event) => handler(event);
    this.subscribers.add(entry);
    return () => {
      this.subscribers.delete(entry);
    };
  }

  /**
   * The page's own request to the server's OpenAI-compatible model list. A browser tab sees only what the
   * server's cross-origin rules let it see, so a refusal reads as "unreachable" with the browser's reason.
   */
  async probeInferenceServer(request: InferenceProbeRequest): Promise<InferenceProbeResult> {
    const verdict = (
      reachable: boolean,
      error: string | null,
      models: string[] = [],
    ): InferenceProbeResult => {
      const model = request.model?.trim() ?? "";
      return {
        reachable,
        models,
        modelLoaded: model === "" || error !== null ? null : models.includes(model),
        error,
      };
    };
    let response: Response;
    try {
      const doFetch = this.fetchImpl ?? globalThis.fetch.bind(globalThis);
      const apiKey = request.apiKey?.trim() ?? "";
      response = await doFetch(inferenceModelsUrl(request.baseUrl), {
        headers: apiKey === "" ? {} : { authorization: `Bearer ${apiKey}` },
        signal: AbortSignal.timeout(PROBE_TIMEOUT_MS),
      });
    } catch (error) {
      return verdict(false, probeError(error));
    }
    if (!response.ok) return verdict(true, `models request failed with status ${response.status}`);
    try {
      const body: unknown = await response.json();
      const data = (body as { data?: unknown } | null)?.data;
      const ids = Array.isArray(data)
        ? data
            .map((item) => (item as { id?: unknown } | null)?.id)
            .filter((id): id is string => typeof id === "string")
        : [];
      return verdict(true, null, ids);
    } catch {
      return verdict(true, "error decoding response body");
    }
  }

  // A browser tab has no credential store: the keys live in this object only and vanish with the page.
  async loadCredentials(): Promise<ProviderCredentials> {
    return { ...this.credentials };
  }

  async storeCredentials(credentials: ProviderCredentials): Promise<void> {
    this.credentials = { apiKey: credentials.apiKey, runtimeApiKey: credentials.runtimeApiKey };
  }

  // The node's profile file, kept in the tab's storage without the keys.
  async storeNodeProfile(profile: NodeProfileRecord): Promise<void> {
    const { apiKey: _apiKey, runtimeApiKey: _runtimeApiKey, ...record } = profile;
    this.storage?.setItem(SIMULATED_NODE_PROFILE_KEY, JSON.stringify(record));
  }

  async loadNodeProfile(): Promise<NodeProfileRecord | null> {
    const text = this.storage?.getItem(SIMULATED_NODE_PROFILE_KEY);
    if (!text) return null;
    const record: unknown = JSON.parse(text);
    if (record === null || typeof record !== "object" || Array.isArray(record)) {
      throw new Error(`the node's profile ${SIMULATED_NODE_PROFILE_KEY} is not a JSON object`);
    }
    return record as NodeProfileRecord;
  }

  async getLogFolder(): Promise<string> {
    throw new Error(noLogFolderText());
  }

  async openLogFolder(): Promise<void> {
    throw new Error(noLogFolderText());
  }

  async getLeftoverAgent(): Promise<ProviderLeftoverAgent | null> {
    const run = this.leftover();
    return run ? { pid: run.pid, controlPath: run.controlPath, startedAt: run.startedAt } : null;
  }

  // The simulation has no background service and no other window.
  async getForeignNode(): Promise<ForeignNode | null> {
    return null;
  }

  async stopForeignNode(): Promise<ForeignNode | null> {
    return null;
  }

  async followForeignLog(): Promise<void> {}

  async unfollowForeignLog(): Promise<void> {}

  async subscribeForeignLog(_handler: ForeignLogHandler): Promise<Unsubscribe> {
    return () => {};
  }

  async stopLeftoverAgent(_reason: string): Promise<ProviderLeftoverAgent | null> {
    const run = this.leftover();
    if (!run) return null;
    // A well-behaved agent reads the request and ends at once.
    if (!this.agent.ignoresStop) this.storeRuns(this.storedRuns().filter((r) => r.page !== run.page));
    return { pid: run.pid, controlPath: run.controlPath, startedAt: run.startedAt };
  }

  async forceStopProvider(target: ForceStopTarget): Promise<ProviderForceStopResult | null> {
    const killed = this.agent.ignoresStop === true;
    if (target === "leftover") {
      const run = this.leftover();
      if (!run) return null;
      this.storeRuns(this.storedRuns().filter((r) => r.page !== run.page));
      return { pid: run.pid, killed };
    }
    if (this.snapshot.pid === undefined) return null;
    this.endOwnRun(null);
    return { pid: SIMULATED_PID, killed };
  }

  async notifyRestartGaveUp(_restarts: number): Promise<void> {}

  // Nor a login entry: the switch is kept here and vanishes with the page.
  async getLaunchAtLogin(): Promise<boolean> {
    return this.launchAtLogin;
  }

  async setLaunchAtLogin(enabled: boolean): Promise<boolean> {
    this.launchAtLogin = enabled;
    return this.launchAtLogin;
  }

  // Nor a status icon: a browser tab has no tray.
  async showNodeActivity(_activity: NodeActivity): Promise<void> {}

  async getTrayAvailable(): Promise<boolean> {
    return false;
  }

  async setKeepInTray(_enabled: boolean): Promise<boolean> {
    return false;
  }

  async subscribeStatusIconEvents(_handler: StatusIconEventHandler): Promise<Unsubscribe> {
    return () => {};
  }

  // Nor the machine's GPUs, which a browser tab cannot see: two made-up ones stand in for them.
  async getGpuSnapshot(): Promise<GpuSnapshot> {
    return simulatedGpuSnapshot(this.gpuSamples++, new Date());
  }

  async getNodeStatistics(request: NodeStatisticsRequest): Promise<NodeStatistics> {
    return simulatedStatistics(request.range, this.agent.history ?? "recorded");
  }

  // Nor desktop notifications.
  async notifyGpuTemperature(_alert: GpuTemperatureAlert): Promise<void> {}

  // Nor serve metrics: the simulation only answers as if it did.
  async setMetricsEndpoint(address: string | null): Promise<MetricsEndpointAnswer> {
    return { address };
  }

  // Nor native texts: "system" is the browser's first language, Chinese or English.
  async setAppLanguage(language: AppLanguageChoice): Promise<AppLanguageAnswer> {
    if (language !== "system") return { language };
    const first = navigator.languages[0] ?? navigator.language ?? "";
    return { language: first.toLowerCase().startsWith("zh") ? "zh-CN" : "en" };
  }
}
