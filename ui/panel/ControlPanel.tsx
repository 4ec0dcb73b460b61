// The provider page: the toolbar, the error banner, the notice of a node an earlier window left
// running or the background service runs, the machine area, the form and the log, and the blocking dialogs. What keeps it running lives in hooks, one
// per concern, and what each one reads and changes is in its arguments: the panel's store (its state,
// its event queue and the log), the process feed, the log sweep, the version gate, the catalog sync,
// the profile upkeep, the key warning, the node's profile file, the agent's start / stop / restart flows, the leftover node, the service's node, the
// log folder, the other node's log followed in the log view, the restart after a crash, the launch-at-login switch, the start at launch, the metrics endpoint and the status icon.
import { useCallback, useEffect, useState } from "react";
import type { ProviderBridge } from "../bridge";
import { type ProviderProfile, profileBaseUrl, requiredFieldMessage } from "../profile";
import type { LaunchReadiness } from "../profile/useProfileHolder";
import { ApiKeyWarningDialog } from "../profile/ApiKeyWarningDialog";
import { ConfigPanel } from "../profile/ConfigPanel";
import { ConfigSummary } from "../profile/ConfigSummary";
import { useConfigExpansion } from "../profile/configExpansion";
import { frameworkInfo } from "../models/frameworks";
import { effectiveRuntimeModelId } from "../models/catalog";
import { FrameworkNotice, ModelFields, formFramework } from "../models/ModelFields";
import { useInferenceProbe } from "../models/useInferenceProbe";
import { LogView } from "../log/LogView";
import { useLogFolder } from "../log/useLogFolder";
import { useLogSweep } from "../log/useLogSweep";
import { ForeignNodeNotice } from "../agent/ForeignNodeNotice";
import { LeftoverNotice } from "../agent/LeftoverNotice";
import { LeftoverStartDialog } from "../agent/LeftoverStartDialog";
import { ProcessMarks } from "../agent/processMarks";
import { useAgentFlows } from "../agent/useAgentFlows";
import { useAutoRestart } from "../agent/useAutoRestart";
import { useHeldFor } from "../agent/useHeldFor";
import { FORCE_STOP_OFFER_MS, useLeftoverAgent } from "../agent/useLeftoverAgent";
import { startRefusedText, useForeignNode } from "../agent/useForeignNode";
import { foreignLogLabel, followedLogOwner, useForeignLog } from "../agent/useForeignLog";
import { useProcessFeed } from "../agent/useProcessFeed";
import { useLaunchAtLogin } from "../launch/useLaunchAtLogin";
import { MachineArea } from "../machine/MachineArea";
import { useStartOnLaunch } from "../launch/useStartOnLaunch";
import { useMetricsEndpoint } from "../metrics/useMetricsEndpoint";
import { nodeActivity, useStatusIcon } from "../tray/useStatusIcon";
import { Toolbar } from "../toolbar/Toolbar";
import { derive, toolbarTexts } from "../toolbar/toolbarMachine";
import { UpgradeDialog } from "../version/UpgradeDialog";
import { useVersionGate } from "../version/useVersionGate";
import { toolbarInputs } from "./panelState";
import { usePanelStore } from "./panelStore";
import { useCatalogSync } from "./useCatalogSync";
import { useKeyWarning } from "./useKeyWarning";
import { useNodeProfileSave } from "./useNodeProfileSave";
import { useProfileLink } from "./useProfileLink";
import { useProfileUpkeep } from "./useProfileUpkeep";

export interface ControlPanelProps {
  readonly bridge: ProviderBridge;
  readonly profile: ProviderProfile;
  readonly onProfileChange: (profile: ProviderProfile) => void;
  /** A failure of the credential store, shown in the error banner whenever it changes. */
  readonly storageError?: string;
  /** Set once the profile holder has settled; a start at launch waits for it. */
  readonly launch?: LaunchReadiness;
}

