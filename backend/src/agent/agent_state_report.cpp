#include "agent_state_report.h"

#include <array>

#include "core/decode.h"

namespace orvane::agent {

namespace {

constexpr std::array<std::string_view, 8> kAgentStates = {
    "booting", "connecting", "registering", "ready", "reporting", "degraded", "stopping", "stopped"};

constexpr std::array<std::string_view, 5> kFields = {"status", "acceptingRequests", "nodeId", "stopReason",
                                                     "lastError"};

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
  if (value.is_discarded() || duplicate) return std::nullopt;

  auto snapshot = decode::read_record<ProviderRuntimeSnapshot>(
      value, "ProviderRuntimeSnapshot", [](decode::MemberReader& reader, ProviderRuntimeSnapshot& report) {
        reader.required("status", report.status, decode::as_string);
        reader.required("acceptingRequests", report.accepting_requests, decode::as_bool);
        reader.optional("nodeId", report.node_id, decode::as_optional_string);
        reader.optional("stopReason", report.stop_reason, decode::as_optional_string);
        reader.optional("lastError", report.last_error, decode::as_optional_string);
      });
  if (!snapshot) return std::nullopt;

  for (auto state : kAgentStates)
    if (snapshot->status == state) return std::move(snapshot).value();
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

}  // namespace orvane::agent
