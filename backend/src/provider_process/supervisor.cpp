#include "provider_process/supervisor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "provider_process/child_process.h"
#include "provider_process/commands.h"
#include "provider_process/launch.h"
#include "provider_process/log_events.h"
#include "provider_process/text.h"

namespace orvane::provider_process {

namespace fs = std::filesystem;

namespace {

using RuntimeRecord = Guarded<ProviderProcessRuntime>;
using LogRecord = Guarded<ProviderLogEventState>;

Json nullable(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
template <class T>
Json nullable(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json snapshot_json(std::string_view status, const std::optional<std::uint32_t>& pid,
                   const std::optional<std::int32_t>& last_exit_code,
                   const std::optional<std::string>& stop_reason,
                   const std::optional<ProviderRuntimeSnapshot>& runtime) {
  Json out = Json::object();
  out["status"] = status.empty() ? std::string_view("idle") : status;
  out["pid"] = nullable(pid);
  out["lastExitCode"] = nullable(last_exit_code);
  out["stopReason"] = nullable(stop_reason);
  if (runtime) out["runtime"] = to_json(*runtime);
  return out;
}

[[noreturn]] void thread_spawn_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

template <class Fn>
std::thread start_thread(Fn&& fn) {
  try {
    return std::thread(std::forward<Fn>(fn));
  } catch (const std::system_error&) {
    thread_spawn_failed();
  }
}

void read_agent_stream(const App& app, const std::shared_ptr<LogRecord>& log_events,
                       const std::shared_ptr<RuntimeRecord>& runtime, pid_t pid, const std::string& stream,
                       int fd) {
  const bool is_stdout = stream == "stdout";
  auto deliver = [&](std::string raw) {
    // Invalid bytes become U+FFFD and reading goes on: stopping here would leave the agent to die of a
    // broken pipe at its next write.
    std::string line = lossy_utf8(std::move(raw));
    if (is_stdout) {
      if (auto report = parse_provider_runtime_snapshot(line)) {
        if (auto record = runtime->lock()) {
          auto& current = **record;
          if (current.pid && *current.pid == static_cast<std::uint32_t>(pid)) {
            current.runtime = *report;
            // Emitted under the runtime lock so reports reach the page in the order they were stored.
            Json event = Json::object();
            event["type"] = "runtimeState";
            event["pid"] = static_cast<std::uint32_t>(pid);
            event["snapshot"] = to_json(*report);
            emit_event(app, event);
          }
        }
        return;
      }
    }
    dispatch_log_event(app, *log_events, stream, std::move(line));
  };

  LineSplitter splitter;
  std::vector<char> buffer(kReadBufferBytes);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      splitter.feed(buffer.data(), static_cast<std::size_t>(n), deliver);
    } else if (n == 0) {
      splitter.finish(deliver);
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fd);
}

// The launch preparation both kinds of run share: data directory, absolute file-path arguments, their
// parent directories (then the control file's, if any), the agent's location and its environment.
Result<ChildSpec> prepare_agent_child(const App& app, const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env,
                                      const std::optional<std::string>& cwd,
                                      const std::string* control_path) {
  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  auto normalized = normalize_provider_command_args(args, *data_dir);
  if (!normalized) return make_error(normalized.error());
  std::vector<fs::path> parents = normalized->file_paths;
  if (control_path != nullptr) parents.push_back(normalize_provider_file_path(*control_path, *data_dir));
  if (auto made = ensure_provider_file_parent_dirs(parents); !made) return make_error(made.error());
  auto binary = provider_binary_path(app);
  if (!binary) return make_error(binary.error());

  ChildSpec spec;
  spec.program = binary->native();
  spec.args = std::move(normalized->args);
  spec.env = provider_child_environment(env);
  spec.cwd = cwd;
  return spec;
}

}  // namespace

std::optional<std::thread> spawn_log_reader(const App& app, std::shared_ptr<LogRecord> log_events,
                                            std::shared_ptr<RuntimeRecord> runtime, pid_t pid,
                                            std::string stream, int fd) {
  if (fd < 0) return std::nullopt;
  return start_thread([app, log_events = std::move(log_events), runtime = std::move(runtime), pid,
                       stream = std::move(stream),
                       fd] { read_agent_stream(app, log_events, runtime, pid, stream, fd); });
}

Json process_snapshot_json(const ProviderProcessRuntime& runtime) {
  std::string_view status = runtime.status;
  if (runtime.runtime && runtime.pid &&
      (runtime.runtime->status == "stopping" || runtime.runtime->status == "stopped"))
    status = runtime.runtime->status;
  std::optional<std::string> stop_reason = runtime.runtime ? runtime.runtime->stop_reason : std::nullopt;
  return snapshot_json(status, runtime.pid, runtime.last_exit_code, stop_reason, runtime.runtime);
}

Result<Json> provider_process_snapshot(ProviderProcessState& state) {
  ProviderProcessRuntime copy;
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    copy = **runtime;
  }
  return process_snapshot_json(copy);
}

std::string stop_request_text(std::string_view reason) {
  Json request = Json::object();
  request["command"] = "stop";
  request["reason"] = reason;
  return to_json_text(request);
}

Result<void> replace_file_atomically(const fs::path& path, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(os_error_text(errno));
  int error = 0;
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return make_error(os_error_text(error));
  }
  return {};
}

