#pragma once

#include <functional>
#include <vector>

#include "agent/agent_supervisor.h"
#include "core/app_services.h"
#include "core/command_table.h"
#include "core/url_opener.h"
#include "host/child_process.h"

namespace orvane::agent {

// What the provider commands reach. All of it outlives the rows.
struct ProviderCommandContext {
  const AppServices& app;
  AgentSupervisor& supervisor;
  const UrlOpener& opener;
  // The bounds of a one-shot run (tests shorten them).
  host::CaptureLimits one_shot_limits{};
  // Asked on the main thread before each start; an error refuses the start with its text. Empty: none.
  std::function<Result<void>()> check_start;
};

// The rows that prepare a launch, in registry order: the default node name and the default paths.
std::vector<CommandRow> provider_setup_rows(const ProviderCommandContext& context);

// The agent module's other commands, in registry order: the download page opener, the one-shot run, the
// supervisor, then the agent's lifetime beyond one window (log folder, leftover agent, forced stop, the
// restart notice). Each row takes its arguments and calls one function; the supervisor's rows call one of
// its methods.
std::vector<CommandRow> provider_command_rows(const ProviderCommandContext& context);

}  // namespace orvane::agent
