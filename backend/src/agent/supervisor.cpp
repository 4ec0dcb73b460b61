// The supervised agent run (start, the exit waiter, stop) and one-shot runs.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/operations.h"
#include "agent/run_end.h"
#include "agent/run_record.h"
#include "agent_error.h"
#include "control_file.h"
#include "core/fault_point.h"
#include "core/start_thread.h"
#include "core/thread_failure.h"
#include "core/utf8.h"
#include "crash_notice.h"
#include "host/child_process.h"
#include "launch.h"
#include "log_capture.h"
#include "log_events.h"
#include "snapshot_answer.h"

namespace orvane::agent {

namespace fs = std::filesystem;

namespace {

// The launch preparation both kinds of run share: the caller's variables checked before anything is
// touched, data directory, absolute file-path arguments, their parent directories (then the control file's,
// if any), the agent's location and its environment.
struct PreparedChild {
  host::ChildSpec spec;
  fs::path data_dir;
  fs::path control_path;  // absolute; empty for a one-shot run
};

Result<PreparedChild> prepare_agent_child(const AppServices& app, const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env,
                                          const std::optional<std::string>& cwd,
                                          const std::string* control_path) {
  if (auto checked = check_caller_environment(env); !checked) return make_error(checked.error());
  PreparedChild prepared;
  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  prepared.data_dir = *data_dir;
  auto normalized = normalize_provider_command_args(args, *data_dir);
  if (!normalized) return make_error(normalized.error());
  std::vector<fs::path> parents = normalized->file_paths;
  if (control_path != nullptr) {
    prepared.control_path = normalize_provider_file_path(*control_path, *data_dir);
    parents.push_back(prepared.control_path);
  }
  if (auto made = ensure_provider_file_parent_dirs(parents); !made) return make_error(made.error());
  auto binary = provider_binary_path(app);
  if (!binary) return make_error(binary.error());

  prepared.spec.program = binary->native();
  prepared.spec.args = std::move(normalized->args);
  prepared.spec.env = provider_child_environment(env);
  prepared.spec.cwd = cwd;
  return prepared;
}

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
  return exit_code ? "供应节点已退出，退出码 " + std::to_string(*exit_code) + "。" : "供应节点已被信号终止。";
}

// A captured stream as the answer's text: valid UTF-8, and a note of what was left out past the limit.
std::string one_shot_text(host::CapturedStream stream) {
  if (stream.left_out == 0) return utf8::to_valid(std::move(stream.text));
  // A character cut at the limit is not made a replacement character: it counts as left out.
  std::size_t keep = stream.text.size();
  std::size_t back = 0;
  while (back < 3 && back < keep && utf8::is_continuation_byte(stream.text[keep - 1 - back])) ++back;
  if (back < keep && static_cast<unsigned char>(stream.text[keep - 1 - back]) >= 0xC0) {
    const auto lead = static_cast<unsigned char>(stream.text[keep - 1 - back]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (back + 1 < length) keep -= back + 1;
  }
  const std::size_t left_out = stream.left_out + (stream.text.size() - keep);
  stream.text.resize(keep);
  std::string text = utf8::to_valid(std::move(stream.text));
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "[output truncated: " + std::to_string(left_out) + " more bytes left out]";
  return text;
}

std::string one_shot_deadline_text(std::chrono::milliseconds deadline) {
  const std::string within = deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + " s"
                                                          : std::to_string(deadline.count()) + " ms";
  return "[the agent did not end within " + within + " and was stopped]";
}

}  // namespace

Result<Json> provider_start(const AppServices& app, ProviderProcessState& state, AgentRunRegistry& runs,
                            const ProviderStartRequest& request) {
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    const std::string& status = (*runtime)->status;
    if (status == "starting" || status == "running" || status == "stopping")
      return make_error(AgentError::kAlreadyActive, "provider process is already active");
  }

  auto prepared = prepare_agent_child(app, request.args, request.env, request.cwd, &request.control_path);
  if (!prepared) return make_error(prepared.error());
  // Two agents watching one control file would both obey a stop meant for one of them.
  if (auto sharing = live_run_using_control_path(runs, prepared->data_dir, prepared->control_path))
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
  if (auto identity = runs.processes().identify(child.pid)) start_time = identity->start_time;

  {
    auto runtime = state.runtime->lock();
    if (!runtime) {
      host::close_fd(child.out_fd);
      host::close_fd(child.err_fd);
      return make_error(runtime.error());
    }
    auto& record = **runtime;
    record.status = "running";
    record.pid = pid;
    record.start_time = start_time;
    record.agent_ended = false;
    record.last_exit_code.reset();
    record.runtime.reset();
  }

  // Before the waiter exists, so that its removal always comes after.
  const fs::path data_dir = prepared->data_dir;
  std::shared_ptr<AgentLog> agent_log = state.agent_log;
  agent_log->use_folder(agent_log_folder(data_dir));
  agent_log->append("system", "供应节点已启动，PID " + std::to_string(pid) + "。");
  if (auto recorded = runs.add(data_dir, child.pid, prepared->control_path.string()); !recorded)
    agent_log->append("system", "无法记录运行中的供应节点：" + recorded.error());

  Json started = Json::object();
  started["type"] = "started";
  started["pid"] = pid;
  emit_event(app, started);

