#include "node/node_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "agent/agent_supervisor.h"
#include "console_output.h"
#include "core/event_queue.h"
#include "core/lanes.h"
#include "core/translation.h"
#include "history/node_recording.h"
#include "node/node_run_state.h"
#include "node_start.h"
#include "telemetry/gpu_sampler.h"
#include "version_gate.h"
#include "wake_signal.h"

namespace orvane::node {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

static_assert(kNodeStopGrace == agent::kForceStopGrace);

namespace {

// How long the run lets the persistent log reach the disk before it ends.
constexpr milliseconds kLogFlushLimit{2000};

// "1", "0.005": a number as people read it.
std::string number_text(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", number);
  return text;
}

std::string seconds_text(milliseconds duration) {
  return number_text(std::chrono::duration<double>(duration).count());
}

std::string minutes_text(milliseconds duration) {
  return number_text(std::chrono::duration<double, std::ratio<60>>(duration).count());
}

// The node's history gets the lane the window gives it, with one thread that alone owns the database.
constexpr LaneDefinition kHistoryLanes[] = {{kStatisticsLane, 1}};

// Kept for the process's life, like a run's services: an exit waiter may still hand its run's end to the
// history's recorder after the supervision is over.
Lanes& history_lanes() {
  static Lanes* const lanes = new Lanes(kHistoryLanes);
  return *lanes;
}

// Records what `supervisor`'s runs do into the node's history; the GPUs are read on the history's own lane,
// with a sampler that only its thread uses.
void record_history(const PathService& paths, agent::AgentSupervisor& supervisor) {
  auto sampler = std::make_shared<telemetry::GpuSampler>(telemetry::gpu_sources_of_this_build());
  (void)history::record_node_history(
      paths, supervisor, history_lanes(),
      [sampler](const std::function<void(telemetry::GpuSnapshot)>& deliver) { deliver(sampler->sample()); });
}

}  // namespace

// One `run`: the supervisor with its own event queue, the node's state file and the restarts.
class Supervision {
  // The event queue and services the supervisor's threads use. The exit waiter still touches them a moment
  // after it reported "exited", so, as AppServices requires, they live as long as the process: each run's
  // are kept in a list that is never freed (and so never counted as a leak).
  struct RunServices {
    RunServices(const PathService& paths, std::shared_ptr<const WakeSignal> wake) : app(paths, events) {
      events.set_wake([wake = std::move(wake)] { wake->signal(); });
    }
    EventQueue events;
    AppServices app;
    RunServices* earlier = nullptr;
  };

  static RunServices& keep(RunServices* services) {
    static std::atomic<RunServices*> kept{nullptr};
    services->earlier = kept.load();
    while (!kept.compare_exchange_weak(services->earlier, services)) {
    }
    return *services;
  }

  // How one agent's run ended.
  struct AgentEnd {
    bool stop_requested = false;
    bool crashed = false;
    std::optional<int> exit_code;
  };

 public:
  Supervision(NodeRun& run, fs::path data_dir)
      : run_(run),
        settings_(run.settings_),
        processes_(run.environment_.processes),
        data_dir_(std::move(data_dir)),
        services_(keep(new RunServices(run.environment_.paths, run.wake_))),
        supervisor_(services_.app, processes_),
        backoff_(settings_.restarts) {
    record_history(run.environment_.paths, supervisor_);
    for (const auto& listener : settings_.activity_listeners) supervisor_.add_activity_listener(listener);
  }

