#include "node/status_command.h"

#include "agent/agent_supervisor.h"
#include "console_output.h"
#include "core/event_queue.h"
#include "core/translation.h"
#include "node/node_run_state.h"
#include "node/running_node.h"

namespace orvane::node {

namespace {

int status_failure(const std::string& text) {
  write_text(stderr, "orvane node status: " + text + "\n");
  return kExitFailure;
}

std::string service_text(const Json& status) {
  const std::string supervisor = std::to_string(status["supervisorPid"].get<long>());
  std::string text;
  if (status["pid"].is_null()) {
    if (status["status"] == std::string(kRunRestarting))
      text = fill(tr("No node runs: orvane node run (PID %s) waits to start the crashed agent again.\n"),
                  {supervisor});
    else if (status["status"] == std::string(kRunStopping))
      text = fill(tr("No node runs: orvane node run (PID %s) is ending.\n"), {supervisor});
    else
      text = fill(tr("No node runs yet: orvane node run (PID %s) is starting it.\n"), {supervisor});
  } else {
    text =
        fill(tr("A node runs (PID %1$s, started %2$s by orvane node run, PID %3$s).\n"),
             {std::to_string(status["pid"].get<long>()), status["startedAt"].get<std::string>(), supervisor});
    if (status["status"] == std::string(kRunStopping)) text += tr("It is stopping.\n");
    if (status["runtimeState"].is_string())
      text += fill(tr("The agent reports %s."), {status["runtimeState"].get<std::string>()}) + "\n";
  }
  const auto restarts = status["restarts"].get<unsigned long>();
  if (restarts > 0)
    text += fill(trn("The agent was started again %s time after a crash.\n",
                     "The agent was started again %s times after a crash.\n", restarts),
                 {std::to_string(restarts)});
  return text;
}

}  // namespace

int run_status_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  bool as_json = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      as_json = true;
    } else {
      write_text(stderr,
                 "orvane node status: " + fill(tr("unknown option %s"), {arg}) + "\n\n" + node_usage());
      return kExitUsage;
    }
  }
  auto data_dir = environment.paths.app_data_dir();
  if (!data_dir) return status_failure(data_dir.error());
  EventQueue events;
  const AppServices app(environment.paths, events);
  agent::AgentSupervisor supervisor(app, environment.processes);
  auto found = running_node_status(supervisor, *data_dir, environment.processes);
  if (!found) return status_failure(found.error());
  const Json& status = *found;
  const bool agent_runs = !status["pid"].is_null();
  const bool service_alive = !status["supervisorPid"].is_null();
  if (as_json) {
    write_text(stdout, status.dump() + "\n");
  } else if (service_alive) {
    write_text(stdout, service_text(status));
  } else if (agent_runs) {
    write_text(stdout,
               fill(tr("A node runs (PID %s, started %s by a window).\n"),
                    {std::to_string(status["pid"].get<long>()), status["startedAt"].get<std::string>()}));
  } else {
    write_text(stdout, tr("No node runs.\n"));
  }
  return agent_runs ? kExitSuccess : kExitNotRunning;
}

}  // namespace orvane::node
