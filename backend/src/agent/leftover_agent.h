#pragma once

#include <optional>

#include "core/app_services.h"
#include "core/result.h"
#include "run_record.h"
#include "supervisor_state.h"

// Finding an agent that an earlier copy of the app started and left running.
namespace orvane::agent {

// Any thread. The live agent an earlier copy left running in the app's data directory, if any; this copy's
// own run (read under the runtime lock) is never one.
Result<std::optional<AgentRunRecord>> find_leftover_agent(const AppServices& app, SupervisorState& state,
                                                          AgentRunRegistry& runs);

}  // namespace orvane::agent
