// The agent beyond one window: the persistent log, an agent left running by an earlier copy, forced stops
// and crash notices, through provider-harness with real agent processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

#include "harness_client.h"
#include "window_support.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::read_file;
using testing::start_request;
using testing::stop_request;
using testing::TempDir;
using testing::wait_file_contains;
using testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An agent script's start request: it gets the control file's absolute path as $1.
Json script_start(const fs::path& data) {
  return start_request({(data / "provider-agent-control.json").string()});
}

struct ProcStat {
  char state = '?';
  pid_t group = 0;
  std::uint64_t start_time = 0;
};

// The kernel's view of a process, read the way the app reads it.
std::optional<ProcStat> proc_stat(pid_t pid) {
  std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  if (values.size() < 20) return std::nullopt;
  // values[0] is field 3.
  return ProcStat{values[0][0], static_cast<pid_t>(std::stol(values[2])), std::stoull(values[19])};
}

// Alive and not a zombie (orphans here may never be reaped).
bool running(pid_t pid) {
  auto stat = proc_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

// Waits until the process is gone; false after the limit.
bool wait_gone(pid_t pid) {
  for (auto deadline = std::chrono::steady_clock::now() + testing::kWaitLimit;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    if (!running(pid)) return true;
  }
  return false;
}

int log_line_number(const Json& event, const std::string& prefix) {
  if (event["type"] != "log") return -1;
  std::string line = event["line"];
  if (line.rfind(prefix, 0) != 0) return -1;
  return std::stoi(line.substr(prefix.size()));
}

// ---- the persistent log ----

struct LogLine {
  std::string stream;
  std::string text;
};

// Reads a log file, checking every line's form: local RFC 3339 time, stream, text.
// Whether `text` has the shape of `shape`: '0' stands for a digit, '+' for a sign, anything else for
// itself. Hand-written rather than a regex: these checks read hundreds of thousands of lines, and libstdc++'s
// regex is slow and deeply recursive in the sanitizer builds.
bool has_shape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool fits = shape[i] == '0'   ? c >= '0' && c <= '9'
                      : shape[i] == '+' ? c == '+' || c == '-'
                                        : c == shape[i];
    if (!fits) return false;
  }
  return true;
}

std::vector<LogLine> read_log(const fs::path& file) {
  std::vector<LogLine> lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    const auto stamp_end = line.find(' ');
    const auto stream_end = stamp_end == std::string::npos ? stamp_end : line.find(' ', stamp_end + 1);
    const std::string stream =
        stream_end == std::string::npos ? "" : line.substr(stamp_end + 1, stream_end - stamp_end - 1);
    if (stream_end == std::string::npos ||
        !has_shape(std::string_view(line).substr(0, stamp_end), "0000-00-00T00:00:00.000+00:00") ||
        (stream != "stdout" && stream != "stderr" && stream != "system")) {
      ADD_FAILURE() << "malformed log line in " << file << ": " << line.substr(0, 200);
      continue;
    }
    lines.push_back({stream, line.substr(stream_end + 1)});
  }
  return lines;
}

std::vector<std::string> texts_of(const std::vector<LogLine>& lines, const std::string& stream) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if (line.stream == stream) out.push_back(line.text);
  return out;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class ScriptAgent : public ::testing::Test {
 protected:
  void agent(const std::string& body) { write_file(exe / "kestrune", "#!/bin/sh\n" + body, true); }
  Harness harness_on_data(const std::vector<std::string>& env = {}) {
    return Harness({"--data-dir", data.path().string(), "--exe-dir", exe.path().string()}, env);
  }

  TempDir data, exe;
};

class AgentLogTest : public ScriptAgent {};

