#include "node/status_command.h"

#include "agent/agent_supervisor.h"
#include "console_output.h"
#include "core/event_queue.h"
#include "core/translation.h"

namespace orvane::node {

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
  EventQueue events;
  const AppServices app(environment.paths, events);
  agent::AgentSupervisor supervisor(app, environment.processes);
  auto found = supervisor.leftover();
  if (!found) {
    write_text(stderr, "orvane node status: " + found.error() + "\n");
    return kExitFailure;
  }
  // The run registry records the agents the windows started; a node run by this command line will be told
  // apart by its owner here.
  const bool running = !found->is_null();
  Json status{{"status", running ? "running" : "stopped"},
              {"pid", running ? (*found)["pid"] : Json(nullptr)},
              {"startedAt", running ? (*found)["startedAt"] : Json(nullptr)},
              {"owner", running ? Json("window") : Json(nullptr)},
              {"runtimeState", nullptr},
              {"restarts", 0}};
  if (as_json) {
    write_text(stdout, status.dump() + "\n");
  } else if (running) {
    write_text(stdout,
               fill(tr("A node runs (PID %s, started %s by a window).\n"),
                    {std::to_string((*found)["pid"].get<long>()), (*found)["startedAt"].get<std::string>()}));
  } else {
    write_text(stdout, tr("No node runs.\n"));
  }
  return running ? kExitSuccess : kExitNotRunning;
}

}  // namespace orvane::node
