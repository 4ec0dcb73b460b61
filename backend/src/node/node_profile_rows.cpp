#include "node/node_profile_rows.h"

#include "core/decode.h"
#include "node/agent_arguments.h"
#include "node/node_profile_store.h"

namespace orvane::node {
namespace {

// The two keys belong in the credential store, never in the file.
constexpr const char* kKeyMembers[] = {"apiKey", "runtimeApiKey"};

Json without_keys(Json record) {
  for (const char* member : kKeyMembers) record.erase(member);
  return record;
}

Result<Json> as_profile_record(const Json& value) {
  // The record may hold keys: a wrong type is named by its kind only.
  if (!value.is_object()) return make_error(decode::invalid_type_of_secret(value, "a map"));
  return without_keys(value);
}

// A record the node could not start from is refused before it replaces a good one.
Result<void> check_node_can_run(const Json& record) {
  const NodeProfile profile = node_profile_from_json(record);
  auto args = build_agent_args(profile, resolve_control_path(profile));
  if (!args) return args.failure();
  return {};
}

}  // namespace

std::vector<CommandRow> node_profile_command_rows(const PathService& paths) {
  const PathService* service = &paths;
  return {
      command_row("provider_store_node_profile", kWorkerLane,
                  RequiredArgument<Json>{"profile", as_profile_record},
                  [service](const Json& record, Answer& answer) {
                    auto checked = check_node_can_run(record);
                    if (!checked) return answer.reject(checked.error());
                    auto config_dir = service->app_config_dir();
                    if (!config_dir) return answer.reject(config_dir.error());
                    answer.settle(write_node_profile(*config_dir, record));
                  }),
      command_row("provider_load_node_profile", kWorkerLane,
                  [service](Answer& answer) {
                    auto config_dir = service->app_config_dir();
                    if (!config_dir) return answer.reject(config_dir.error());
                    auto stored = read_node_profile(*config_dir);
                    if (!stored) return answer.reject(stored.error());
                    answer.resolve(*stored ? without_keys(**stored) : Json());
                  }),
  };
}

}  // namespace orvane::node
