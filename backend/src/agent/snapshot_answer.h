#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "supervisor_state.h"

// The supervisor's picture the page sees: {status, pid, lastExitCode, stopReason[, runtime]}.
namespace orvane::agent {

// The picture from its parts; an empty status is written as "idle" and an absent runtime is left out.
Json process_snapshot_json(std::string_view status, const std::optional<std::uint32_t>& pid,
                           const std::optional<std::int32_t>& last_exit_code,
                           const std::optional<std::string>& stop_reason,
                           const std::optional<ProviderRuntimeSnapshot>& runtime);

// The picture of a copy of the runtime record: the agent's own "stopping" or "stopped" is reported while it
// runs, and the stop reason is the agent's.
Json process_snapshot_json(const ProviderProcessRuntime& runtime);

}  // namespace orvane::agent
