// The agent's state report, "@brellis/provider-state " and a JSON object, on any bytes after the prefix.
// An accepted report, printed again, is accepted as the same report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/agent_state_report.h"
#include "core/json.h"

namespace {

using orvane::agent::ProviderRuntimeSnapshot;

bool same(const ProviderRuntimeSnapshot& a, const ProviderRuntimeSnapshot& b) {
  return a.status == b.status && a.accepting_requests == b.accepting_requests && a.node_id == b.node_id &&
         a.stop_reason == b.stop_reason && a.last_error == b.last_error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::agent;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // Lines without the prefix are never reports; lines with it are mostly what the fuzzer should vary.
  if (parse_provider_runtime_snapshot(body)) {
    if (!body.starts_with(kRuntimeStatePrefix)) std::abort();
  }
  const std::string line = std::string(kRuntimeStatePrefix) + std::string(body);
  auto report = parse_provider_runtime_snapshot(line);
  if (!report) return 0;

  const std::string printed = std::string(kRuntimeStatePrefix) + orvane::to_json_text(to_json(*report));
  auto again = parse_provider_runtime_snapshot(printed);
  if (!again || !same(*report, *again)) {
    std::fprintf(stderr, "report does not survive printing: %s\n", printed.c_str());
    std::abort();
  }
  return 0;
}
