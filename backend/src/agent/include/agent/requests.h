#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

// The request records the page sends under the argument key "request", decoded strictly.
namespace orvane::agent {

struct ProviderStartRequest {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> cwd;
  std::string control_path;
};

struct ProviderCommandRequest {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> cwd;
};

struct ProviderStopRequest {
  std::string control_path;
  std::string reason;
};

// A stop request for an agent an earlier copy of the app left running.
struct ProviderLeftoverStopRequest {
  std::string reason;
};

// Which agent a forced stop is for: this copy's run, or the one an earlier copy left running.
enum class ForceStopTarget { kCurrent, kLeftover };

Result<ProviderStartRequest> decode_start_request(const Json& value);
Result<ProviderCommandRequest> decode_command_request(const Json& value);
Result<ProviderStopRequest> decode_stop_request(const Json& value);
Result<ProviderLeftoverStopRequest> decode_leftover_stop_request(const Json& value);
// "current" or "leftover".
Result<ForceStopTarget> decode_force_stop_target(const Json& value);
// A count of at least 1.
Result<int> decode_restart_count(const Json& value);

}  // namespace orvane::agent
