// The edges of supervision, end to end through provider-harness with real agent processes (small shell
// scripts): an agent that leaves a descendant holding its pipes, visibility changes racing live lines, a
// flood of state reports behind a page that takes nothing, a control file two agents would share, and
// one-shot runs that outlast their agent or never end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "harness_client.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::read_file;
using testing::TempDir;
using testing::wait_file_contains;
using testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Json start_request_with(const std::string& control = "c.json") {
  return Json{{"request", Json{{"args", {"start", "--supervisor-control-path", control}},
                               {"env", Json::object()},
                               {"controlPath", control}}}};
}

Json one_shot_request() { return Json{{"request", Json{{"args", {"models"}}, {"env", Json::object()}}}}; }

// Waits until `pid` is no process at all (not even a zombie): its parent has reaped it.
bool wait_reaped(pid_t pid) {
  for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
       std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(5ms)) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  }
  return false;
}

// Waits until `pid` runs no more (gone, or a zombie nobody reaps).
bool wait_not_running(pid_t pid) {
  for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
       std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(20ms)) {
    const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
  }
  return false;
}

bool wait_file_gone(const fs::path& path) {
  for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
       std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(20ms)) {
    if (!fs::exists(path)) return true;
  }
  return false;
}

int number_after(const Json& event, const std::string& prefix) {
  if (event["type"] != "log") return -1;
  const std::string line = event["line"];
  if (!line.starts_with(prefix)) return -1;
  return std::stoi(line.substr(prefix.size()));
}

class SupervisionEdgeTest : public ::testing::Test {
 protected:
  void agent(const std::string& body) { write_file(exe / "kestrune", "#!/bin/sh\n" + body, true); }
  Harness harness(std::vector<std::string> flags = {}) {
    flags.insert(flags.end(), {"--data-dir", data.path().string(), "--exe-dir", exe.path().string()});
    return Harness(flags);
  }

  // Descendants the scripts leave behind, ended when the test ends.
  void forget_later(pid_t pid) { leftovers_.push_back(pid); }
  void TearDown() override {
    for (pid_t pid : leftovers_) ::kill(pid, SIGKILL);
  }

  TempDir data, exe;

 private:
  std::vector<pid_t> leftovers_;
};

// ---- an agent that ends while a descendant keeps its pipes ----

TEST_F(SupervisionEdgeTest, AnAgentWhoseDescendantKeepsItsPipesEndsItsRunAsACrashAfterTheGrace) {
  // The descendant leaves the agent's session and group, and speaks again only after the run is over.
  agent(R"SH(setsid sh -c 'sleep 3; echo late-words; echo late-error >&2; exec sleep 60' &
echo "descendant $!"
echo agent-done
exit 3
)SH");
  Harness h = harness({"--reader-grace-ms", "1500"});
  const pid_t agent_pid = h.ok("provider_start", start_request_with())["pid"].get<pid_t>();
  const int line = h.wait_event([](const Json& e) { return number_after(e, "descendant ") > 0; });
  ASSERT_GE(line, 0);
  const pid_t descendant = number_after(h.events()[line], "descendant ");
  forget_later(descendant);

  // Reaped, but its run not yet reported: there is no agent left to signal, and the user's forced stop
  // does not turn the crash into a stop.
  ASSERT_TRUE(wait_reaped(agent_pid));
  EXPECT_EQ(h.ok("provider_force_stop", Json{{"target", "current"}}), nullptr);

  const int exited = h.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_EQ(::kill(descendant, 0), 0) << "the run ended while the descendant still held the pipes";
  EXPECT_EQ(h.events()[exited]["exitCode"], 3);
  const Json snapshot = h.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(snapshot["status"], "crashed");
  EXPECT_EQ(snapshot["pid"], nullptr);
  EXPECT_EQ(snapshot["lastExitCode"], 3);
  EXPECT_TRUE(h.wait_notices(1)) << "a crash is noticed";
  EXPECT_FALSE(fs::exists(data.path() / "provider-agent-run.json"));

  // What the descendant says later goes to the persistent log alone.
  const fs::path log = data.path() / "logs" / "agent.log";
  ASSERT_TRUE(wait_file_contains(log, "late-error"));
  const std::string text = read_file(log);
  EXPECT_NE(text.find(" stdout late-words\n"), std::string::npos);
  EXPECT_NE(text.find(" stderr late-error\n"), std::string::npos);
  EXPECT_NE(text.find("之后的输出只写入日志文件。"), std::string::npos);
  for (const Json& e : h.events())
    EXPECT_FALSE(e["type"] == "log" && e["line"].get<std::string>().starts_with("late-")) << e;

  // A new run starts while the old descendant still holds the old pipes.
  agent("echo again\n");
  const std::size_t from = h.events().size();
  EXPECT_EQ(h.ok("provider_start", start_request_with())["status"], "running");
  ASSERT_GE(h.wait_type("exited", from), 0);
}

