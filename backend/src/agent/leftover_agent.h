#pragma once

#include <cstdint>
#include <optional>

#include "agent/run_record.h"
#include "agent/supervisor_state.h"
#include "core/app_services.h"
#include "core/result.h"

namespace orvane::agent {

// This copy's running agent, if any (read under the runtime lock).
Result<std::optional<std::uint32_t>> current_agent_pid(ProviderProcessState& state);

// The live agent an earlier copy left running in the app's data directory, if any; this copy's own run is
// never one.
Result<std::optional<AgentRunRecord>> find_leftover_agent(const AppServices& app, ProviderProcessState& state,
                                                          AgentRunRegistry& runs);

}  // namespace orvane::agent
