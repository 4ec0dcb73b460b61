#include "provider_process/runtime_snapshot.h"

#include <array>

namespace orvane::provider_process {

namespace {

constexpr std::array<std::string_view, 8> kAgentStates = {
    "booting", "connecting", "registering", "ready", "reporting", "degraded", "stopping", "stopped"};

constexpr std::array<std::string_view, 5> kFields = {"status", "acceptingRequests", "nodeId", "stopReason",
                                                     "lastError"};

bool optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<ProviderRuntimeSnapshot> parse_provider_runtime_snapshot(std::string_view line) {
  if (line.size() < kRuntimeStatePrefix.size() ||
      line.substr(0, kRuntimeStatePrefix.size()) != kRuntimeStatePrefix)
    return std::nullopt;
  std::string_view body = line.substr(kRuntimeStatePrefix.size());

  // A known member given twice is refused; the parser itself would silently keep one of them.
  std::array<bool, kFields.size()> seen{};
  bool duplicate = false;
  Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (key == kFields[i]) {
          if (seen[i]) duplicate = true;
          seen[i] = true;
        }
      }
    }
    return true;
  };
  Json value = Json::parse(body.begin(), body.end(), watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate || !value.is_object()) return std::nullopt;

  ProviderRuntimeSnapshot snapshot;
  auto status = value.find("status");
  if (status == value.end() || !status->is_string()) return std::nullopt;
  snapshot.status = status->get<std::string>();
  auto accepting = value.find("acceptingRequests");
  if (accepting == value.end() || !accepting->is_boolean()) return std::nullopt;
  snapshot.accepting_requests = accepting->get<bool>();
  if (!optional_text(value, "nodeId", snapshot.node_id) ||
      !optional_text(value, "stopReason", snapshot.stop_reason) ||
      !optional_text(value, "lastError", snapshot.last_error))
    return std::nullopt;

  for (auto state : kAgentStates)
    if (snapshot.status == state) return snapshot;
  return std::nullopt;
}

Json to_json(const ProviderRuntimeSnapshot& snapshot) {
  Json out = Json::object();
  out["status"] = snapshot.status;
  out["acceptingRequests"] = snapshot.accepting_requests;
  if (snapshot.node_id) out["nodeId"] = *snapshot.node_id;
  if (snapshot.stop_reason) out["stopReason"] = *snapshot.stop_reason;
  if (snapshot.last_error) out["lastError"] = *snapshot.last_error;
  return out;
}

}  // namespace orvane::provider_process
