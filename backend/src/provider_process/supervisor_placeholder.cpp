// Stand-ins until the supervisor lands.
#include "provider_process/commands.h"
#include "provider_process/process_state.h"

namespace orvane::provider_process {

std::optional<ProviderRuntimeSnapshot> parse_provider_runtime_snapshot(std::string_view) { return {}; }
Json to_json(const ProviderRuntimeSnapshot&) { return Json::object(); }

std::string provider_default_node_name() { return "local-provider-node"; }
Result<Json> provider_default_paths(const App&) { return make_error("not available in this build"); }
Result<void> open_external_url(const std::string&) { return make_error("external URL is not allowed"); }
Result<Json> provider_run_command(const App&, const ProviderCommandRequest&) {
  return make_error("not available in this build");
}
Result<Json> provider_start(const App&, ProviderProcessState&, const ProviderStartRequest&) {
  return make_error("not available in this build");
}
Result<Json> provider_stop(const App&, ProviderProcessState&, const ProviderStopRequest&) {
  return make_error("not available in this build");
}
Result<Json> provider_process_snapshot(ProviderProcessState&) {
  return Json{{"status", "idle"}, {"pid", nullptr}, {"lastExitCode", nullptr}, {"stopReason", nullptr}};
}
Result<void> set_provider_log_stream_visible(const App&, ProviderProcessState&, bool) { return {}; }

}  // namespace orvane::provider_process
