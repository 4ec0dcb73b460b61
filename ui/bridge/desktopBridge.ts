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
  ProviderProcessSnapshot,
  ProviderStartRequest,
  ProviderStopRequest,
  StatusIconEventHandler,
  Unsubscribe,
} from "./types";
import type { ProviderCommandName, ProviderCommands, ProviderEvents } from "./protocol.generated";

/** The argument object of a command: none for a command that takes none. */
type CommandArgs<K extends ProviderCommandName> = keyof ProviderCommands[K]["args"] extends never
  ? []
  : [ProviderCommands[K]["args"]];

/** The call bridge that the desktop shell injects into the page before any script runs. */
export interface ShellIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __ORVANE_IPC__?: ShellIpc;
  }
}

export const PROCESS_EVENT = "provider-process-event" satisfies keyof ProviderEvents;
export const STATUS_ICON_EVENT = "status-icon-event" satisfies keyof ProviderEvents;
export const FOREIGN_LOG_EVENT = "foreign-log-event" satisfies keyof ProviderEvents;

/** Maps every bridge operation onto one backend command and the process event channel. */
export class DesktopBridge implements ProviderBridge {
  private readonly ipc: ShellIpc;

  constructor(ipc: ShellIpc) {
    this.ipc = ipc;
  }

  private call<K extends ProviderCommandName>(
    cmd: K,
    ...[args]: CommandArgs<K>
  ): Promise<ProviderCommands[K]["answer"]> {
    return this.ipc.invoke(cmd, args ?? {}) as Promise<ProviderCommands[K]["answer"]>;
  }

  getDefaultNodeName(): Promise<string> {
    return this.call("provider_default_node_name");
  }

  getDefaultProviderPaths(): Promise<ProviderDefaultPaths> {
    return this.call("provider_default_paths");
  }

  async getProviderModelCatalog(
    request?: ProviderModelCatalogRequest | null,
  ): Promise<ProviderModelCatalogItem[]> {
    const result = await this.call("provider_model_catalog", {
      request: request ?? null,
    });
    return result.models;
  }

  checkDesktopVersion(
    request: ProviderDesktopVersionCheckRequest,
  ): Promise<ProviderDesktopVersionCheckResult> {
    return this.call("provider_check_desktop_version", { request });
  }

  async openExternalUrl(url: string): Promise<void> {
    await this.call("open_external_url", { url });
  }

  runProviderCommand(request: ProviderCommandRequest): Promise<ProviderCommandResult> {
    return this.call("provider_run_command", { request });
  }

  startProvider(request: ProviderStartRequest): Promise<ProviderProcessSnapshot> {
    return this.call("provider_start", { request });
  }

  stopProvider(request: ProviderStopRequest): Promise<ProviderProcessSnapshot> {
    return this.call("provider_stop", { request });
  }

  async setProviderLogStreamVisible(visible: boolean): Promise<void> {
    await this.call("provider_set_log_stream_visible", { visible });
  }

  getProviderProcessSnapshot(): Promise<ProviderProcessSnapshot> {
    return this.call("provider_process_snapshot");
  }

  async subscribeProviderEvents(handler: ProviderEventHandler): Promise<Unsubscribe> {
    return this.ipc.listen(PROCESS_EVENT, (event) =>
      handler(event.payload as ProviderEvents[typeof PROCESS_EVENT]),
    );
  }

  async loadCredentials(): Promise<ProviderCredentials> {
    const stored = await this.call("provider_load_credentials");
    return { apiKey: stored?.apiKey ?? "", runtimeApiKey: stored?.runtimeApiKey ?? "" };
  }

  probeInferenceServer(request: InferenceProbeRequest): Promise<InferenceProbeResult> {
    return this.call("provider_probe_inference_server", { request });
  }

  async storeCredentials(credentials: ProviderCredentials): Promise<void> {
    await this.call("provider_store_credentials", {
      request: { apiKey: credentials.apiKey, runtimeApiKey: credentials.runtimeApiKey },
    });
  }

  async storeNodeProfile(profile: NodeProfileRecord): Promise<void> {
    await this.call("provider_store_node_profile", { profile });
  }

  loadNodeProfile(): Promise<NodeProfileRecord | null> {
    return this.call("provider_load_node_profile");
  }

  getLogFolder(): Promise<string> {
    return this.call("provider_log_folder");
  }

  async openLogFolder(): Promise<void> {
    await this.call("provider_open_log_folder");
  }

  getLeftoverAgent(): Promise<ProviderLeftoverAgent | null> {
    return this.call("provider_leftover_agent");
  }

  stopLeftoverAgent(reason: string): Promise<ProviderLeftoverAgent | null> {
    return this.call("provider_stop_leftover_agent", { request: { reason } });
  }

  getForeignNode(): Promise<ForeignNode | null> {
    return this.call("provider_foreign_node");
  }

  stopForeignNode(): Promise<ForeignNode | null> {
    return this.call("provider_stop_foreign_node");
  }

  async followForeignLog(): Promise<void> {
    await this.call("provider_follow_foreign_log");
  }

  async unfollowForeignLog(): Promise<void> {
    await this.call("provider_unfollow_foreign_log");
  }

  async subscribeForeignLog(handler: ForeignLogHandler): Promise<Unsubscribe> {
    return this.ipc.listen(FOREIGN_LOG_EVENT, (event) =>
      handler(event.payload as ProviderEvents[typeof FOREIGN_LOG_EVENT]),
    );
  }

  forceStopProvider(target: ForceStopTarget): Promise<ProviderForceStopResult | null> {
    return this.call("provider_force_stop", { target });
  }

  async notifyRestartGaveUp(restarts: number): Promise<void> {
    await this.call("provider_notify_restart_gave_up", { restarts });
  }

  getLaunchAtLogin(): Promise<boolean> {
    return this.call("app_launch_at_login");
  }

  setLaunchAtLogin(enabled: boolean): Promise<boolean> {
    return this.call("app_set_launch_at_login", { enabled });
  }

  setAppLanguage(language: AppLanguageChoice): Promise<AppLanguageAnswer> {
    return this.call("app_set_language", { language });
  }

  async showNodeActivity(activity: NodeActivity): Promise<void> {
    await this.call("app_show_node_activity", { activity });
  }

  getTrayAvailable(): Promise<boolean> {
    return this.call("app_tray_available");
  }

  getGpuSnapshot(): Promise<GpuSnapshot> {
    return this.call("system_gpu_snapshot");
  }

  async notifyGpuTemperature(alert: GpuTemperatureAlert): Promise<void> {
    await this.call("system_notify_gpu_temperature", { alert });
  }

  setMetricsEndpoint(address: string | null): Promise<MetricsEndpointAnswer> {
    return this.call("system_metrics_endpoint", { address });
  }

  setKeepInTray(enabled: boolean): Promise<boolean> {
    return this.call("app_set_keep_in_tray", { enabled });
  }

  getNodeStatistics(request: NodeStatisticsRequest): Promise<NodeStatistics> {
    return this.call("node_statistics", { request });
  }

  async subscribeStatusIconEvents(handler: StatusIconEventHandler): Promise<Unsubscribe> {
    return this.ipc.listen(STATUS_ICON_EVENT, (event) =>
      handler(event.payload as ProviderEvents[typeof STATUS_ICON_EVENT]),
    );
  }
}
