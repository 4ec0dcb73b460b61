#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvane::agent {

// The agent's report of its own state, printed on standard output after "@brellis/provider-state ".
struct ProviderRuntimeSnapshot {
  std::string status;
  bool accepting_requests = false;
  std::optional<std::string> node_id;
  std::optional<std::string> stop_reason;
  std::optional<std::string> last_error;
};

inline constexpr std::string_view kRuntimeStatePrefix = "@brellis/provider-state ";

std::optional<ProviderRuntimeSnapshot> parse_provider_runtime_snapshot(std::string_view line);
Json to_json(const ProviderRuntimeSnapshot& snapshot);

}  // namespace orvane::agent