TEST_F(AgentLogTest, EveryLineOfBothStreamsIsWrittenCleanedWithTimeAndStream) {
  agent(R"SH(echo 'first out'
echo '@brellis/provider-state {"status":"ready","acceptingRequests":true}'
echo 'first err' >&2
printf 'img data:image/png;base64,%s done\n' "$(head -c 300 /dev/zero | tr '\0' 'A')"
head -c 20000 /dev/zero | tr '\0' 'b'; echo
printf 'bad \377 byte\n' >&2
printf 'last without line end'
)SH");
  Harness harness = harness_on_data();
  // Lines held back from a hidden page reach the file all the same.
  EXPECT_EQ(harness.ok("provider_set_log_stream_visible", Json{{"visible", false}}), nullptr);
  harness.ok("provider_start", script_start(data.path()));
  ASSERT_GE(harness.wait_type("exited"), 0);

  const fs::path folder = data / "logs";
  // The exit waiter flushes before it reports the end, but waits for the disk only so long.
  ASSERT_TRUE(wait_file_contains(folder / "agent.log", "供应节点已退出，退出码 0。\n"));
  auto lines = read_log(folder / "agent.log");
  EXPECT_EQ(texts_of(lines, "stdout"),
            (std::vector<std::string>{
                "first out", R"(@brellis/provider-state {"status":"ready","acceptingRequests":true})",
                "img data:image/png;base64,[REDACTED_IMAGE_BASE64:300 chars] done",
                std::string(16384, 'b') + "...[TRUNCATED:3616 bytes]", "last without line end"}));
  EXPECT_EQ(texts_of(lines, "stderr"), (std::vector<std::string>{"first err", "bad \uFFFD byte"}));
  auto system = texts_of(lines, "system");
  ASSERT_EQ(system.size(), 2u);
  EXPECT_EQ(system.front().rfind("供应节点已启动，PID ", 0), 0u) << system.front();
  EXPECT_EQ(system.back(), "供应节点已退出，退出码 0。");
  EXPECT_EQ(lines.front().stream, "system");
  EXPECT_EQ(lines.back().stream, "system");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"agent.log"}));

  // A second run appends to the same file.
  const std::size_t from = harness.events().size();
  harness.ok("provider_start", script_start(data.path()));
  ASSERT_GE(harness.wait_type("exited", from), 0);
  for (auto deadline = std::chrono::steady_clock::now() + testing::kWaitLimit;
       texts_of(read_log(folder / "agent.log"), "system").size() < 4 &&
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms)) {
  }
  lines = read_log(folder / "agent.log");
  EXPECT_EQ(texts_of(lines, "system").size(), 4u);
  EXPECT_EQ(texts_of(lines, "stdout").size(), 10u);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"agent.log"}));
}

// The burst comes in chunks of 40 000 lines at full speed, each sent once the one before is in the file:
// the writer keeps up by design then, so every line must be kept and the rotation is exact on any load.
// What the writer does when it cannot keep up (drop, count, note) is shown in agent_output_faults_test.
TEST_F(AgentLogTest, RotatesUnderASixtyMegabyteBurstAndKeepsFiveOlderFiles) {
  constexpr int kLines = 600000;  // 100 bytes each: 60 MB of output, more with the time and stream
  agent(R"SH(x=$(printf '%79s' '' | tr ' ' x)
from=0
while [ "$from" -lt 600000 ]; do
  to=$((from + 40000))
  awk -v a="$from" -v b="$to" -v x="$x" 'BEGIN { for (i = a; i < b; i++) printf "flood seq=%09d %s\n", i, x }'
  last=$(printf 'seq=%09d ' $((to - 1)))
  waited=0
  until tail -c 120 "$1" 2>/dev/null | grep -q "$last"; do
    waited=$((waited + 1))
    [ "$waited" -lt 6000 ] || exit 1
    sleep 0.02
  done
  from=$to
done
)SH");
  Harness harness = harness_on_data();
  harness.ok("provider_set_log_stream_visible", Json{{"visible", false}});
  const fs::path folder = data / "logs";
  harness.ok("provider_start", start_request({(folder / "agent.log").string()}));
  ASSERT_GE(harness.wait_type("exited"), 0);
  ASSERT_TRUE(wait_file_contains(folder / "agent.log", "供应节点已退出，退出码 0。\n"));

  EXPECT_EQ(names_in(folder), (std::set<std::string>{"agent.log", "agent.log.1", "agent.log.2", "agent.log.3",
                                                     "agent.log.4", "agent.log.5"}));
  std::uintmax_t total = 0;
  for (const auto& name : names_in(folder)) {
    const auto size = fs::file_size(folder / name);
    total += size;
    EXPECT_LE(size, 10u * 1024 * 1024) << name;
    // A rotated file is full up to the last line that fitted.
    if (name != "agent.log") {
      EXPECT_GT(size, 10u * 1024 * 1024 - 200) << name;
    }
  }
  EXPECT_LE(total, 60u * 1024 * 1024);

  // Oldest file first: the flood's sequence numbers run on without a gap up to the last line, and no line
  // was dropped.
  // A flood line: "flood seq=<9 digits> " and then only x, at least one.
  const std::string_view kFlood = "flood seq=000000000 ";
  long expected = -1;
  long flood_lines = 0;
  for (const std::string name :
       {"agent.log.5", "agent.log.4", "agent.log.3", "agent.log.2", "agent.log.1", "agent.log"}) {
    for (const auto& line : read_log(folder / name)) {
      const std::string_view text = line.text;
      if (line.stream == "stdout" && text.size() > kFlood.size() &&
          has_shape(text.substr(0, kFlood.size()), kFlood) &&
          text.find_first_not_of('x', kFlood.size()) == std::string_view::npos) {
        const long seq = std::stol(line.text.substr(10, 9));
        if (expected >= 0) {
          ASSERT_EQ(seq, expected) << name;
        }
        expected = seq + 1;
        ++flood_lines;
      } else {
        EXPECT_EQ(line.stream, "system") << line.text.substr(0, 100);
        EXPECT_EQ(line.text.find("省略"), std::string::npos) << line.text;
      }
    }
  }
  EXPECT_EQ(expected, kLines);
  EXPECT_GT(flood_lines, 400000);
}