  int supervise() {
    auto start = node_start_from_profile(run_.environment_);
    if (!start) return fail(start.error());
    if (auto refused = another_node()) return fail(*refused);
    state_.supervisor_pid = static_cast<std::uint32_t>(::getpid());
    if (auto self = processes_.identify(::getpid())) {
      state_.supervisor_start_time = self->start_time;
      state_.boot_id = self->boot_id;
    }
    save_state();

    auto gate = check_version_gate(start->provider_base_url, [this] { return stop_requests() > 0; });
    if (stop_requests() > 0) return finish(kExitSuccess);
    if (!gate) {
      say(fill(
          tr("warning: could not ask the platform whether this version is accepted, starting anyway: %s"),
          {gate.error()}));
    } else if (*gate) {
      return finish(fail(**gate));
    }

    for (bool first = true;; first = false) {
      std::optional<milliseconds> delay;
      const auto started_at = settings_.now();
      auto started = supervisor_.start(start->request);
      if (!started) {
        if (first) return finish(fail(started.error()));
        say(fill(tr("could not start the agent again: %s"), {started.error()}));
        delay = backoff_.after_crash(started_at, settings_.now());
      } else {
        const auto pid = (*started)["pid"].get<std::uint32_t>();
        state_.status = kRunRunning;
        state_.agent_pid = pid;
        state_.runtime_state.reset();
        save_state();
        say(fill(tr("the agent started, PID %s"), {std::to_string(pid)}));
        if (settings_.observer != nullptr) {
          settings_.observer->ready(pid);
          settings_.observer->status(fill(tr("The agent runs, PID %s."), {std::to_string(pid)}));
        }
        const AgentEnd end = watch_agent(start->request.control_path);
        if (end.stop_requested) return finish(kExitSuccess);
        if (!end.crashed) {
          say(tr("the agent ended on its own with code 0; it is not started again"));
          return finish(kExitSuccess);
        }
        say(end.exit_code ? fill(tr("the agent crashed with exit code %s"), {std::to_string(*end.exit_code)})
                          : tr("the agent crashed: it was ended by a signal"));
        delay = backoff_.after_crash(started_at, settings_.now());
      }
      if (!delay) {
        const auto crashes = static_cast<unsigned long>(settings_.restarts.crashes_to_give_up);
        say(fill(trn("the agent crashed %1$s time within %2$s minutes; giving up",
                     "the agent crashed %1$s times within %2$s minutes; giving up", crashes),
                 {std::to_string(crashes), minutes_text(settings_.restarts.crash_window)}));
        return finish(kExitFailure);
      }
      state_.status = kRunRestarting;
      state_.agent_pid.reset();
      state_.runtime_state.reset();
      save_state();
      const std::string waiting = fill(tr("starting the agent again in %s s"), {seconds_text(*delay)});
      say(waiting);
      if (settings_.observer != nullptr) settings_.observer->status(waiting);
      if (!wait_unless_stopped(*delay)) return finish(kExitSuccess);
      ++state_.restarts;
    }
  }

 private:
  int stop_requests() const { return run_.stop_requests_.load(); }

  void say(const std::string& text) const { write_text(settings_.err, "orvane node run: " + text + "\n"); }

  int fail(const std::string& text) const {
    say(text);
    return kExitFailure;
  }

  // Why no run may start here: another `orvane node run`, or an agent a window or an earlier copy runs.
  std::optional<std::string> another_node() {
    if (auto other = read_node_run_state(data_dir_); other && node_run_alive(*other, processes_))
      return fill(tr("orvane node run (PID %s) already runs the node"),
                  {std::to_string(other->supervisor_pid)});
    auto found = supervisor_.leftover();
    if (!found) return found.error();
    if (!found->is_null())
      return fill(tr("a node already runs (PID %s); orvane node stop stops it"),
                  {std::to_string((*found)["pid"].get<long>())});
    return std::nullopt;
  }

  void save_state() {
    if (auto written = write_node_run_state(data_dir_, state_); !written)
      say(fill(tr("warning: could not record the node's state: %s"), {written.error()}));
  }

  int finish(int code) {
    (void)supervisor_.flush_log(kLogFlushLimit);
    // What the history's lane still holds (the run's end) reaches the database before the process ends.
    history_lanes().wait_idle();
    remove_node_run_state(data_dir_, state_.supervisor_pid);
    return code;
  }

