// An agent that an earlier copy of the app started and left running: found again through the run record,
// and asked to stop through its own control file.
#include "leftover_agent.h"

#include <cstdint>

#include "agent/agent_supervisor.h"
#include "control_file.h"
#include "launch.h"

namespace orvane::agent {

Result<std::optional<AgentRunRecord>> find_leftover_agent(const AppServices& app, SupervisorState& state,
                                                          AgentRunRegistry& runs) {
  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  // This copy's own run is not a leftover.
  std::optional<std::uint32_t> current;
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    current = (*runtime)->pid;
  }
  return runs.find_leftover(*data_dir, current);
}

Result<Json> AgentSupervisor::leftover() {
  auto found = find_leftover_agent(app_, *state_, *runs_);
  if (!found) return make_error(found.error());
  return *found ? leftover_json(**found) : Json(nullptr);
}

Result<Json> AgentSupervisor::stop_leftover(const ProviderLeftoverStopRequest& request) {
  auto found = find_leftover_agent(app_, *state_, *runs_);
  if (!found) return make_error(found.error());
  if (!*found) return Json(nullptr);
  if (auto written = write_stop_request((*found)->control_path, request.reason); !written)
    return make_error(written.error());
  return leftover_json(**found);
}

}  // namespace orvane::agent
