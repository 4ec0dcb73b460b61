#include "node_start.h"

#include "core/text.h"
#include "core/translation.h"
#include "node/agent_arguments.h"
#include "node/node_keys.h"
#include "node/node_profile_store.h"
#include "orvane/build_settings.h"

namespace orvane::node {

Result<NodeStart> node_start_from_profile(const NodeEnvironment& environment) {
  auto config_dir = environment.paths.app_config_dir();
  if (!config_dir) return config_dir.failure();
  auto stored = read_node_profile(*config_dir);
  if (!stored) return stored.failure();
  if (!*stored) return make_error(tr("no node profile is stored; orvane node configure writes one"));
  auto keys = NodeKeys(environment.credentials, *config_dir).load();
  if (!keys) return keys.failure();
  if (trim_unicode_space(keys->api_key).empty())
    return make_error(tr("no API key is stored; orvane node configure --api-key-stdin stores it"));

  NodeProfile profile = node_profile_from_json(**stored);
  profile.api_key = keys->api_key;
  profile.runtime_api_key = keys->runtime_api_key;
  NodeStart start;
  start.request.control_path = resolve_control_path(profile);
  auto args = build_agent_args(profile, start.request.control_path);
  if (!args) return args.failure();
  start.request.args = std::move(*args);
  // The agent is told the desktop version as the page tells it: without a leading "v".
  std::string version(trim_unicode_space(build_settings::kVersion));
  if (version.starts_with('v')) version.erase(0, 1);
  if (!version.empty()) start.request.env["PROVIDER_AGENT_DESKTOP_VERSION"] = version;
  start.provider_base_url = profile.provider_base_url;
  return start;
}

}  // namespace orvane::node
