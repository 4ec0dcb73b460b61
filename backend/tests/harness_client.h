#pragma once
// Drives build/bin/provider-harness as a child process: sends calls, collects answers and events.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "temp_dir.h"

extern char** environ;

namespace orvane::testing {

namespace fs = std::filesystem;

// Generous: the sanitizer builds are slow. Only a safety net against hangs, never a measurement.
inline constexpr auto kWaitLimit = std::chrono::seconds(60);

// The sanitizers keep shadow memory and quarantines of their own, hundreds of MiB at times, so memory
// ceilings in these builds only tell bounded from unbounded.
// GCC says so with __SANITIZE_*__, clang with __has_feature.
#if defined(__has_feature)
#define ORVANE_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define ORVANE_TEST_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    ORVANE_TEST_HAS_FEATURE(address_sanitizer) || ORVANE_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline void write_file(const fs::path& path, const std::string& content, bool executable = false) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Copied by the stream library in one call: a character-by-character copy, compiled into the test binary,
// costs seconds per ten megabytes in the sanitizer builds.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

inline std::string bin_path(const std::string& name) { return std::string(ORVANE_BIN_DIR) + "/" + name; }

// The environment entry that points the harness (or the app) at the simulated agent.
inline std::string simulator_env() { return "ORVANE_DEV_AGENT=" ORVANE_SIM_AGENT; }

// A provider_start request: the agent's arguments and environment, and the control file the run uses.
inline Json start_request(const std::vector<std::string>& args, Json env = Json::object(),
                          const std::string& control = "provider-agent-control.json") {
  Json request = Json::object();
  request["args"] = args;
  request["env"] = std::move(env);
  request["controlPath"] = control;
  return Json{{"request", request}};
}

inline Json stop_request(const std::string& control, const std::string& reason = "gui_stop") {
  return Json{{"request", Json{{"controlPath", control}, {"reason", reason}}}};
}

// Waits until a file holds `text` (written by another process).
inline bool wait_file_contains(const fs::path& path, const std::string& text) {
  for (auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (read_file(path).find(text) != std::string::npos) return true;
  }
  return false;
}

class Harness {
 public:
  // `env` entries "NAME=VALUE" set a variable, "NAME" removes it. The agent comes from the search unless
  // `env` names one (simulator_env()); an ORVANE_DEV_AGENT of the caller's own is not passed on. `launcher`
  // (a program and its arguments) starts the harness when given, e.g. to run it as another user.
  explicit Harness(std::vector<std::string> flags, const std::vector<std::string>& env = {},
                   const std::vector<std::string>& launcher = {}) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string pair = *e;
      auto eq = pair.find('=');
      vars[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    vars.erase("ORVANE_DEV_AGENT");
    for (const auto& change : env) {
      auto eq = change.find('=');
      if (eq == std::string::npos)
        vars.erase(change);
      else
        vars[change.substr(0, eq)] = change.substr(eq + 1);
    }
    std::vector<std::string> env_text;
    env_text.reserve(vars.size());
    for (const auto& [k, v] : vars) {
      std::string& entry = env_text.emplace_back(k);
      entry += '=';
      entry += v;
    }

    std::vector<std::string> argv_text = launcher;
    argv_text.push_back(bin_path("provider-harness"));
    argv_text.insert(argv_text.end(), flags.begin(), flags.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start provider-harness");
    to_harness_ = in[1];
    from_harness_ = out[0];
    reader_ = std::thread([this] { read_output(); });
  }

  ~Harness() {
    // A test that failed half-way may leave an agent running: end it and its process group so nothing
    // lingers.
    {
      std::lock_guard lock(mutex_);
      for (auto& event : events_) {
        if (event["type"] == "started") live_.push_back(event["pid"].get<int>());
        if (event["type"] == "exited" && !live_.empty()) live_.erase(live_.begin());
      }
      if (leave_agents_) live_.clear();
    }
    for (int pid : live_) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    close_input();
    reader_.join();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_harness_);
  }

  pid_t pid() const { return pid_; }

  // Ends the harness process at once, as a crash or a kill would, leaving its agent to itself.
  void kill_abruptly() {
    {
      std::lock_guard lock(mutex_);
      leave_agents_ = true;
    }
    ::kill(pid_, SIGKILL);
    close_input();
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWaitLimit, [&] { return closed_; });
  }

  void close_input() {
    if (to_harness_ >= 0) ::close(to_harness_);
    to_harness_ = -1;
  }

