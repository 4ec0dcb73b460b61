// Forced stop: the agent's process group gets SIGTERM, and SIGKILL for whatever is left after the grace
// time. For this copy's own run the end then goes through the exit waiter as any other end.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "agent/agent_supervisor.h"
#include "core/translation.h"
#include "launch.h"
#include "leftover_agent.h"
#include "status_change.h"
#include "supervisor_state.h"

namespace orvane::agent {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 50ms;

// Signals `target` (a process, or a group when negative) and waits until `alive` says no more, at most the
// grace time; then kills. Every signal goes only while `same` says the process is still the one recorded.
// True when it had to kill.
template <class Same, class Alive>
bool end_with_grace(pid_t target, Same same, Alive alive) {
  if (!same()) return false;
  ::kill(target, SIGTERM);
  // A stopped process acts on SIGTERM only once it runs again.
  if (same()) ::kill(target, SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + kForceStopGrace;
  while (alive() && same()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!same()) return false;
      ::kill(target, SIGKILL);
      return true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

Json outcome_json(std::uint32_t pid, bool killed) {
  Json out = Json::object();
  out["pid"] = pid;
  out["killed"] = killed;
  return out;
}

// This copy's agent as a forced stop found it.
struct CurrentAgent {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> start_time;
};

// Sends `signal` to the current agent's process group, under the runtime lock: the exit waiter marks the
// agent ended under the same lock before it reaps it, so the group's id cannot belong to another process
// here. Nothing is sent once the agent has ended, or when the process is no longer the one started (its
// kernel start time differs). False when the run is over.
bool signal_current(SupervisorState& state, const ProcessInspector& processes, const CurrentAgent& agent,
                    int signal) {
  auto runtime = state.runtime->lock();
  if (!runtime) return false;
  const auto& record = **runtime;
  if (record.agent_ended || record.pid != agent.pid) return false;
  auto identity = processes.identify(static_cast<pid_t>(agent.pid));
  if (!identity || (agent.start_time && identity->start_time != *agent.start_time)) return false;
  return signal == 0 || ::kill(-static_cast<pid_t>(agent.pid), signal) == 0;
}

Result<Json> force_stop_current(const AppServices& app, SupervisorState& state,
                                const ProcessInspector& processes) {
  std::optional<CurrentAgent> found;
  auto looked = change_status(app, *state.runtime, [&](ProviderProcessRuntime* record) {
    // An agent that has ended is no longer there to stop: its end is on its way.
    if (record != nullptr && record->pid && !record->agent_ended) {
      found = CurrentAgent{*record->pid, record->start_time};
      // The user's stop: the end counts as a stop, not a crash.
      if (record->status == "running") record->status = "stopping";
    }
    return std::optional<Json>();
  });
  if (!looked) return make_error(looked.error());
  if (!found) return Json(nullptr);
  const CurrentAgent agent = *found;
  state.agent_log->append("system",
                          fill(tr("Force stopping the provider node, PID %s."), {std::to_string(agent.pid)}));
  bool killed = false;
  if (signal_current(state, processes, agent, SIGTERM)) {
    // A stopped process acts on SIGTERM only once it runs again.
    (void)signal_current(state, processes, agent, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + kForceStopGrace;
    const auto group = static_cast<pid_t>(agent.pid);
    while (processes.group_alive(group) && signal_current(state, processes, agent, 0)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        killed = signal_current(state, processes, agent, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  if (killed)
    state.agent_log->append("system", tr("The provider node did not end within 10 s and was killed."));
  return outcome_json(agent.pid, killed);
}

Result<Json> force_stop_leftover(const AppServices& app, SupervisorState& state, AgentRunRegistry& runs) {
  auto found = find_leftover_agent(app, state, runs);
  if (!found) return make_error(found.error());
  if (!*found) return Json(nullptr);
  const AgentRunRecord& leftover = **found;
  const auto pid = static_cast<pid_t>(leftover.pid);
  auto identity = runs.processes().identify(pid);
  if (!identity) return Json(nullptr);
  // Started as the leader of its own group; one that left it is signalled alone.
  const bool leads_group = identity->process_group == pid;
  auto same = [&] { return runs.alive(leftover); };
  const bool killed = leads_group
                          ? end_with_grace(-pid, same, [&] { return runs.processes().group_alive(pid); })
                          : end_with_grace(pid, same, same);
  if (auto data_dir = provider_app_data_dir(app)) runs.remove(*data_dir, leftover.pid);
  return outcome_json(leftover.pid, killed);
}

}  // namespace

Result<Json> AgentSupervisor::force_stop(ForceStopTarget target) {
  if (target == ForceStopTarget::kCurrent) return force_stop_current(app_, *state_, runs_->processes());
  return force_stop_leftover(app_, *state_, *runs_);
}

}  // namespace orvane::agent
