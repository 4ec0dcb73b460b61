// The bridge the page calls the backend through. The records exchanged are generated from the
// protocol's description (config/protocol.json) into protocol.generated.ts.
import type {
  AppLanguageAnswer,
  AppLanguageChoice,
  ForceStopTarget,
  ForeignLogLine,
  ForeignNode,
  GpuSnapshot,
  GpuTemperatureAlert,
  MetricsEndpointAnswer,
  InferenceProbeRequest,
  InferenceProbeResult,
  NodeProfileRecord,
  NodeStatistics,
  NodeStatisticsRequest,
  ProviderCommandRequest,
  ProviderCommandResult,
  ProviderCredentials,
  ProviderDefaultPaths,
  ProviderDesktopVersionCheckRequest,
  ProviderDesktopVersionCheckResult,
  ProviderForceStopResult,
  ProviderLeftoverAgent,
  ProviderModelCatalogItem,
  ProviderModelCatalogRequest,
  ProviderProcessEvent,
  ProviderProcessSnapshot,
  ProviderStartRequest,
  ProviderStopRequest,
  NodeActivity,
  StatusIconEvent,
} from "./protocol.generated";

export type * from "./protocol.generated";
export { COMMAND_METHODS, EVENT_METHODS } from "./protocol.generated";

export type ProviderEventHandler = (event: ProviderProcessEvent) => void;
export type StatusIconEventHandler = (event: StatusIconEvent) => void;
export type ForeignLogHandler = (line: ForeignLogLine) => void;
export type Unsubscribe = () => void;

export interface ProviderBridge {
  getDefaultNodeName(): Promise<string>;
  getDefaultProviderPaths(): Promise<ProviderDefaultPaths>;
  getProviderModelCatalog(request?: ProviderModelCatalogRequest | null): Promise<ProviderModelCatalogItem[]>;
  checkDesktopVersion(
    request: ProviderDesktopVersionCheckRequest,
  ): Promise<ProviderDesktopVersionCheckResult>;
  openExternalUrl(url: string): Promise<void>;
  runProviderCommand(request: ProviderCommandRequest): Promise<ProviderCommandResult>;
  startProvider(request: ProviderStartRequest): Promise<ProviderProcessSnapshot>;
  stopProvider(request: ProviderStopRequest): Promise<ProviderProcessSnapshot>;
  setProviderLogStreamVisible(visible: boolean): Promise<void>;
  getProviderProcessSnapshot(): Promise<ProviderProcessSnapshot>;
  subscribeProviderEvents(handler: ProviderEventHandler): Promise<Unsubscribe>;
  loadCredentials(): Promise<ProviderCredentials>;
  /** Stores both keys; an empty key removes its entry from the store. */
  storeCredentials(credentials: ProviderCredentials): Promise<void>;
  /** Writes the profile, its two keys left out, where `orvane node` reads the node's profile. */
  storeNodeProfile(profile: NodeProfileRecord): Promise<void>;
  /** The node's stored profile (without keys), or null when there is none. */
  loadNodeProfile(): Promise<NodeProfileRecord | null>;
  /** The folder of the persistent agent log; rejects with the reason when there is none. */
  getLogFolder(): Promise<string>;
  openLogFolder(): Promise<void>;
  /** The live agent an earlier window left running, or null. */
  getLeftoverAgent(): Promise<ProviderLeftoverAgent | null>;
  /** Writes a stop request to the leftover's control file; answers the leftover acted on, or null. */
  stopLeftoverAgent(reason: string): Promise<ProviderLeftoverAgent | null>;
  /** A node on this machine that is not this window's (the background service's or another window's), or null. */
  getForeignNode(): Promise<ForeignNode | null>;
  /** Asks that node to stop without waiting for it; answers the node asked, or null when none runs. */
  stopForeignNode(): Promise<ForeignNode | null>;
  /**
   * Sends the persistent log's last 500 lines to the foreign log's subscribers, then each new line as it is
   * written (across rotations) until `unfollowForeignLog` or the next follow.
   */
  followForeignLog(): Promise<void>;
  unfollowForeignLog(): Promise<void>;
  /** The lines of the log `followForeignLog` follows. */
  subscribeForeignLog(handler: ForeignLogHandler): Promise<Unsubscribe>;
  /** SIGTERM, then SIGKILL after 10 s; null when there was no such agent. */
  forceStopProvider(target: ForceStopTarget): Promise<ProviderForceStopResult | null>;
  /** A desktop notification that the restart cycle gave up. */
  notifyRestartGaveUp(restarts: number): Promise<void>;
  /** Whether the app starts when the user logs in (the host's login entry is there and is ours). */
  getLaunchAtLogin(): Promise<boolean>;
  /** Writes or removes the login entry; answers the state it now has. */
  setLaunchAtLogin(enabled: boolean): Promise<boolean>;
  /** Keeps the user's language choice for the app's native texts and later starts; answers the language now used. */
  setAppLanguage(language: AppLanguageChoice): Promise<AppLanguageAnswer>;
  /** Shows what the node does on the status icon in the desktop's tray. */
  showNodeActivity(activity: NodeActivity): Promise<void>;
  /** Whether the desktop has a tray that shows the status icon. */
  getTrayAvailable(): Promise<boolean>;
  /** While on and a tray exists, closing the window keeps the app in the tray; answers whether it now does. */
  setKeepInTray(enabled: boolean): Promise<boolean>;
  /** The status icon's menu (start, stop) and the tray coming or going. */
  subscribeStatusIconEvents(handler: StatusIconEventHandler): Promise<Unsubscribe>;
  /** Checks the local inference server (a few seconds at most). */
  probeInferenceServer(request: InferenceProbeRequest): Promise<InferenceProbeResult>;
  /** The machine's GPUs now: memory, load, temperature and power, each null where a GPU does not report it. */
  getGpuSnapshot(): Promise<GpuSnapshot>;
  /** The node's history by the hour or the day: uptime, waiting and processing time, tasks, crashes, GPU figures. */
  getNodeStatistics(request: NodeStatisticsRequest): Promise<NodeStatistics>;
  /** A desktop notification that a GPU reached the temperature at which it slows down. */
  notifyGpuTemperature(alert: GpuTemperatureAlert): Promise<void>;
  /** Serves the node's metrics for Prometheus at `address` (host:port), or stops serving them (null); answers
   * the address served, with its port. Rejects with the reason when the address cannot be served. */
  setMetricsEndpoint(address: string | null): Promise<MetricsEndpointAnswer>;
}