  // Waits `delay` for the next start; false when a stop was requested meanwhile.
  bool wait_unless_stopped(milliseconds delay) {
    const auto deadline = steady_clock::now() + delay;
    for (;;) {
      take_events();
      if (stop_requests() > 0) return false;
      const auto now = steady_clock::now();
      if (now >= deadline) return true;
      run_.wake_->wait(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
    }
  }

  // Prints and records what the supervisor tells until the agent's end; stops it when asked.
  AgentEnd watch_agent(const std::string& control_path) {
    AgentEnd end;
    exited_ = false;
    bool forced = false;
    steady_clock::time_point stop_deadline{};
    for (;;) {
      take_events();
      if (exited_) break;
      const int requests = stop_requests();
      if (requests > 0 && !end.stop_requested) {
        end.stop_requested = true;
        state_.status = kRunStopping;
        save_state();
        if (settings_.observer != nullptr) settings_.observer->stopping();
        say(fill(tr("stopping the node (reason %s)"), {kServiceStopReason}));
        stop_deadline = steady_clock::now() + settings_.stop_grace;
        if (auto asked = supervisor_.stop({control_path, kServiceStopReason}); !asked) {
          say(asked.error());
          stop_deadline = steady_clock::now();
        }
      }
      if (end.stop_requested && !forced && (requests > 1 || steady_clock::now() >= stop_deadline)) {
        forced = true;
        say(requests > 1 ? tr("asked again: ending the agent now")
                         : fill(tr("the agent did not stop within %s s; ending it"),
                                {seconds_text(settings_.stop_grace)}));
        // SIGTERM to the agent's group, SIGKILL after 10 s; the end still comes as "exited".
        if (auto ended = supervisor_.force_stop(agent::ForceStopTarget::kCurrent); !ended) say(ended.error());
        continue;
      }
      std::optional<milliseconds> limit;
      if (end.stop_requested && !forced)
        limit = std::chrono::duration_cast<milliseconds>(
                    std::max(stop_deadline - steady_clock::now(), steady_clock::duration::zero())) +
                milliseconds(1);
      run_.wake_->wait(limit);
    }
    end.exit_code = exit_code_;
    auto snapshot = supervisor_.snapshot();
    end.crashed = snapshot && (*snapshot)["status"] == "crashed";
    return end;
  }

  void take_events() {
    while (services_.events.drain(1024, [this](AppEvent& event) { take_event(event); })) {
    }
  }

  void take_event(const AppEvent& event) {
    const Json payload = Json::parse(event.payload, nullptr, false);
    if (!payload.is_object()) return;
    const std::string type = payload.value("type", "");
    if (type == "log") {
      write_text(settings_.out, payload.value("line", "") + "\n");
    } else if (type == "runtimeState") {
      const Json snapshot = payload.value("snapshot", Json::object());
      const std::string status = snapshot.value("status", "");
      state_.runtime_state = status;
      save_state();
      const std::string line = snapshot.value("acceptingRequests", false)
                                   ? fill(tr("The agent reports %s and accepts requests."), {status})
                                   : fill(tr("The agent reports %s."), {status});
      say(line);
      if (settings_.observer != nullptr) settings_.observer->status(line);
    } else if (type == "exited") {
      exited_ = true;
      const Json code = payload.value("exitCode", Json());
      exit_code_ = code.is_number_integer() ? std::optional<int>(code.get<int>()) : std::nullopt;
    }
  }

  NodeRun& run_;
  const NodeRunSettings& settings_;
  const ProcessInspector& processes_;
  fs::path data_dir_;
  RunServices& services_;
  agent::AgentSupervisor supervisor_;
  RestartBackoff backoff_;
  NodeRunState state_;
  bool exited_ = false;
  std::optional<int> exit_code_;
};

NodeRun::NodeRun(const NodeEnvironment& environment, NodeRunSettings settings)
    : environment_(environment), settings_(std::move(settings)), wake_(std::make_shared<WakeSignal>()) {}

NodeRun::~NodeRun() = default;

int NodeRun::run() {
  if (!wake_->usable()) {
    write_text(settings_.err,
               "orvane node run: " + std::string(tr("no event descriptor is available")) + "\n");
    return kExitFailure;
  }
  auto data_dir = environment_.paths.app_data_dir();
  if (!data_dir) {
    write_text(settings_.err, "orvane node run: " + data_dir.error() + "\n");
    return kExitFailure;
  }
  Supervision supervision(*this, *data_dir);
  return supervision.supervise();
}

void NodeRun::request_stop() {
  stop_requests_.fetch_add(1);
  wake_->signal();
}

}  // namespace orvane::node
