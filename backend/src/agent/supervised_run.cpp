// The supervised run: its start, the exit waiter that sees it end, and the stop request.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_supervisor.h"
#include "agent_error.h"
#include "control_file.h"
#include "core/fault_point.h"
#include "core/start_thread.h"
#include "core/thread_failure.h"
#include "crash_notice.h"
#include "host/child_process.h"
#include "launch.h"
#include "log_capture.h"
#include "log_events.h"
#include "run_end.h"
#include "run_record.h"
#include "snapshot_answer.h"
#include "status_change.h"
#include "supervisor_state.h"

namespace orvane::agent {

namespace fs = std::filesystem;

namespace {

// How long the exit waiter waits for the run's lines to reach the log file before it reports the end.
constexpr auto kLogFlushLimit = std::chrono::seconds(5);

// A live agent that an earlier copy of the app started with this control file, if any.
std::optional<AgentRunRecord> live_run_using_control_path(AgentRunRegistry& runs, const fs::path& data_dir,
                                                          const fs::path& control_path) {
  for (const AgentRunRecord& record : read_run_records(data_dir))
    if (fs::path(record.control_path) == control_path && runs.alive(record)) return record;
  return std::nullopt;
}

std::string control_path_in_use_text(const AgentRunRecord& record) {
  return "another provider agent (PID " + std::to_string(record.pid) +
         ") started earlier is still running with the same control file; stop it first";
}

std::string exit_text(std::optional<int> exit_code) {
  return exit_code ? fill(tr("Provider node exited with code %s."), {std::to_string(*exit_code)})
                   : tr("Provider node was ended by a signal.");
}

Json started_event(std::uint32_t pid) {
  Json started = Json::object();
  started["type"] = "started";
  started["pid"] = pid;
  return started;
}

Json exited_event(std::optional<int> exit_code) {
  Json exited = Json::object();
  exited["type"] = "exited";
  exited["exitCode"] = nullable(exit_code);
  return exited;
}

// What the exit waiter of one run holds: all of it shared, since the waiter may outlive the supervisor.
struct RunWatch {
  const AppServices& app;
  std::shared_ptr<Guarded<ProviderProcessRuntime>> runtime;
  std::shared_ptr<AgentLog> agent_log;
  std::shared_ptr<AgentRunRegistry> runs;
  std::shared_ptr<RunEnd> run_end;
  // The listeners current at the run's start.
  std::shared_ptr<const AgentActivityListeners> activity;
  fs::path data_dir;
  pid_t pid;
};

// The exit waiter: waits for the agent without reaping it, marks it ended, reaps it, lets the readers
// deliver what is left, then records the end and says "exited". Each step is kept apart, so a failure in
// one is reported and the others still run: the run always ends with its record updated and "exited".
void watch_run_end(const RunWatch& watch) {
  const std::string thread = "provider exit waiter";
  std::optional<host::ChildEnd> end;
  try {
    end = host::wait_child_end(watch.pid);
    fault_point("exit waiter");
  } catch (...) {
    report_thread_failure(thread, std::current_exception());
  }
  try {
    // Under the runtime lock, before the reaping: a forced stop that signals under the same lock can never
    // reach a process that got the id afterwards.
    if (auto record = watch.runtime->lock()) (*record)->agent_ended = true;
  } catch (...) {
    report_thread_failure(thread, std::current_exception());
  }
  if (end) host::reap_child(watch.pid);
  const std::optional<int> exit_code = end ? end->exit_code : std::nullopt;
  // Every line the readers deliver for this run comes before "exited": what is already in the pipes, within
  // the grace.
  watch.run_end->agent_reaped();
  watch.app.wake_event_room_waiters();
  watch.run_end->wait_for_readers();
  try {
    watch.agent_log->append("system", exit_text(exit_code));
    (void)watch.agent_log->flush(kLogFlushLimit);
  } catch (...) {
    report_thread_failure(thread, std::current_exception());
  }
  try {
    // Before the status changes: a start accepted after that may get the same process id.
    watch.runs->remove(watch.data_dir, static_cast<std::uint32_t>(watch.pid));
  } catch (...) {
    report_thread_failure(thread, std::current_exception());
  }
  bool unexpected = false;
  try {
    (void)change_status(watch.app, *watch.runtime, [&](ProviderProcessRuntime* current) {
      if (current != nullptr) {
        unexpected = current->status != "stopping" && exit_code != 0;
        current->status = unexpected ? "crashed" : "stopped";
        current->pid.reset();
        current->start_time.reset();
        current->last_exit_code = exit_code;
      }
      return std::optional<Json>(exited_event(exit_code));
    });
    if (unexpected) watch.app.notify(agent_crash_notice(exit_code));
  } catch (...) {
    report_thread_failure(thread, std::current_exception());
  }
  const AgentRunEnded ended{exit_code, end ? end->signal : std::nullopt, unexpected};
  tell_activity(*watch.activity, [&](AgentActivityListener& listener) { listener.run_ended(ended); });
}

}  // namespace

Result<Json> AgentSupervisor::start(const ProviderStartRequest& request) {
  starting_thread_.check("AgentSupervisor::start");
  {
    auto runtime = state_->runtime->lock();
    if (!runtime) return make_error(runtime.error());
    const std::string& status = (*runtime)->status;
    if (status == "starting" || status == "running" || status == "stopping")
      return make_error(AgentError::kAlreadyActive, "provider process is already active");
  }

  auto prepared = prepare_agent_child(app_, request.args, request.env, request.cwd, &request.control_path);
  if (!prepared) return make_error(prepared.error());
  // Two agents watching one control file would both obey a stop meant for one of them.
  if (auto sharing = live_run_using_control_path(*runs_, prepared->data_dir, prepared->control_path))
    return make_error(AgentError::kControlPathInUse, control_path_in_use_text(*sharing));
  host::ChildSpec spec = std::move(prepared->spec);
  spec.in = host::ChildInput::kInherit;
  spec.out = host::ChildStream::kPipe;
  spec.err = host::ChildStream::kPipe;
  spec.own_process_group = true;
  auto spawned = host::spawn_child(spec);
  if (!spawned) return make_error(spawned.error());
  host::SpawnedChild child = *spawned;
  const auto pid = static_cast<std::uint32_t>(child.pid);
  std::optional<std::uint64_t> start_time;
  if (auto identity = runs_->processes().identify(child.pid)) start_time = identity->start_time;

  auto running = change_status(app_, *state_->runtime, [&](ProviderProcessRuntime* record) {
    if (record != nullptr) {
      record->status = "running";
      record->pid = pid;
      record->start_time = start_time;
      record->agent_ended = false;
      record->last_exit_code.reset();
      record->runtime.reset();
    }
    return std::optional<Json>();
  });
  if (!running) {
    host::close_fd(child.out_fd);
    host::close_fd(child.err_fd);
    return make_error(running.error());
  }

  // Before the waiter exists, so that its removal always comes after.
  const fs::path data_dir = prepared->data_dir;
  std::shared_ptr<AgentLog> agent_log = state_->agent_log;
  agent_log->use_folder(agent_log_folder(data_dir));
  agent_log->append("system", fill(tr("Provider node started, PID %s."), {std::to_string(pid)}));
  if (auto recorded = runs_->add(data_dir, child.pid, prepared->control_path.string()); !recorded)
    agent_log->append("system",
                      fill(tr("Could not record the running provider node: %s"), {recorded.error()}));

  // Before the readers and the waiter exist, so that their status changes come after.
  (void)change_status(app_, *state_->runtime,
                      [&](ProviderProcessRuntime*) { return std::optional<Json>(started_event(pid)); });
  // Likewise before them, so that it is the run's first call.
  std::shared_ptr<const AgentActivityListeners> activity = state_->activity;
  tell_activity(*activity, [&](AgentActivityListener& listener) { listener.run_started(pid); });

  const int readers = (child.out_fd >= 0 ? 1 : 0) + (child.err_fd >= 0 ? 1 : 0);
  auto run_end = std::make_shared<RunEnd>(readers, reader_grace_);
  auto out_reader = spawn_log_reader(app_, state_->log_events, state_->runtime, agent_log, run_end, activity,
                                     child.pid, "stdout", child.out_fd);
  auto err_reader = spawn_log_reader(app_, state_->log_events, state_->runtime, agent_log, run_end, activity,
                                     child.pid, "stderr", child.err_fd);
  // The readers finish with the run by themselves (their stream's end, or the grace after the agent's):
  // nothing joins them, so one that a descendant keeps reading never holds the run open.
  if (out_reader) out_reader->detach();
  if (err_reader) err_reader->detach();
  std::thread waiter =
      start_thread([watch = RunWatch{app_, state_->runtime, agent_log, runs_, run_end, activity, data_dir,
                                     child.pid}] { watch_run_end(watch); });
  waiter.detach();

  return process_snapshot_json("running", pid, std::nullopt, std::nullopt, std::nullopt);
}

Result<Json> AgentSupervisor::stop(const ProviderStopRequest& request) {
  starting_thread_.check("AgentSupervisor::stop");
  std::string status_before;
  std::optional<std::uint32_t> stopping_pid;
  // With no agent recorded there is no exit to move "stopping" on, and every later start would be refused:
  // the request file is still written, the status stays.
  auto stopping = change_status(app_, *state_->runtime, [&](ProviderProcessRuntime* record) {
    if (record != nullptr && record->pid) {
      status_before = record->status;
      stopping_pid = record->pid;
      record->status = "stopping";
    }
    return std::optional<Json>();
  });
  if (!stopping) return make_error(stopping.error());
  // When no request reached the agent, nothing is stopping: the status goes back, so the page offers stop
  // again instead of waiting for an exit that will not come.
  auto not_requested = [&](std::string error) -> Result<Json> {
    (void)change_status(app_, *state_->runtime, [&](ProviderProcessRuntime* record) {
      if (record != nullptr && stopping_pid && record->pid == stopping_pid && record->status == "stopping")
        record->status = status_before;
      return std::optional<Json>();
    });
    return make_error(std::move(error));
  };

  auto data_dir = provider_app_data_dir(app_);
  if (!data_dir) return not_requested(data_dir.error());
  const fs::path control_path = normalize_provider_file_path(request.control_path, *data_dir);
  if (auto made = ensure_provider_file_parent_dirs({control_path}); !made) return not_requested(made.error());
  if (auto written = write_stop_request(control_path, request.reason); !written)
    return not_requested(written.error());

  ProviderProcessRuntime copy;
  {
    auto runtime = state_->runtime->lock();
    if (!runtime) return make_error(runtime.error());
    copy = **runtime;
  }
  return process_snapshot_json(copy.status, copy.pid, std::nullopt, request.reason, copy.runtime);
}

}  // namespace orvane::agent
