#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "agent/requests.h"
#include "core/app_services.h"
#include "core/json.h"
#include "core/result.h"
#include "core/url_opener.h"
#include "host/child_process.h"

// The operations behind the page's commands. Each answers a JSON value or one error text. The two gateway
// calls are fetch_model_catalog and check_desktop_version (gateway/), with the limits the rows are given.
namespace orvane::agent {

struct ProviderProcessState;
class AgentRunRegistry;

// How long a forced stop waits after SIGTERM before it sends SIGKILL.
inline constexpr std::chrono::seconds kForceStopGrace{10};

std::string provider_default_node_name();
Result<Json> provider_default_paths(const AppServices& app);
// Only the download page; the platform's opener starts the browser.
Result<void> open_external_url(const std::string& url, const UrlOpener& opener);
// Runs the agent once: answers when it has ended (and the grace for its pipes), or after the deadline, when
// it is ended and the answer says so ("deadlinePassed"). Each output text is kept within the limit, with a
// note of what was left out.
Result<Json> provider_run_command(const AppServices& app, const ProviderCommandRequest& request,
                                  const host::CaptureLimits& limits);
Result<Json> provider_start(const AppServices& app, ProviderProcessState& state, AgentRunRegistry& runs,
                            const ProviderStartRequest& request);
Result<Json> provider_stop(const AppServices& app, ProviderProcessState& state,
                           const ProviderStopRequest& request);
Result<Json> provider_process_snapshot(ProviderProcessState& state);
Result<void> set_provider_log_stream_visible(const AppServices& app, ProviderProcessState& state,
                                             bool visible);

// The persistent agent log's folder (absolute), and opening it with the platform's opener.
Result<Json> provider_log_folder(const AppServices& app);
Result<void> provider_open_log_folder(const AppServices& app, const UrlOpener& opener);

// An agent an earlier copy left running: {"pid","controlPath","startedAt"} or null; the stop request written
// to its control file answers the same record it acted on.
Result<Json> provider_leftover_agent(const AppServices& app, ProviderProcessState& state,
                                     AgentRunRegistry& runs);
Result<Json> provider_stop_leftover_agent(const AppServices& app, ProviderProcessState& state,
                                          AgentRunRegistry& runs, const ProviderLeftoverStopRequest& request);

// SIGTERM to the agent's process group, SIGKILL after the grace time: {"pid":N,"killed":bool}, or null when
// there is no such agent. Waits for the end (at most the grace time).
Result<Json> provider_force_stop(const AppServices& app, ProviderProcessState& state, AgentRunRegistry& runs,
                                 ForceStopTarget target);

}  // namespace orvane::agent