export function ControlPanel({ bridge, profile, onProfileChange, storageError, launch }: ControlPanelProps) {
  const { panel, state } = usePanelStore();
  const { getState, dispatch, queueEvent, flushEvents } = panel;
  const { getProfile, changeProfile } = useProfileLink(profile, onProfileChange);
  const [marks] = useState(() => new ProcessMarks());

  useProcessFeed({ bridge, marks, queueEvent, flushEvents, dispatch });
  useLogSweep(dispatch);
  const checkVersionGate = useVersionGate(bridge, getProfile, dispatch);
  useCatalogSync({ bridge, relayWsUrl: profile.relayWsUrl ?? "", getProfile, changeProfile, dispatch });
  useProfileUpkeep(profile, getProfile, state.catalog, changeProfile);
  const keyWarning = useKeyWarning(getProfile, profile.apiKey, state.banner, dispatch);
  const saveNodeProfile = useNodeProfileSave(bridge, getState, dispatch);
  useEffect(() => {
    if (storageError) dispatch({ type: "banner", text: storageError });
  }, [storageError, dispatch]);
  const flows = useAgentFlows({
    bridge,
    status: state.view.status,
    getState,
    getProfile,
    marks,
    dispatch,
    checkVersionGate,
    keyFormatAllows: keyWarning.keyFormatAllows,
  });
  useAutoRestart({
    enabled: profile.autoRestart === true,
    bridge,
    status: state.view.status,
    crashes: state.crashes,
    upgradeShown: state.upgrade !== undefined,
    start: flows.start,
    dispatch,
  });
  const foreign = useForeignNode(bridge, dispatch);
  const leftover = useLeftoverAgent(bridge, dispatch, foreign.serviceAgentPid);
  // Another window's agent is the leftover's to show; the background service's node has a notice of its own,
  // and its agent, which the run record lists too, is no leftover.
  const serviceNode = foreign.node?.owner === "service" ? foreign.node : null;
  const earlierAgent =
    leftover.agent !== null && leftover.agent.pid !== foreign.serviceAgentPid ? leftover.agent : null;
  const logFolder = useLogFolder(bridge, dispatch);
  const followedOwner = followedLogOwner(foreign.node, state.view.status);
  useForeignLog(bridge, followedOwner, panel.log, dispatch);

  // A start while the background service runs a node is refused; while a node of an earlier window still
  // runs it asks first.
  const [confirmStart, setConfirmStart] = useState<(() => void) | undefined>(undefined);
  const [configExpanded, setConfigExpanded] = useConfigExpansion();
  const askIfLeftover = (action: () => void) => {
    if (serviceNode !== null) dispatch({ type: "banner", text: startRefusedText(serviceNode) });
    else if (earlierAgent === null) action();
    else setConfirmStart(() => action);
  };

  // A stop request that has had no effect for 15 s may be forced.
  const stopStalled = useHeldFor(state.view.status === "stopping", FORCE_STOP_OFFER_MS);
  const [forcing, setForcing] = useState(false);
  const forceStop = async () => {
    setForcing(true);
    try {
      await flows.forceStop();
    } finally {
      setForcing(false);
    }
  };
  const launchAtLogin = useLaunchAtLogin(bridge, getProfile, changeProfile, dispatch);
  useStartOnLaunch({ bridge, launch, getProfile, start: flows.start, dispatch });
  const metricsEndpoint = useMetricsEndpoint(bridge, launch, getProfile, changeProfile);

  const inputs = toolbarInputs(state, requiredFieldMessage(profile));
  const derived = derive(inputs);
  const texts = toolbarTexts(inputs, derived);
  const trayAvailable = useStatusIcon({
    bridge,
    activity: nodeActivity(state.view.status, derived),
    keepInTray: profile.keepInTray === true,
    start: () => {
      if (derived.startEnabled) askIfLeftover(() => void flows.start());
    },
    stop: () => {
      if (derived.stopEnabled) flows.stop("gui_stop");
    },
  });

  const onErrorBanner = useCallback((text: string) => dispatch({ type: "banner", text }), [dispatch]);
  const onClearLog = useCallback(() => dispatch({ type: "clearLog" }), [dispatch]);
  const onCloseUpgrade = useCallback(() => dispatch({ type: "clearUpgrade" }), [dispatch]);

  const catalog = state.catalog;
  const framework = formFramework(profile.apiFormat);
  const probe = useInferenceProbe(
    bridge,
    {
      framework,
      baseUrl: profileBaseUrl(profile),
      model: effectiveRuntimeModelId(profile.modelCode, catalog, framework, profile.runtimeModelId),
      apiKey: profile.runtimeApiKey,
    },
    state.agentRunning,
  );

  // While a node runs the configuration folds to one line, so the log gets the room, unless the user keeps
  // it open.
  const configFolded = state.agentRunning && !configExpanded;

  return (
    <div className="provider-layout" data-status={state.view.status}>
      <Toolbar
        derived={derived}
        texts={texts}
        onStart={() => askIfLeftover(() => void flows.start())}
        onStop={() => flows.stop("gui_stop")}
        onRestart={() => (state.view.status === "running" ? flows.restart() : askIfLeftover(flows.restart))}
        forceStop={stopStalled ? { pending: forcing, onForceStop: () => void forceStop() } : undefined}
      />
      {state.banner !== "" && (
        <div className="error-banner" role="alert">
          {state.banner}
        </div>
      )}
      {serviceNode !== null ? (
        <ForeignNodeNotice foreign={foreign} />
      ) : (
        earlierAgent !== null && <LeftoverNotice leftover={leftover} />
      )}
      <MachineArea bridge={bridge} nodeRunning={state.agentRunning || foreign.node !== null} />
      <div className="main-grid">
        {configFolded ? (
          <ConfigSummary
            model={profile.modelCode.trim()}
            framework={frameworkInfo(formFramework(profile.apiFormat)).label}
            url={profileBaseUrl(profile)}
            onExpand={() => setConfigExpanded(true)}
          />
        ) : (
          <ConfigPanel
            profile={profile}
            onProfileChange={changeProfile}
            modelFields={
              <ModelFields
                profile={profile}
                catalog={catalog}
                onProfileChange={changeProfile}
                probe={probe}
              />
            }
            frameworkNotice={<FrameworkNotice framework={profile.apiFormat} />}
            onErrorBanner={onErrorBanner}
            onSaved={saveNodeProfile}
            onKeyWarning={keyWarning.open}
            onLaunchAtLoginChange={launchAtLogin.change}
            launchAtLoginPending={launchAtLogin.pending}
            trayAvailable={trayAvailable}
            metricsEndpoint={metricsEndpoint}
            onCollapse={state.agentRunning ? () => setConfigExpanded(false) : undefined}
          />
        )}
        <LogView
          log={panel.log}
          onClear={onClearLog}
          folder={logFolder}
          source={followedOwner === null ? undefined : foreignLogLabel(followedOwner)}
        />
      </div>
      {keyWarning.dialogMessage !== "" && (
        <ApiKeyWarningDialog message={keyWarning.dialogMessage} onClose={keyWarning.close} />
      )}
      {state.upgrade !== undefined && (
        <UpgradeDialog
          prompt={state.upgrade}
          bridge={bridge}
          agentRunning={state.agentRunning}
          stopRequested={state.view.status === "stopping"}
          onStop={flows.stopAgent}
          onClose={state.upgrade.fromAgent && !state.agentRunning ? onCloseUpgrade : undefined}
        />
      )}
      {confirmStart !== undefined && earlierAgent !== null && serviceNode === null && (
        <LeftoverStartDialog
          agent={earlierAgent}
          onStart={() => {
            setConfirmStart(undefined);
            confirmStart();
          }}
          onCancel={() => setConfirmStart(undefined)}
        />
      )}
    </div>
  );
}
