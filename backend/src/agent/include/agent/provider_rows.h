#pragma once

#include <vector>

#include "agent/run_record.h"
#include "agent/supervisor_state.h"
#include "core/app_services.h"
#include "core/command_table.h"
#include "core/url_opener.h"

namespace orvane::agent {

// What the provider commands reach. All of it outlives the rows.
struct ProviderCommandContext {
  const AppServices& app;
  ProviderProcessState& state;
  AgentRunRegistry& runs;
  const UrlOpener& opener;
};

// The rows that prepare a launch, in registry order: the default node name and the default paths.
std::vector<CommandRow> provider_setup_rows(const ProviderCommandContext& context);

// The agent module's other commands, in registry order: the download page opener, the one-shot run, the
// supervisor, then the agent's lifetime beyond one window (log folder, leftover agent, forced stop, the
// restart notice).
std::vector<CommandRow> provider_command_rows(const ProviderCommandContext& context);

}  // namespace orvane::agent