  // Sends one call without waiting for its answer; answers the call's id.
  int send(const std::string& cmd, const std::optional<Json>& args = Json::object()) {
    int id = next_id_++;
    Json line = Json::object();
    line["id"] = id;
    line["cmd"] = cmd;
    if (args) line["args"] = *args;
    std::string text = to_json_text(line) + "\n";
    EXPECT_EQ(::write(to_harness_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return id;
  }

  // Waits for the answer to call `id`: {"ok":V} or {"err":"T"}.
  Json reply(int id, std::chrono::milliseconds limit = kWaitLimit) {
    std::unique_lock lock(mutex_);
    bool answered = changed_.wait_for(lock, limit, [&] { return replies_.count(id) != 0 || closed_; });
    if (!answered || replies_.count(id) == 0) {
      ADD_FAILURE() << "no answer to call " << id;
      return Json{{"err", "no answer"}};
    }
    return replies_[id];
  }

  // Whether call `id` has been answered yet.
  bool answered(int id) {
    std::lock_guard lock(mutex_);
    return replies_.count(id) != 0;
  }

  // Sends one call; answers {"ok":V} or {"err":"T"}.
  Json call(const std::string& cmd, const std::optional<Json>& args = Json::object()) {
    return reply(send(cmd, args));
  }

  Json ok(const std::string& cmd, const std::optional<Json>& args = Json::object()) {
    Json reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply.value("ok", Json());
  }

  std::string err(const std::string& cmd, const std::optional<Json>& args = Json::object()) {
    Json reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("err")) << cmd << ": " << reply.dump();
    return reply.value("err", std::string());
  }

  // Waits for the first event at or after `from` that matches; returns its index, or -1 after the limit.
  int wait_event(const std::function<bool(const Json&)>& match, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    int found = -1;
    changed_.wait_for(lock, kWaitLimit, [&] {
      for (std::size_t i = from; i < events_.size(); ++i) {
        if (match(events_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return closed_;
    });
    if (found < 0) ADD_FAILURE() << "event not seen";
    return found;
  }

  // Waits until at least `count` events arrived.
  bool wait_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    bool reached = changed_.wait_for(lock, kWaitLimit, [&] { return events_.size() >= count || closed_; });
    return reached && events_.size() >= count;
  }

  int wait_type(const std::string& type, std::size_t from = 0) {
    return wait_event([&](const Json& e) { return e["type"] == type; }, from);
  }

  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Desktop notices, in arrival order: {"title","body","onlyWhenUnattended"}.
  std::vector<Json> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  // Waits until at least `count` notices arrived.
  bool wait_notices(std::size_t count) {
    std::unique_lock lock(mutex_);
    bool reached = changed_.wait_for(lock, kWaitLimit, [&] { return notices_.size() >= count || closed_; });
    return reached && notices_.size() >= count;
  }

  // Stops reading the harness's output until resume_reading: its writes then block once the pipe is full,
  // like a consumer that has fallen behind.
  void pause_reading() {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void resume_reading() {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }

  // The harness's peak resident memory so far (VmHWM), in KiB.
  std::size_t peak_memory_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    ADD_FAILURE() << "no VmHWM for the harness";
    return 0;
  }

  // The "log" lines of the agent's two streams, in arrival order.
  std::vector<std::string> log_lines(const std::string& stream) {
    std::vector<std::string> lines;
    for (const auto& e : events())
      if (e["type"] == "log" && e["stream"] == stream) lines.push_back(e["line"]);
    return lines;
  }

 private:
  void read_output() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !paused_; });
      }
      ssize_t n = ::read(from_harness_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
        Json message = Json::parse(pending.substr(start, lf - start));
        std::lock_guard lock(mutex_);
        if (message.contains("event")) {
          EXPECT_EQ(message["event"], "provider-process-event");
          events_.push_back(message["payload"]);
        } else if (message.contains("notice")) {
          notices_.push_back(message["notice"]);
        } else {
          Json reply = Json::object();
          if (message.contains("ok"))
            reply["ok"] = message["ok"];
          else
            reply["err"] = message["err"];
          replies_[message["id"].get<int>()] = reply;
        }
      }
      pending.erase(0, start);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int to_harness_ = -1;
  int from_harness_ = -1;
  int next_id_ = 1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
  std::vector<Json> notices_;
  std::map<int, Json> replies_;
  std::vector<int> live_;
  bool leave_agents_ = false;
  bool closed_ = false;
  bool paused_ = false;
};

}  // namespace orvane::testing
