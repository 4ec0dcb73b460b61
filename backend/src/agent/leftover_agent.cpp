// An agent that an earlier copy of the app started and left running: found again through the run record,
// and asked to stop through its own control file.
#include "leftover_agent.h"

#include "agent/operations.h"
#include "control_file.h"
#include "launch.h"

namespace orvane::agent {

Result<std::optional<std::uint32_t>> current_agent_pid(ProviderProcessState& state) {
  auto runtime = state.runtime->lock();
  if (!runtime) return make_error(runtime.error());
  return (*runtime)->pid;
}

Result<std::optional<AgentRunRecord>> find_leftover_agent(const AppServices& app, ProviderProcessState& state,
                                                          AgentRunRegistry& runs) {
  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  // This copy's own run is not a leftover.
  auto current = current_agent_pid(state);
  if (!current) return make_error(current.error());
  return runs.find_leftover(*data_dir, *current);
}

Result<Json> provider_leftover_agent(const AppServices& app, ProviderProcessState& state,
                                     AgentRunRegistry& runs) {
  auto leftover = find_leftover_agent(app, state, runs);
  if (!leftover) return make_error(leftover.error());
  return *leftover ? leftover_json(**leftover) : Json(nullptr);
}

Result<Json> provider_stop_leftover_agent(const AppServices& app, ProviderProcessState& state,
                                          AgentRunRegistry& runs,
                                          const ProviderLeftoverStopRequest& request) {
  auto leftover = find_leftover_agent(app, state, runs);
  if (!leftover) return make_error(leftover.error());
  if (!*leftover) return Json(nullptr);
  if (auto written = write_stop_request((*leftover)->control_path, request.reason); !written)
    return make_error(written.error());
  return leftover_json(**leftover);
}

}  // namespace orvane::agent