// ---- the hidden log's replay against live lines ----

TEST_F(SupervisionEdgeTest, ReplaysOfTheHiddenLogAlwaysPrecedeLaterLiveLines) {
  // Numbered lines as fast as they come, while the page hides and shows the log over and over.
  agent("seq -f 'n %.0f' 1 3000000\n");
  Harness h = harness();
  h.ok("provider_start", start_request_with());
  ASSERT_GE(h.wait_event([](const Json& e) { return number_after(e, "n ") > 0; }), 0);
  for (int i = 0; i < 40; ++i) {
    h.ok("provider_set_log_stream_visible", Json{{"visible", false}});
    std::this_thread::sleep_for(10ms);
    h.ok("provider_set_log_stream_visible", Json{{"visible", true}});
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(h.wait_type("exited"), 0);

  int last = 0, out_of_order = 0, delivered = 0, replays = 0;
  for (const Json& e : h.events()) {
    if (e["type"] == "log" && e["line"].get<std::string>().starts_with("窗口隐藏期间省略了 ")) ++replays;
    const int n = number_after(e, "n ");
    if (n < 0) continue;
    if (n <= last) ++out_of_order;
    last = std::max(last, n);
    ++delivered;
  }
  EXPECT_GT(replays, 0) << "lines were held back and replayed";
  EXPECT_EQ(out_of_order, 0) << delivered << " lines delivered";
}

// ---- state reports behind a page that takes nothing ----

TEST_F(SupervisionEdgeTest, AFloodOfStateReportsNeverHoldsTheRunOpenBehindAPageThatTakesNothing) {
  // The agent ends at once; a descendant floods reports into the pipes it left behind.
  agent(R"SH(python3 -c '
import sys
line = "@brellis/provider-state {\"status\":\"ready\",\"acceptingRequests\":true}\n"
try:
    for i in range(200000):
        sys.stdout.write(line)
    sys.stdout.flush()
except BrokenPipeError:
    pass
' &
echo "descendant $!"
while [ ! -e "$0.go" ]; do sleep 0.05; done
exit 0
)SH");
  Harness h = harness({"--reader-grace-ms", "500"});
  const pid_t agent_pid = h.ok("provider_start", start_request_with())["pid"].get<pid_t>();
  const int line = h.wait_event([](const Json& e) { return number_after(e, "descendant ") > 0; });
  ASSERT_GE(line, 0);
  forget_later(number_after(h.events()[line], "descendant "));
  // From here on nothing the harness sends is taken, as from a page that stopped acknowledging; the
  // reports fill the backlog and the reader waits for room. Then the agent ends.
  h.pause_reading();
  std::this_thread::sleep_for(1s);
  write_file(exe.path() / "kestrune.go", "");
  ASSERT_TRUE(wait_reaped(agent_pid));
  // The exit waiter removes the run's record once its readers have let go of it.
  EXPECT_TRUE(wait_file_gone(data.path() / "provider-agent-run.json"));
  h.resume_reading();
  const int exited = h.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_EQ(h.events()[exited]["exitCode"], 0);
  EXPECT_EQ(h.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
}

// ---- one control file, one live agent ----

TEST_F(SupervisionEdgeTest, ANewStartIsRefusedWhileAnEarlierCopysAgentUsesTheSameControlFile) {
  agent(R"SH(trap '' PIPE
echo "started $$"
while [ ! -s "$3" ]; do sleep 0.05; done
exit 0
)SH");
  pid_t leftover = 0;
  {
    Harness first = harness();
    leftover = first.ok("provider_start", start_request_with())["pid"].get<pid_t>();
    ASSERT_GE(first.wait_event([](const Json& e) { return number_after(e, "started ") > 0; }), 0);
    first.kill_abruptly();
  }
  forget_later(leftover);
  Harness second = harness();
  EXPECT_EQ(second.err("provider_start", start_request_with()),
            "another provider agent (PID " + std::to_string(leftover) +
                ") started earlier is still running with the same control file; stop it first");
  EXPECT_EQ(second.ok("provider_process_snapshot", std::nullopt)["status"], "idle");

  // Another control file is no conflict; stopping one agent leaves the other running.
  const Json started = second.ok("provider_start", start_request_with("other.json"));
  ASSERT_EQ(started["status"], "running");
  second.ok("provider_stop", Json{{"request", Json{{"controlPath", "other.json"}, {"reason", "gui_stop"}}}});
  ASSERT_GE(second.wait_type("exited"), 0);
  EXPECT_EQ(::kill(leftover, 0), 0);

  // Once the leftover is stopped, its control file is free again.
  EXPECT_EQ(second.ok("provider_stop_leftover_agent", Json{{"request", {{"reason", "gui_stop"}}}})["pid"],
            leftover);
  for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
       second.ok("provider_leftover_agent", std::nullopt) != nullptr &&
       std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(20ms);
  const std::size_t from = second.events().size();
  EXPECT_EQ(second.ok("provider_start", start_request_with())["status"], "running");
  write_file(data.path() / "c.json", R"({"command":"stop","reason":"gui_stop"})");
  ASSERT_GE(second.wait_type("exited", from), 0);
}

// ---- one-shot runs ----

TEST_F(SupervisionEdgeTest, AOneShotRunAnswersWhenItsAgentEndsNotWhenItsPipesClose) {
  agent(R"SH(sleep 300 &
echo "sleeper $!"
echo done >&2
exit 4
)SH");
  Harness h = harness();
  const Json result = h.ok("provider_run_command", one_shot_request());
  EXPECT_EQ(result["exitCode"], 4);
  const std::string out = result["stdout"];
  ASSERT_TRUE(out.starts_with("sleeper ")) << out;
  forget_later(std::stoi(out.substr(8)));
  EXPECT_EQ(result["stderr"], "done\n");
  EXPECT_FALSE(result.contains("deadlinePassed"));
}

TEST_F(SupervisionEdgeTest, OneShotOutputIsKeptWithinItsLimitWithANoteOfWhatWasLeftOut) {
  struct Case {
    std::string script;
    std::string limit;
    std::string stdout_text;
  };
  const std::vector<Case> cases = {
      {"printf 0123456789abcdef", "10", "0123456789\n[output truncated: 6 more bytes left out]"},
      {"printf 0123456789", "10", "0123456789"},
      // A character cut at the limit counts as left out, never as a replacement character.
      {"printf 'aaaa\\303\\251\\303\\251\\303\\251'", "7",
       "aaaaé\n[output truncated: 4 more bytes left out]"},
      {"printf 'line\\n'; head -c 3000000 /dev/zero", "5",
       "line\n[output truncated: 3000000 more bytes left out]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    agent(c.script + "\n");
    Harness h = harness({"--one-shot-max-bytes", c.limit});
    const Json result = h.ok("provider_run_command", one_shot_request());
    EXPECT_EQ(result["stdout"], c.stdout_text);
    EXPECT_EQ(result["exitCode"], 0);
  }
}

TEST_F(SupervisionEdgeTest, AOneShotAgentThatNeverEndsIsStoppedWithItsGroupAtTheDeadline) {
  agent(R"SH(trap '' TERM
sleep 300 &
echo "child $!"
echo waiting >&2
while :; do sleep 0.05; done
)SH");
  Harness h = harness({"--one-shot-deadline-ms", "1000"});
  const Json result = h.ok("provider_run_command", one_shot_request());
  EXPECT_EQ(result["exitCode"], nullptr);
  EXPECT_EQ(result["deadlinePassed"], true);
  EXPECT_EQ(result["stderr"], "waiting\n[the agent did not end within 1 s and was stopped]");
  const std::string out = result["stdout"];
  ASSERT_TRUE(out.starts_with("child ")) << out;
  const pid_t child = std::stoi(out.substr(6));
  forget_later(child);
  // The agent ignored SIGTERM and was killed; its child went with its group.
  EXPECT_TRUE(wait_not_running(child));
  // The harness answers after it.
  EXPECT_EQ(h.ok("provider_process_snapshot", std::nullopt)["status"], "idle");
}

}  // namespace
}  // namespace orvane