TEST_F(AgentLogTest, FolderCommandsAnswerAndOpenTheFolder) {
  TempDir bin;
  const auto opened = bin / "opened.txt";
  write_file(bin / "xdg-open",
             "#!/bin/sh\necho \"$#:$1\" > \"" + opened.string() + ".tmp\"\nmv \"" + opened.string() +
                 ".tmp\" \"" + opened.string() + "\"\n",
             true);
  Harness harness = harness_on_data({"PATH=" + bin.path().string() + ":/usr/bin:/bin"});
  EXPECT_EQ(harness.ok("provider_log_folder", std::nullopt), (data / "logs").string());
  EXPECT_FALSE(fs::exists(data / "logs"));
  EXPECT_EQ(harness.ok("provider_open_log_folder", std::nullopt), nullptr);
  EXPECT_TRUE(fs::is_directory(data / "logs"));
  ASSERT_TRUE(wait_file_contains(opened, "\n"));
  EXPECT_EQ(read_file(opened), "1:" + (data / "logs").string() + "\n");
}

// ---- an agent left running ----

// Ignores SIGPIPE, so it outlives the harness that reads it; stops when asked through its control file.
constexpr const char* kSurvivor = R"SH(trap '' PIPE
echo "started $$"
while [ ! -s "$1" ]; do echo tick; sleep 0.05; done
echo "saw $(cat "$1")"
exit 0
)SH";

class LeftoverAgentTest : public ScriptAgent {};

