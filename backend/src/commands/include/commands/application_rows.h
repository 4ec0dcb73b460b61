#pragma once

#include <memory>
#include <vector>

#include "agent/agent_supervisor.h"
#include "core/app_services.h"
#include "core/command_table.h"
#include "core/credential_store.h"
#include "core/lanes.h"
#include "core/native_texts.h"
#include "core/status_tray.h"
#include "core/url_opener.h"
#include "gateway/https_client.h"
#include "host/child_process.h"
#include "platform/login_item.h"

namespace orvane::history {
class NodeHistory;
}
namespace orvane::telemetry {
class GpuSampler;
}

// The application's commands: the rows of every module in registry order, for the window and the harness.
namespace orvane {

// What the commands reach. All of it outlives the table.
struct CommandServices {
  const AppServices& app;
  agent::AgentSupervisor& supervisor;
  CredentialStore* credentials;  // null: the credential commands answer an error
  const UrlOpener& opener;
  const platform::LoginItem* login_item;  // null: the launch-at-login commands answer an error
  // The limits of every gateway exchange; the defaults unless a test shortens them.
  gateway::HttpsClientOptions gateway_limits{};
  // The bounds of a one-shot run of the agent; the defaults unless a test shortens them.
  host::CaptureLimits one_shot_limits{};
  NativeTexts* native_texts = nullptr;  // the window's own texts; null without a window
  StatusTray* status_tray = nullptr;    // the window's status icon; null without a window
  // The lanes the table runs on: the metrics endpoint reads the GPUs on the GPU lane. Null: it serves no
  // GPUs.
  Lanes* lanes = nullptr;
  // The node's history (history/node_recording.h); null: `node_statistics` answers that none is available.
  std::shared_ptr<history::NodeHistory> node_history = nullptr;
  // The GPU lane's sampler, shared with whoever else reads the GPUs there; null: the rows make their own.
  std::shared_ptr<telemetry::GpuSampler> gpu_sampler = nullptr;
};

// The thread that made `services.supervisor`, before its first start. Every module's rows; the automation
// rows (commands/automation_rows.h) are the caller's to add. The metrics endpoint's figures are added to the
// supervisor's activity listeners here.
std::vector<CommandRow> application_command_rows(const CommandServices& services);

}  // namespace orvane