  const int readers = (child.out_fd >= 0 ? 1 : 0) + (child.err_fd >= 0 ? 1 : 0);
  auto run_end = std::make_shared<RunEnd>(readers, state.reader_grace);
  auto out_reader = spawn_log_reader(app, state.log_events, state.runtime, agent_log, run_end, child.pid,
                                     "stdout", child.out_fd);
  auto err_reader = spawn_log_reader(app, state.log_events, state.runtime, agent_log, run_end, child.pid,
                                     "stderr", child.err_fd);
  // The readers finish with the run by themselves (their stream's end, or the grace after the agent's):
  // nothing joins them, so one that a descendant keeps reading never holds the run open.
  if (out_reader) out_reader->detach();
  if (err_reader) err_reader->detach();
  std::thread waiter = start_thread(
      [app, runtime = state.runtime, agent_log, runs = &runs, data_dir, child_pid = child.pid, run_end] {
        // Each step is kept apart, so a failure in one is reported and the others still run: the run always
        // ends with its record updated and "exited".
        const std::string thread = "provider exit waiter";
        std::optional<host::ChildEnd> end;
        try {
          end = host::wait_child_end(child_pid);
          fault_point("exit waiter");
        } catch (...) {
          report_thread_failure(thread, std::current_exception());
        }
        try {
          // Under the runtime lock, before the reaping: a forced stop that signals under the same lock can
          // never reach a process that got the id afterwards.
          if (auto record = runtime->lock()) (*record)->agent_ended = true;
        } catch (...) {
          report_thread_failure(thread, std::current_exception());
        }
        if (end) host::reap_child(child_pid);
        const std::optional<int> exit_code = end ? end->exit_code : std::nullopt;
        // Every line the readers deliver for this run comes before "exited": what is already in the pipes,
        // within the grace.
        run_end->agent_reaped();
        app.wake_event_room_waiters();
        run_end->wait_for_readers();
        try {
          agent_log->append("system", exit_text(exit_code));
          (void)agent_log->flush(kLogFlushLimit);
        } catch (...) {
          report_thread_failure(thread, std::current_exception());
        }
        try {
          // Before the status changes: a start accepted after that may get the same process id.
          runs->remove(data_dir, static_cast<std::uint32_t>(child_pid));
        } catch (...) {
          report_thread_failure(thread, std::current_exception());
        }
        bool unexpected = false;
        try {
          if (auto record = runtime->lock()) {
            auto& current = **record;
            unexpected = current.status != "stopping" && exit_code != 0;
            current.status = unexpected ? "crashed" : "stopped";
            current.pid.reset();
            current.start_time.reset();
            current.last_exit_code = exit_code;
          }
        } catch (...) {
          report_thread_failure(thread, std::current_exception());
        }
        try {
          Json exited = Json::object();
          exited["type"] = "exited";
          exited["exitCode"] = nullable(exit_code);
          emit_event(app, exited);
          if (unexpected) app.notify(agent_crash_notice(exit_code));
        } catch (...) {
          report_thread_failure(thread, std::current_exception());
        }
      });
  waiter.detach();

  return process_snapshot_json("running", pid, std::nullopt, std::nullopt, std::nullopt);
}

Result<Json> provider_stop(const AppServices& app, ProviderProcessState& state,
                           const ProviderStopRequest& request) {
  std::string status_before;
  std::optional<std::uint32_t> stopping_pid;
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    // With no agent recorded there is no exit to move "stopping" on, and every later start would be
    // refused: the request file is still written, the status stays.
    if ((*runtime)->pid) {
      status_before = (*runtime)->status;
      stopping_pid = (*runtime)->pid;
      (*runtime)->status = "stopping";
    }
  }
  // When no request reached the agent, nothing is stopping: the status goes back, so the page offers stop
  // again instead of waiting for an exit that will not come.
  auto not_requested = [&](std::string error) -> Result<Json> {
    if (auto runtime = state.runtime->lock()) {
      auto& record = **runtime;
      if (stopping_pid && record.pid == stopping_pid && record.status == "stopping")
        record.status = status_before;
    }
    return make_error(std::move(error));
  };

  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return not_requested(data_dir.error());
  fs::path control_path = normalize_provider_file_path(request.control_path, *data_dir);
  if (auto made = ensure_provider_file_parent_dirs({control_path}); !made) return not_requested(made.error());
  if (auto written = write_stop_request(control_path, request.reason); !written)
    return not_requested(written.error());

  ProviderProcessRuntime copy;
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    copy = **runtime;
  }
  return process_snapshot_json(copy.status, copy.pid, std::nullopt, request.reason, copy.runtime);
}

Result<Json> provider_run_command(const AppServices& app, const ProviderCommandRequest& request,
                                  const host::CaptureLimits& limits) {
  auto prepared = prepare_agent_child(app, request.args, request.env, request.cwd, nullptr);
  if (!prepared) return make_error(prepared.error());
  host::ChildSpec spec = std::move(prepared->spec);
  spec.in = host::ChildInput::kNull;
  auto captured = host::run_and_capture(std::move(spec), limits);
  if (!captured) return make_error(captured.error());

  Json out = Json::object();
  out["exitCode"] = nullable(captured->exit_code);
  out["stdout"] = one_shot_text(std::move(captured->out));
  std::string err = one_shot_text(std::move(captured->err));
  if (captured->deadline_passed) {
    if (!err.empty() && err.back() != '\n') err += '\n';
    err += one_shot_deadline_text(limits.deadline);
  }
  out["stderr"] = std::move(err);
  if (captured->deadline_passed) out["deadlinePassed"] = true;
  return out;
}

}  // namespace orvane::agent
