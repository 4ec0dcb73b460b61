/*
 * Reads a node profile from JSON and turns it into the agent's command line.
 * node_profile_from_json copies each member whose JSON type matches and leaves defaults otherwise.
 * build_agent_args first checks the framework, then always passes the key and model. It passes
 * each other text flag only when its trimmed value is not empty, and passes numeric limits clamped
 * to their ranges.
 */
#include "node/agent_arguments.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"
#include "core/translation.h"

namespace orvane::node {
namespace {

// The accepted framework ids; input is trimmed and lower-cased before it is compared with them.
constexpr std::array<std::string_view, 5> kFrameworkIds = {"unsloth", "vllm", "llama.cpp", "omlx",
                                                           "lmstudio"};
constexpr std::string_view kDefaultFramework = "unsloth";

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

// A missing or non-finite value gives no limit, so no flag is passed. Otherwise the value is
// truncated toward zero and bounded before the conversion to long, then clamped: 2.9 becomes 2,
// 5000 becomes max, and -3 becomes min.
std::optional<long> clamp_limit(std::optional<double> value, long min, long max) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return std::clamp(static_cast<long>(std::clamp(std::trunc(*value), -1e15, 1e15)), min, max);
}

// A missing member or one of another type leaves `into` at its default.
void read_text(const Json& record, const char* member, std::string& into) {
  auto it = record.find(member);
  if (it != record.end() && it->is_string()) into = it->get<std::string>();
}

void read_number(const Json& record, const char* member, std::optional<double>& into) {
  auto it = record.find(member);
  if (it != record.end() && it->is_number()) into = it->get<double>();
}

}  // namespace

NodeProfile node_profile_from_json(const Json& record) {
  NodeProfile profile;
  // Anything but an object gives the default profile.
  if (!record.is_object()) return profile;
  read_text(record, "id", profile.id);
  read_text(record, "apiKey", profile.api_key);
  read_text(record, "modelCode", profile.model_code);
  read_text(record, "apiFormat", profile.api_format);
  // base_url is optional, so a present but empty "baseUrl" still hides ollamaBaseUrl in
  // build_agent_args, and then no --base-url is passed.
  if (auto it = record.find("baseUrl"); it != record.end() && it->is_string())
    profile.base_url = it->get<std::string>();
  read_text(record, "ollamaBaseUrl", profile.ollama_base_url);
  read_text(record, "runtimeModelId", profile.runtime_model_id);
  read_text(record, "runtimeApiKey", profile.runtime_api_key);
  read_text(record, "nodeName", profile.node_name);
  read_text(record, "providerBaseUrl", profile.provider_base_url);
  read_text(record, "relayWsUrl", profile.relay_ws_url);
  read_text(record, "statePath", profile.state_path);
  read_text(record, "logLevel", profile.log_level);
  if (auto it = record.find("p2pEnabled"); it != record.end() && it->is_boolean())
    profile.p2p_enabled = it->get<bool>();
  read_number(record, "maxP2pConnections", profile.max_p2p_connections);
  read_number(record, "maxTotalConcurrency", profile.max_total_concurrency);
  read_text(record, "supervisorControlPath", profile.supervisor_control_path);
  return profile;
}

// Empty input gives the default; " VLLM " gives "vllm"; any other text is an error.
Result<std::string> normalize_framework(std::string_view text) {
  const std::string value = ascii_lower(trim_unicode_space(text));
  if (value.empty()) return std::string(kDefaultFramework);
  if (std::ranges::find(kFrameworkIds, value) != kFrameworkIds.end()) return value;
  return make_error(tr("This inference server isn't supported. Contact Quenra to ask for more."));
}

std::optional<long> clamp_max_p2p_connections(std::optional<double> value) {
  return clamp_limit(value, 1, 1000);
}

std::optional<long> clamp_max_total_concurrency(std::optional<double> value) {
  // The total concurrency passed is only ever 1 or 2.
  return clamp_limit(value, 1, 2);
}

std::string resolve_control_path(const NodeProfile& profile) {
  std::string path = trimmed(profile.supervisor_control_path);
  // An empty or all-space path gives the id plus a suffix: "provider-local" gives
  // "provider-local-provider-control.json".
  return path.empty() ? profile.id + "-provider-control.json" : path;
}

Result<std::vector<std::string>> build_agent_args(const NodeProfile& profile, std::string_view control_path) {
  auto framework = normalize_framework(profile.api_format);
  // An unsupported framework fails the whole build, so no arguments are returned.
  if (!framework) return framework.failure();
  // These four flags are always passed, even when the key or model is empty after trimming.
  std::vector<std::string> args = {
      "start",        "--api-key", trimmed(profile.api_key), "--model", trimmed(profile.model_code),
      "--api-format", *framework};
  // Appends the flag and its trimmed value, or nothing when the value trims to empty.
  auto optional = [&](const char* flag, std::string_view value) {
    std::string text = trimmed(value);
    if (text.empty()) return;
    args.emplace_back(flag);
    args.push_back(std::move(text));
  };
  // baseUrl, when present, wins over ollamaBaseUrl.
  optional("--base-url", profile.base_url ? *profile.base_url : profile.ollama_base_url);
  optional("--runtime-model-id", profile.runtime_model_id);
  optional("--runtime-api-key", profile.runtime_api_key);
  optional("--node-name", profile.node_name);
  optional("--provider-base-url", profile.provider_base_url);
  optional("--relay-ws-url", profile.relay_ws_url);
  optional("--state-path", profile.state_path);
  optional("--log-level", profile.log_level);
  if (profile.p2p_enabled) args.emplace_back("--p2p-enabled");
  if (auto p2p = clamp_max_p2p_connections(profile.max_p2p_connections)) {
    args.emplace_back("--max-p2p-connections");
    args.push_back(std::to_string(*p2p));
  }
  if (auto total = clamp_max_total_concurrency(profile.max_total_concurrency)) {
    args.emplace_back("--max-total-concurrency");
    args.push_back(std::to_string(*total));
  }
  // The control path is the caller's, not the profile's, so it can be resolved first with
  // resolve_control_path.
  optional("--supervisor-control-path", control_path);
  return args;
}

}  // namespace orvane::node