Result<Json> provider_start(const App& app, ProviderProcessState& state,
                            const ProviderStartRequest& request) {
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    const std::string& status = (*runtime)->status;
    if (status == "starting" || status == "running" || status == "stopping")
      return make_error("provider process is already active");
  }

  auto prepared = prepare_agent_child(app, request.args, request.env, request.cwd, &request.control_path);
  if (!prepared) return make_error(prepared.error());
  ChildSpec spec = std::move(prepared).value();
  spec.in = ChildStream::kInherit;
  spec.out = ChildStream::kPipe;
  spec.err = ChildStream::kPipe;
  auto spawned = spawn_child(spec);
  if (!spawned) return make_error(spawned.error());
  SpawnedChild child = *spawned;
  const auto pid = static_cast<std::uint32_t>(child.pid);

  {
    auto runtime = state.runtime->lock();
    if (!runtime) {
      close_fd(child.out_fd);
      close_fd(child.err_fd);
      return make_error(runtime.error());
    }
    auto& record = **runtime;
    record.status = "running";
    record.pid = pid;
    record.last_exit_code.reset();
    record.runtime.reset();
  }

  Json started = Json::object();
  started["type"] = "started";
  started["pid"] = pid;
  emit_event(app, started);

  auto out_reader = spawn_log_reader(app, state.log_events, state.runtime, child.pid, "stdout", child.out_fd);
  auto err_reader = spawn_log_reader(app, state.log_events, state.runtime, child.pid, "stderr", child.err_fd);
  std::thread waiter =
      start_thread([app, runtime = state.runtime, child_pid = child.pid, out_reader = std::move(out_reader),
                    err_reader = std::move(err_reader)]() mutable {
        std::optional<int> exit_code = wait_child(child_pid);
        // Every line of the run is delivered (or held back) before "exited".
        if (out_reader && out_reader->joinable()) out_reader->join();
        if (err_reader && err_reader->joinable()) err_reader->join();
        if (auto record = runtime->lock()) {
          auto& current = **record;
          current.status = (current.status == "stopping" || exit_code == 0) ? "stopped" : "crashed";
          current.pid.reset();
          current.last_exit_code = exit_code;
        }
        Json exited = Json::object();
        exited["type"] = "exited";
        exited["exitCode"] = nullable(exit_code);
        emit_event(app, exited);
      });
  waiter.detach();

  return snapshot_json("running", pid, std::nullopt, std::nullopt, std::nullopt);
}

Result<Json> provider_stop(const App& app, ProviderProcessState& state, const ProviderStopRequest& request) {
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    // With no agent recorded there is no exit to move "stopping" on, and every later start would be
    // refused: the request file is still written, the status stays.
    if ((*runtime)->pid) (*runtime)->status = "stopping";
  }

  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  fs::path control_path = normalize_provider_file_path(request.control_path, *data_dir);
  if (auto made = ensure_provider_file_parent_dirs({control_path}); !made) return make_error(made.error());
  if (auto written = replace_file_atomically(control_path, stop_request_text(request.reason)); !written)
    return make_error(written.error());

  ProviderProcessRuntime copy;
  {
    auto runtime = state.runtime->lock();
    if (!runtime) return make_error(runtime.error());
    copy = **runtime;
  }
  return snapshot_json(copy.status, copy.pid, std::nullopt, request.reason, copy.runtime);
}

Result<Json> provider_run_command(const App& app, const ProviderCommandRequest& request) {
  auto prepared = prepare_agent_child(app, request.args, request.env, request.cwd, nullptr);
  if (!prepared) return make_error(prepared.error());
  ChildSpec spec = std::move(prepared).value();
  spec.in = ChildStream::kNull;
  auto captured = run_and_capture(std::move(spec));
  if (!captured) return make_error(captured.error());

  Json out = Json::object();
  out["exitCode"] = nullable(captured->exit_code);
  out["stdout"] = lossy_utf8(std::move(captured->out));
  out["stderr"] = lossy_utf8(std::move(captured->err));
  return out;
}

}  // namespace orvane::provider_process