TEST_F(LeftoverAgentTest, AgentThatLostItsReaderIsFoundByTheNextCopyAndStoppedThroughItsControlFile) {
  agent(kSurvivor);
  pid_t pid = 0;
  {
    Harness first = harness_on_data();
    Json started = first.ok("provider_start", script_start(data.path()));
    pid = started["pid"].get<pid_t>();
    ASSERT_GE(first.wait_event([](const Json& e) { return log_line_number(e, "started ") > 0; }), 0);
    // Its own run is no leftover of this copy.
    EXPECT_EQ(first.ok("provider_leftover_agent", std::nullopt), nullptr);
    EXPECT_TRUE(fs::exists(data / "provider-agent-run.json"));
    first.kill_abruptly();
  }
  // The pipes' reader is gone; the agent goes on, alone in its own process group.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(running(pid));
  EXPECT_EQ(proc_stat(pid)->group, pid);
  EXPECT_FALSE(fs::exists(data / "provider-agent-control.json"));

  Harness second = harness_on_data();
  // A new copy knows nothing of the run itself...
  EXPECT_EQ(second.ok("provider_process_snapshot", std::nullopt)["status"], "idle");
  // ...but finds it through the record.
  Json leftover = second.ok("provider_leftover_agent", std::nullopt);
  ASSERT_TRUE(leftover.is_object()) << leftover;
  EXPECT_EQ(leftover["pid"], pid);
  EXPECT_EQ(leftover["controlPath"], (data / "provider-agent-control.json").string());
  EXPECT_TRUE(std::regex_match(leftover["startedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << leftover;
  EXPECT_EQ(leftover.size(), 3u);

  EXPECT_EQ(second.ok("provider_stop_leftover_agent", Json{{"request", {{"reason", "gui_stop"}}}}), leftover);
  EXPECT_EQ(read_file(data / "provider-agent-control.json"), R"({"command":"stop","reason":"gui_stop"})");
  ASSERT_TRUE(wait_gone(pid));
  EXPECT_EQ(second.ok("provider_leftover_agent", std::nullopt), nullptr);
  EXPECT_FALSE(fs::exists(data / "provider-agent-run.json"));
  EXPECT_EQ(second.ok("provider_stop_leftover_agent", Json{{"request", {{"reason", "gui_stop"}}}}), nullptr);
  // The agent's last words went nowhere, so the file ends with what the first copy read.
  EXPECT_EQ(read_file(data / "logs" / "agent.log").find("saw "), std::string::npos);
}

// An agent that execs another program (here a script that waits for its go, then becomes `sleep`): the
// record was made while it still ran the shell, and it is still the very same process.
TEST_F(LeftoverAgentTest, AnAgentThatExecsAnotherProgramIsStillFoundByTheNextCopy) {
  agent(R"SH(while [ ! -e "$1.go" ]; do sleep 0.02; done
exec sleep 300
)SH");
  pid_t pid = 0;
  {
    Harness first = harness_on_data();
    pid = first.ok("provider_start", script_start(data.path()))["pid"].get<pid_t>();
    const fs::path shell = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe");
    write_file(data / "provider-agent-control.json.go", "");
    for (auto deadline = std::chrono::steady_clock::now() + testing::kWaitLimit;
         fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe") == shell &&
         std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe"), shell) << "no exec";
    first.kill_abruptly();
  }
  ASSERT_TRUE(running(pid));
  Harness second = harness_on_data();
  Json leftover = second.ok("provider_leftover_agent", std::nullopt);
  ASSERT_TRUE(leftover.is_object()) << leftover;
  EXPECT_EQ(leftover["pid"], pid);
  EXPECT_TRUE(fs::exists(data / "provider-agent-run.json"));
  EXPECT_EQ(second.ok("provider_force_stop", Json{{"target", "leftover"}})["pid"], pid);
  EXPECT_TRUE(wait_gone(pid));
  EXPECT_EQ(second.ok("provider_leftover_agent", std::nullopt), nullptr);
}

std::string current_boot_id() {
  std::string id = read_file("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

TEST_F(LeftoverAgentTest, ADeadOrReusedProcessIdOrAnotherBootIsNoLeftover) {
  // A process of the test's own stands in for a live agent.
  testing::Child live({"/bin/sleep", "300"}, {}, data / "sleep.out", data / "sleep.err");
  ASSERT_TRUE(running(live.pid()));
  const auto stat = *proc_stat(live.pid());
  const std::string exe = fs::read_symlink(fs::path("/proc") / std::to_string(live.pid()) / "exe").string();
  const std::string boot = current_boot_id();
  ASSERT_FALSE(boot.empty());
  const std::string other_boot = boot.front() == '0' ? "1" + boot.substr(1) : "0" + boot.substr(1);
  pid_t dead = 0;
  {
    testing::Child gone({"/bin/true"}, {}, data / "true.out", data / "true.err");
    ASSERT_TRUE(gone.wait_exit(std::chrono::milliseconds(60000)).has_value());
    dead = gone.pid();
  }

  // No boot id: the record of an older copy.
  auto record = [&](pid_t pid, std::uint64_t start_time, const std::string& executable,
                    std::optional<std::string> boot_id) {
    Json run = Json::object();
    run["pid"] = pid;
    run["startTime"] = start_time;
    if (boot_id) run["bootId"] = *boot_id;
    run["executable"] = executable;
    run["controlPath"] = (data / "ctl.json").string();
    run["startedAt"] = "2025-01-02T03:04:05.678Z";
    write_file(data / "provider-agent-run.json", to_json_text(Json{{"runs", Json::array({run})}}));
  };
  struct Case {
    const char* what;
    pid_t pid;
    std::uint64_t start_time;
    std::optional<std::string> boot_id;
  };
  const Case cases[] = {
      {"the process ended", dead, stat.start_time, boot},
      {"the id now belongs to a process started later", live.pid(), stat.start_time + 1, boot},
      {"the record is of an earlier boot", live.pid(), stat.start_time, other_boot},
      {"an older copy's record: the id now belongs to a process started later", live.pid(),
       stat.start_time + 1, std::nullopt},
  };
  Harness harness = harness_on_data();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record(c.pid, c.start_time, exe, c.boot_id);
    EXPECT_EQ(harness.ok("provider_leftover_agent", std::nullopt), nullptr);
    EXPECT_FALSE(fs::exists(data / "provider-agent-run.json"));
    record(c.pid, c.start_time, exe, c.boot_id);
    EXPECT_EQ(harness.ok("provider_stop_leftover_agent", Json{{"request", {{"reason", "gui_stop"}}}}),
              nullptr);
    EXPECT_EQ(harness.ok("provider_force_stop", Json{{"target", "leftover"}}), nullptr);
    EXPECT_FALSE(fs::exists(data / "ctl.json"));
  }
  EXPECT_TRUE(running(live.pid()));

  // The very process, whatever program the record names (it may have exec'd since), with this boot's id or
  // none: found, and the record stays.
  const Json found =
      Json::parse(R"({"pid":)" + std::to_string(live.pid()) + R"(,"controlPath":")" +
                  (data / "ctl.json").string() + R"(","startedAt":"2025-01-02T03:04:05.678Z"})");
  for (const auto& [executable, boot_id] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {exe, boot}, {"/usr/bin/the-script-it-started-as", boot}, {exe, std::nullopt}}) {
    SCOPED_TRACE(executable + " " + boot_id.value_or("(no boot id)"));
    record(live.pid(), stat.start_time, executable, boot_id);
    EXPECT_EQ(harness.ok("provider_leftover_agent", std::nullopt), found);
    EXPECT_TRUE(fs::exists(data / "provider-agent-run.json"));
  }
  // Unreadable records are none.
  write_file(data / "provider-agent-run.json", "{not json");
  EXPECT_EQ(harness.ok("provider_leftover_agent", std::nullopt), nullptr);
}

// ---- forced stop ----

class ForceStopTest : public ScriptAgent {};

TEST_F(ForceStopTest, AgentIgnoringTheStopRequestAndSigtermIsKilledWithItsChild) {
  agent(R"SH(trap '' TERM
sleep 300 &
echo "child $!"
while :; do sleep 0.05; done
)SH");
  Harness harness = harness_on_data();
  Json started = harness.ok("provider_start", script_start(data.path()));
  const pid_t pid = started["pid"].get<pid_t>();
  int child_line = harness.wait_event([](const Json& e) { return log_line_number(e, "child ") > 0; });
  ASSERT_GE(child_line, 0);
  const pid_t child = log_line_number(harness.events()[child_line], "child ");
  EXPECT_EQ(proc_stat(pid)->group, pid);
  EXPECT_EQ(proc_stat(child)->group, pid);

  // The stop request has no effect.
  EXPECT_EQ(harness.ok("provider_stop", stop_request("provider-agent-control.json"))["status"], "stopping");
  EXPECT_EQ(harness.err("provider_start", script_start(data.path())), "provider process is already active");

  Json forced = harness.ok("provider_force_stop", Json{{"target", "current"}});
  EXPECT_EQ(forced, Json::parse(R"({"pid":)" + std::to_string(pid) + R"(,"killed":true})"));
  int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_EQ(harness.events()[exited]["exitCode"], nullptr);
  EXPECT_TRUE(wait_gone(child));
  Json after = harness.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(after["status"], "stopped");
  EXPECT_EQ(after["pid"], nullptr);
  // The persistent log is written by a thread of its own, which may still be at it after "exited".
  EXPECT_TRUE(wait_file_contains(data / "logs" / "agent.log", "供应节点未在 10 秒内结束，已强制终止。"));
  EXPECT_TRUE(wait_file_contains(data / "logs" / "agent.log", "供应节点已被信号终止。"));

  // A new start is accepted.
  agent("echo again\n");
  std::size_t from = harness.events().size();
  EXPECT_EQ(harness.ok("provider_start", script_start(data.path()))["status"], "running");
  ASSERT_GE(harness.wait_type("exited", from), 0);
  // A stop by the user, however forceful, is no crash.
  EXPECT_TRUE(harness.notices().empty());
}

TEST_F(ForceStopTest, WithoutAStopRequestTheEndStillCountsAsAStop) {
  agent("echo up\nexec sleep 300\n");
  Harness harness = harness_on_data();
  Json started = harness.ok("provider_start", script_start(data.path()));
  ASSERT_GE(harness.wait_event([](const Json& e) { return e["type"] == "log" && e["line"] == "up"; }), 0);
  EXPECT_EQ(harness.ok("provider_force_stop", Json{{"target", "current"}}),
            Json::parse(R"({"pid":)" + std::to_string(started["pid"].get<int>()) + R"(,"killed":false})"));
  ASSERT_GE(harness.wait_type("exited"), 0);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
  // Nothing left to stop.
  EXPECT_EQ(harness.ok("provider_force_stop", Json{{"target", "current"}}), nullptr);
  EXPECT_EQ(harness.err("provider_force_stop", Json{{"target", "everything"}}),
            "invalid args `target` for command `provider_force_stop`: unknown variant `everything`, expected "
            "`current` or `leftover`");
  EXPECT_TRUE(harness.notices().empty());
}

TEST_F(ForceStopTest, LeftoverAgentAndItsChildAreStopped) {
  agent(R"SH(trap '' PIPE
sleep 300 &
echo "child $!"
while :; do echo tick; sleep 0.05; done
)SH");
  pid_t pid = 0, child = 0;
  {
    Harness first = harness_on_data();
    pid = first.ok("provider_start", script_start(data.path()))["pid"].get<pid_t>();
    int line = first.wait_event([](const Json& e) { return log_line_number(e, "child ") > 0; });
    ASSERT_GE(line, 0);
    child = log_line_number(first.events()[line], "child ");
    first.kill_abruptly();
  }
  Harness second = harness_on_data();
  ASSERT_EQ(second.ok("provider_leftover_agent", std::nullopt)["pid"], pid);
  EXPECT_EQ(second.ok("provider_force_stop", Json{{"target", "leftover"}}),
            Json::parse(R"({"pid":)" + std::to_string(pid) + R"(,"killed":false})"));
  EXPECT_TRUE(wait_gone(pid));
  EXPECT_TRUE(wait_gone(child));
  EXPECT_EQ(second.ok("provider_leftover_agent", std::nullopt), nullptr);
  EXPECT_FALSE(fs::exists(data / "provider-agent-run.json"));
}

// ---- crash notices ----

TEST(CrashNoticeTest, OnlyAnEndWithoutAStopRequestIsNoticed) {
  TempDir data;
  Harness harness({"--data-dir", data.path().string()}, {testing::simulator_env()});
  auto run = [&](const char* var, const char* value) {
    std::size_t from = harness.events().size();
    Json env = Json{{"KESTRUNE_SIM_FAST", "1"}, {"KESTRUNE_SIM_TASKS", "0"}};
    if (var != nullptr) env[var] = value;
    harness.ok("provider_start",
               start_request({"start", "--supervisor-control-path", "provider-agent-control.json"}, env));
    return from;
  };
  // A clean exit and a stop by the user: nothing to tell.
  ASSERT_GE(harness.wait_type("exited", run("KESTRUNE_SIM_EXIT_CODE", "0")), 0);
  std::size_t from = run(nullptr, nullptr);
  ASSERT_GE(harness.wait_event([](const Json& e) { return e["type"] == "runtimeState"; }, from), 0);
  harness.ok("provider_stop", stop_request("provider-agent-control.json"));
  ASSERT_GE(harness.wait_type("exited", from), 0);
  // A non-zero exit and a signal: noticed, for an unattended window only.
  ASSERT_GE(harness.wait_type("exited", run("KESTRUNE_SIM_EXIT_CODE", "3")), 0);
  ASSERT_TRUE(harness.wait_notices(1));
  ASSERT_GE(harness.wait_type("exited", run("KESTRUNE_SIM_CRASH_SIGNAL", "9")), 0);
  ASSERT_TRUE(harness.wait_notices(2));
  EXPECT_EQ(harness.notices(),
            (std::vector<Json>{
                Json::parse(R"({"title":"供应节点意外退出","body":"退出码 3。","onlyWhenUnattended":true})"),
                Json::parse(
                    R"({"title":"供应节点意外退出","body":"进程被信号终止。","onlyWhenUnattended":true})")}));

  // The page's notice that it gave up restarting: shown whatever the window's state.
  EXPECT_EQ(harness.ok("provider_notify_restart_gave_up", Json{{"restarts", 5}}), nullptr);
  ASSERT_TRUE(harness.wait_notices(3));
  EXPECT_EQ(
      harness.notices().back(),
      Json::parse(R"({"title":"已停止自动重启","body":"供应节点 10 分钟内崩溃并重启了 5 次，请查看日志。",)"
                  R"("onlyWhenUnattended":false})"));
  EXPECT_EQ(
      harness.err("provider_notify_restart_gave_up", Json{{"restarts", 0}}),
      "invalid args `restarts` for command `provider_notify_restart_gave_up`: invalid value: integer `0`, "
      "expected a positive count");
}

}  // namespace
}  // namespace orvane
