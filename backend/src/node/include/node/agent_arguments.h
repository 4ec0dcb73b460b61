#pragma once
// The agent's argument list built from a node's profile, the same list the page builds for a start.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace orvane::node {

// The profile members the agent's command line is made of, as stored (untrimmed).
struct NodeProfile {
  std::string id = "provider-local";
  std::string api_key;
  std::string model_code;
  std::string api_format;
  // Absent in older profiles, which kept the inference server's URL in `ollama_base_url`.
  std::optional<std::string> base_url;
  std::string ollama_base_url;
  std::string runtime_model_id;
  std::string runtime_api_key;
  std::string node_name;
  std::string provider_base_url;
  std::string relay_ws_url;
  std::string state_path;
  std::string log_level;
  bool p2p_enabled = false;
  std::optional<double> max_p2p_connections;
  std::optional<double> max_total_concurrency;
  std::string supervisor_control_path;
};

// The profile's members read from its JSON record (the page's member names); a member of another type is
// left at its default. Any thread.
NodeProfile node_profile_from_json(const Json& record);

// The framework id in canonical form: trimmed and lower-case, "unsloth" when empty; an unknown framework
// is an error. Any thread.
Result<std::string> normalize_framework(std::string_view text);

// A limit within its range (whole numbers), or absent when the value is absent or not finite. Any thread.
std::optional<long> clamp_max_p2p_connections(std::optional<double> value);
std::optional<long> clamp_max_total_concurrency(std::optional<double> value);

// The control file named by the profile, else "<id>-provider-control.json". Any thread.
std::string resolve_control_path(const NodeProfile& profile);

// The agent's argument list for a supervised run: "start", then one flag per set member, each value
// trimmed. `profile` holds the runtime model id as it will be used; the framework is normalised here, and
// an unknown one is the error. Any thread.
Result<std::vector<std::string>> build_agent_args(const NodeProfile& profile, std::string_view control_path);

}  // namespace orvane::node
