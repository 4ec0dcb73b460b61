#include "node/running_node.h"

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>

#include "agent/agent_supervisor.h"

namespace orvane::node {

Result<Json> running_node_status(agent::AgentSupervisor& supervisor, const std::filesystem::path& data_dir,
                                 const ProcessInspector& processes) {
  auto found = supervisor.leftover();
  if (!found) return found.failure();
  const bool agent_runs = !found->is_null();

  // A node `orvane node run` supervises tells its state in its own file; any other agent in the run record
  // is a window's.
  const std::optional<NodeRunState> service = read_node_run_state(data_dir);
  const bool service_alive = service && node_run_alive(*service, processes);
  const bool service_agent =
      agent_runs && service && service->agent_pid == (*found)["pid"].get<std::uint32_t>();
  const bool by_service = service_alive || service_agent;
  Json status{{"status", agent_runs ? "running" : "stopped"},
              {"pid", agent_runs ? (*found)["pid"] : Json(nullptr)},
              {"startedAt", agent_runs ? (*found)["startedAt"] : Json(nullptr)},
              {"owner", by_service   ? Json(std::string(kOwnerService))
                        : agent_runs ? Json(std::string(kOwnerWindow))
                                     : Json(nullptr)},
              {"runtimeState", nullptr},
              {"restarts", 0},
              {"supervisorPid", nullptr}};
  if (by_service) {
    status["restarts"] = service->restarts;
    if (service_agent) status["runtimeState"] = nullable(service->runtime_state);
  }
  if (service_alive) {
    status["supervisorPid"] = service->supervisor_pid;
    // Without an agent the run is starting it, waiting to start it again after a crash, or ending.
    if (service->status == std::string(kRunStopping))
      status["status"] = std::string(kRunStopping);
    else if (!agent_runs)
      status["status"] =
          service->status == kRunStarting ? std::string(kRunStarting) : std::string(kRunRestarting);
  }
  return status;
}

bool ask_node_run_to_stop(const NodeRunState& run, const ProcessInspector& processes) {
  return node_run_alive(run, processes) && ::kill(static_cast<pid_t>(run.supervisor_pid), SIGTERM) == 0;
}

Result<Json> ask_running_node_to_stop(agent::AgentSupervisor& supervisor,
                                      const std::filesystem::path& data_dir,
                                      const ProcessInspector& processes, const std::string& reason) {
  auto status = running_node_status(supervisor, data_dir, processes);
  if (!status) return status.failure();
  if ((*status)["owner"].is_null()) return Json(nullptr);
  if ((*status)["owner"] == std::string(kOwnerService)) {
    // The run's agent may outlive a run that ended a moment ago; then it is stopped like a window's.
    if (auto run = read_node_run_state(data_dir); run && ask_node_run_to_stop(*run, processes)) return status;
  }
  auto asked = supervisor.stop_leftover({reason});
  if (!asked) return asked.failure();
  return asked->is_null() ? Json(nullptr) : *status;
}

}  // namespace orvane::node
