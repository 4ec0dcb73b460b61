// The supervisor end to end: the real command registry in provider-harness, with real agent processes
// (the simulator, or small shell scripts standing in for the agent).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "harness_client.h"
#include "orvane/build_settings.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::read_file;
using testing::start_request;
using testing::stop_request;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Lines starting with this prefix carry the agent's runtime-state reports; a valid one on stdout
// becomes a runtimeState event and is not logged, which the stdout check near the end of the first
// simulator test relies on.
const std::string kPrefix = "@brellis/provider-state ";

// Builds a simulator start request with relative state and control paths, which the supervisor
// resolves under the data directory. Fast mode is always on.
Json sim_start(Json env = Json::object()) {
  env["KESTRUNE_SIM_FAST"] = "1";
  // A caller's own task count is kept and only a missing one defaults to "0", so the tasks test's
  // "1" survives.
  env["KESTRUNE_SIM_TASKS"] = env.value("KESTRUNE_SIM_TASKS", "0");
  return start_request({"start", "--state-path", "provider-agent-state.json", "--supervisor-control-path",
                        "provider-agent-control.json"},
                       env);
}

bool is_runtime(const Json& e, const std::string& status) {
  return e["type"] == "runtimeState" && e["snapshot"]["status"] == status;
}

bool is_log_containing(const Json& e, const std::string& text) {
  return e["type"] == "log" && e["line"].get<std::string>().find(text) != std::string::npos;
}

// The simulated agent, named in ORVANE_DEV_AGENT as development runs do.
class SimulatorTest : public ::testing::Test {
 protected:
  TempDir data;
  // Only a data directory is given, so the agent comes from the simulator environment rather than
  // from an executable directory.
  Harness harness{{"--data-dir", data.path().string()}, {testing::simulator_env()}};
};

TEST_F(SimulatorTest, RunsFromStartToStopWithEventsInOrder) {
  // The agent waits before acting on the request, so the stop's answer is taken while it is still ready.
  Json started = harness.ok("provider_start", sim_start({{"KESTRUNE_SIM_STOP_MS", "1000"}}));
  ASSERT_EQ(started["status"], "running");
  const int pid = started["pid"];
  // Comparing the exact text also checks the key order and that the start answer has no runtime
  // field before any report has arrived.
  EXPECT_EQ(to_json_text(started), R"({"status":"running","pid":)" + std::to_string(pid) +
                                       R"(,"lastExitCode":null,"stopReason":null})");

  // Waiting for the ready log makes sure the process is live, so the second start must hit the
  // already-active refusal. A negative index means the event never came.
  ASSERT_GE(harness.wait_event([](const Json& e) { return is_log_containing(e, "agent.start.ready"); }), 0);
  EXPECT_EQ(harness.err("provider_start", sim_start()), "provider process is already active");
  Json running = harness.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["runtime"]["status"], "ready");
  EXPECT_EQ(running["runtime"]["acceptingRequests"], true);
  EXPECT_TRUE(running["runtime"].contains("nodeId"));
  // The state file argument was made absolute under the data directory.
  EXPECT_TRUE(fs::exists(data / "provider-agent-state.json"));

  // The stop answers at once with "stopping" while the agent still runs its delay, so the runtime
  // report is still the last one seen, "ready".
  Json stopping = harness.ok("provider_stop", stop_request("provider-agent-control.json", "gui_stop"));
  EXPECT_EQ(stopping["status"], "stopping");
  EXPECT_EQ(stopping["pid"], pid);
  EXPECT_EQ(stopping["stopReason"], "gui_stop");
  EXPECT_EQ(stopping["runtime"]["status"], "ready");

  int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  // The control file holds exactly the stop command and its reason, with no extra whitespace.
  EXPECT_EQ(read_file(data / "provider-agent-control.json"), R"({"command":"stop","reason":"gui_stop"})");
  std::set<std::string> names;
  for (auto& entry : fs::directory_iterator(data.path())) names.insert(entry.path().filename().string());
  // The run's record is gone with the run; the log folder holds the one log file.
  EXPECT_EQ(names,
            (std::set<std::string>{"logs", "provider-agent-control.json", "provider-agent-state.json"}));
  std::set<std::string> logs;
  for (auto& entry : fs::directory_iterator(data / "logs")) logs.insert(entry.path().filename().string());
  EXPECT_EQ(logs, (std::set<std::string>{"agent.log"}));

  auto events = harness.events();
  ASSERT_EQ(events.front(), Json::parse(R"({"type":"started","pid":)" + std::to_string(pid) + "}"));
  EXPECT_EQ(events.back(), Json::parse(R"({"type":"exited","exitCode":0})"));
  // "exited" must be the very last event; nothing is delivered after it.
  EXPECT_EQ(static_cast<std::size_t>(exited), events.size() - 1);
  std::vector<std::string> states;
  for (const auto& e : events) {
    if (e["type"] == "runtimeState") {
      EXPECT_EQ(e["pid"], pid);
      // Each runtimeState event keeps "type" as its first key, so the event's field order is part
      // of what the page receives.
      EXPECT_EQ(e.begin().key(), "type");
      states.push_back(e["snapshot"]["status"]);
    }
  }
  // All six reports arrive in this order, from booting to stopped, each tagged with the run's pid.
  EXPECT_EQ(states, (std::vector<std::string>{"booting", "connecting", "registering", "ready", "stopping",
                                              "stopped"}));
  // The agent's own banner says what it is.
  auto err_lines = harness.log_lines("stderr");
  ASSERT_FALSE(err_lines.empty());
  EXPECT_NE(err_lines.front().find("SIMULATOR"), std::string::npos);
  // rfind(prefix, 0) is a starts-with test: no stdout log line may begin with the report prefix,
  // because report lines are consumed rather than logged.
  for (const auto& line : harness.log_lines("stdout")) EXPECT_NE(line.rfind(kPrefix, 0), 0u) << line;

  Json after = harness.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(after["status"], "stopped");
  // After the exit the pid is cleared, while the exit code and stop reason stay for the snapshot.
  EXPECT_EQ(after["pid"], nullptr);
  EXPECT_EQ(after["lastExitCode"], 0);
  EXPECT_EQ(after["stopReason"], "gui_stop");
  EXPECT_EQ(after["runtime"]["status"], "stopped");

  // A new run is allowed and starts without the previous report.
  Json again = harness.ok("provider_start", sim_start());
  EXPECT_EQ(again["status"], "running");
  // The new run's start answer carries no runtime field, so the earlier run's report was dropped
  // at start.
  EXPECT_FALSE(again.contains("runtime"));
  std::size_t from = harness.events().size();
  // Searching from just after the first run's "exited" keeps the earlier "ready" report from
  // matching.
  ASSERT_GE(harness.wait_event([](const Json& e) { return is_runtime(e, "ready"); }, exited + 1), 0);
  harness.ok("provider_stop",
             stop_request((data / "provider-agent-control.json").string(), "gui_model_switch"));
  // Searching from the count taken after the second start skips the first run's "exited".
  ASSERT_GE(harness.wait_type("exited", from), 0);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["stopReason"], "gui_model_switch");
}

TEST_F(SimulatorTest, SimulatedTasksUseTheLinesThePageRecognises) {
  Json env = Json::object();
  env["KESTRUNE_SIM_TASKS"] = "1";
  harness.ok("provider_start", sim_start(env));
  int accepted = harness.wait_event([](const Json& e) { return is_log_containing(e, "task.accepted"); });
  ASSERT_GE(accepted, 0);
  // The accepted-task line carries one active task.
  EXPECT_NE(harness.events()[accepted]["line"].get<std::string>().find(R"("activeCount":1)"),
            std::string::npos);
  int settled =
      harness.wait_event([](const Json& e) { return is_log_containing(e, "task.settled"); }, accepted);
  ASSERT_GE(settled, 0);
  EXPECT_NE(harness.events()[settled]["line"].get<std::string>().find(R"("remainingActive":0)"),
            std::string::npos);
  harness.ok("provider_stop", stop_request("provider-agent-control.json", "gui_stop"));
  ASSERT_GE(harness.wait_type("exited"), 0);
  // The simulator's completion log is only looked for after "exited", and it must be among the
  // events by then.
  EXPECT_GE(harness.wait_event([](const Json& e) { return is_log_containing(e, "agent.stop.completed"); }),
            0);
}

TEST_F(SimulatorTest, EndsAreRecordedByExitStatusAndSignal) {
  struct Case {
    const char* var;
    const char* value;
    const char* status;
    Json exit_code;
  };
  // Exit status 0 counts as "stopped" and any other status as "crashed" with that code. A signal
  // death is "crashed" with a null exit code, for 9 and for 11 alike.
  const Case cases[] = {
      {"KESTRUNE_SIM_EXIT_CODE", "0", "stopped", 0},
      {"KESTRUNE_SIM_EXIT_CODE", "3", "crashed", 3},
      {"KESTRUNE_SIM_CRASH_SIGNAL", "9", "crashed", nullptr},
      {"KESTRUNE_SIM_CRASH_SIGNAL", "11", "crashed", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.value);
    // Each case searches from the event count before its own start, so an earlier case's "exited"
    // is not matched.
    std::size_t from = harness.events().size();
    Json env = Json::object();
    env[c.var] = c.value;
    harness.ok("provider_start", sim_start(env));
    int exited = harness.wait_type("exited", from);
    ASSERT_GE(exited, 0);
    EXPECT_EQ(harness.events()[exited]["exitCode"], c.exit_code);
    Json snapshot = harness.ok("provider_process_snapshot", std::nullopt);
    EXPECT_EQ(snapshot["status"], c.status);
    EXPECT_EQ(snapshot["pid"], nullptr);
    EXPECT_EQ(snapshot["lastExitCode"], c.exit_code);
    // The runtime report stays at the last one the agent sent, "ready", because no stop was
    // requested and the simulator reported nothing further.
    EXPECT_EQ(snapshot["runtime"]["status"], "ready");
  }
}

TEST_F(SimulatorTest, InvalidUtf8IsReplacedAndReadingGoesOn) {
  Json env = Json::object();
  env["KESTRUNE_SIM_INVALID_UTF8"] = "1";
  env["KESTRUNE_SIM_EXIT_CODE"] = "0";
  harness.ok("provider_start", sim_start(env));
  int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  // Exit status 0: the agent was not killed by a broken pipe.
  EXPECT_EQ(harness.events()[exited]["exitCode"], 0);
  auto out = harness.log_lines("stdout");
  auto bad =
      std::find_if(out.begin(), out.end(), [](auto& l) { return l.find("raw=") != std::string::npos; });
  ASSERT_NE(bad, out.end());
  // Each of the three invalid bytes is replaced by one U+FFFD, and the text after them on the same
  // line is kept.
  EXPECT_EQ(bad->substr(bad->find("raw=")), "raw=\uFFFD\uFFFD\uFFFD(end)");
  // The lines after the bad one must still arrive, which shows reading went on past the invalid
  // bytes.
  std::vector<std::string> after(bad + 1, out.end());
  ASSERT_GE(after.size(), 2u);
  EXPECT_NE(after[0].find("sim.after_invalid"), std::string::npos);
  EXPECT_NE(after[1].find(R"("seq":3)"), std::string::npos);
  auto err = harness.log_lines("stderr");
  // The stderr stream is read on in the same way.
  EXPECT_NE(
      std::find_if(err.begin(), err.end(), [](auto& l) { return l.find("seq=2") != std::string::npos; }),
      err.end());
}

TEST_F(SimulatorTest, DescendantHoldingThePipesDelaysExited) {
  Json env = Json::object();
  env["KESTRUNE_SIM_EXIT_CODE"] = "0";
  // The simulator leaves a descendant holding the output pipes for 700 ms after the agent itself
  // ends.
  env["KESTRUNE_SIM_DESCENDANT_MS"] = "700";
  harness.ok("provider_start", sim_start(env));
  int released =
      harness.wait_event([](const Json& e) { return is_log_containing(e, "sim.descendant.released"); });
  int exited = harness.wait_type("exited");
  ASSERT_GE(released, 0);
  ASSERT_GE(exited, 0);
  // The descendant's last line has a lower index than "exited", so "exited" is only sent once the
  // pipes close, not merely when the child exits.
  EXPECT_LT(released, exited);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
}

TEST_F(SimulatorTest, HiddenLogIsHeldBackAndReplayedWithANotice) {
  struct Case {
    int lines;
    int omitted;
  };
  // With 600 lines only the last 500 are replayed, after one notice for the 100 dropped. With 3
  // lines all are replayed and there is no notice.
  for (const Case c : {Case{600, 100}, Case{3, 0}}) {
    SCOPED_TRACE(c.lines);
    // Hiding the log stream answers null.
    EXPECT_EQ(harness.ok("provider_set_log_stream_visible", Json{{"visible", false}}), nullptr);
    std::size_t from = harness.events().size();
    Json env = Json::object();
    env["KESTRUNE_SIM_FLOOD_LINES"] = std::to_string(c.lines);
    env["KESTRUNE_SIM_FLOOD_BYTES"] = "40";
    harness.ok("provider_start", sim_start(env));
    int exited = harness.wait_type("exited", from);
    ASSERT_GE(exited, 0);
    auto events = harness.events();
    // While the stream is hidden, no log event is delivered for this run, not even up to "exited".
    for (std::size_t i = from; i < events.size(); ++i) EXPECT_NE(events[i]["type"], "log");

    EXPECT_EQ(harness.ok("provider_set_log_stream_visible", Json{{"visible", true}}), nullptr);
    const int kept = c.lines - c.omitted;
    // For example, 600 lines give the events so far plus 500 kept lines plus 1 notice. The 3-line
    // case gives 3 more and no notice.
    const std::size_t expected = events.size() + kept + (c.omitted > 0 ? 1 : 0);
    ASSERT_TRUE(harness.wait_count(expected));
    events = harness.events();
    ASSERT_EQ(events.size(), expected);
    // The replay comes after "exited", because it only starts when the stream is shown again.
    std::size_t i = exited + 1;
    if (c.omitted > 0) {
      EXPECT_EQ(
          events[i],
          Json::parse(
              R"({"type":"log","stream":"system","line":"窗口隐藏期间省略了 100 条较早日志，仅恢复最近 500 条。"})"));
      ++i;
    }
    // The oldest lines are the ones dropped, so the kept lines run from seq 100 to 599 in order.
    for (int seq = c.omitted; seq < c.lines; ++seq, ++i) {
      char head[64];
      // Sequence numbers are zero-padded to nine digits; for example, seq 100 gives "sim.flood
      // seq=000000100 ".
      std::snprintf(head, sizeof head, "sim.flood seq=%09d ", seq);
      EXPECT_EQ(events[i]["stream"], "stdout");
      EXPECT_EQ(events[i]["line"].get<std::string>().rfind(head, 0), 0u) << events[i]["line"];
    }
  }
}

// The simulated agent floods and exits while the page takes nothing: the run's last line still reaches the
// page before "exited", after a notice of the lines left out. The pipe to the test holds a few thousand
// events, so the page may catch up once while the flood goes on: then a second gap has its own notice (one
// notice per gap is the event queue's own test).
TEST_F(SimulatorTest, AFloodBehindASlowPageEndsWithItsLastLineBeforeExited) {
  // The line count is large enough to fill the event pipe to the test while reading is paused.
  constexpr long kLines = 200000;
  Json env = Json::object();
  env["KESTRUNE_SIM_FLOOD_LINES"] = std::to_string(kLines);
  env["KESTRUNE_SIM_FLOOD_BYTES"] = "40";
  const std::size_t from = harness.events().size();
  const int pid = harness.ok("provider_start", sim_start(env))["pid"];
  // With reading paused, the harness stops taking events, so the supervisor's queue must hold back
  // or drop lines while the flood runs.
  harness.pause_reading();
  const auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
  // Signal 0 only probes whether the pid still exists. The loop waits for the agent to end,
  // bounded by the harness wait limit.
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  harness.resume_reading();
  const int exited = harness.wait_type("exited", from);
  ASSERT_GE(exited, 0);

  const auto events = harness.events();
  long delivered = 0, skipped = 0, next = 0;
  int notices = 0;
  // Walks backwards from just before "exited" down to this run's "started", counting delivered
  // lines and the counts named in notices.
  for (int i = exited - 1; i >= 0 && events[i]["type"] != "started"; --i) {
    if (events[i]["type"] != "log") continue;
    const std::string line = events[i]["line"];
    if (events[i]["stream"] == "system") {
      // Every system line in this run is a gap notice with this fixed opening, followed by the
      // number of lines left out.
      ASSERT_TRUE(line.starts_with("输出过快期间省略了 ")) << line;
      skipped += std::stol(line.substr(std::string("输出过快期间省略了 ").size()));
      ++notices;
      continue;
    }
    ++delivered;
    // Walking back from the end: the last line first, each earlier one lower.
    const long seq = std::stol(line.substr(std::string("sim.flood seq=").size()));
    // The first line met from the end must be the last one produced, 199999, and every earlier one
    // must be strictly lower.
    EXPECT_TRUE(next == 0 ? seq == kLines - 1 : seq < next) << line;
    next = seq;
  }
  // The event right before "exited" is the final flood line, so the last line is never dropped.
  EXPECT_EQ(events[exited - 1]["line"].get<std::string>().rfind("sim.flood seq=000199999 ", 0), 0u);
  EXPECT_GE(notices, 1);
  // Every line is either delivered or counted in a notice; none is lost silently.
  EXPECT_EQ(delivered + skipped, kLines) << delivered << " delivered, " << skipped << " skipped";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Small shell scripts standing in for the agent.
class ScriptAgentTest : public ::testing::Test {
 protected:
  // The script is written as an executable named "kestrune" in the executable directory, where the
  // supervisor finds it.
  void agent(const std::string& body) { write_file(exe / "kestrune", "#!/bin/sh\n" + body, true); }

  TempDir data, exe, work;
  Harness harness{{"--data-dir", data.path().string(), "--exe-dir", exe.path().string()}};
};

TEST_F(ScriptAgentTest, LinesAreSplitCleanedAndClassified) {
  // The script covers a CRLF ending, a lone CR inside a line, an empty line, three report lines (a
  // valid one on stdout, one with a mis-cased status, a valid one on stderr), a base64 image, an
  // overlong line and a last line without a newline.
  agent(R"SH(printf 'crlf line\r\n'
printf 'cr\rinside\n'
printf '\n'
echo '@brellis/provider-state {"status":"ready","acceptingRequests":true,"nodeId":"script"}'
echo '@brellis/provider-state {"status":"Ready","acceptingRequests":true}'
echo '@brellis/provider-state {"status":"ready","acceptingRequests":true}' >&2
printf 'img data:image/png;base64,%s done\n' "$(head -c 1000 /dev/zero | tr '\0' 'A')"
head -c 20000 /dev/zero | tr '\0' 'b'; echo
printf 'no newline at end'
)SH");
  harness.ok("provider_start", start_request({"start"}));
  int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_EQ(harness.events()[exited]["exitCode"], 0);
  // CRLF loses its CR, an inner CR is kept, and the empty line is kept. The valid stdout report is
  // consumed. The image data is replaced by its length, and the 20000-byte line keeps 16384 bytes
  // with 20000 − 16384 = 3616 reported as cut. The final unterminated line is still delivered.
  EXPECT_EQ(harness.log_lines("stdout"),
            (std::vector<std::string>{
                "crlf line", "cr\rinside", "", kPrefix + R"({"status":"Ready","acceptingRequests":true})",
                "img data:image/png;base64,[REDACTED_IMAGE_BASE64:1000 chars] done",
                std::string(16384, 'b') + "...[TRUNCATED:3616 bytes]", "no newline at end"}));
  // A report on stderr is only logged, never taken as state.
  EXPECT_EQ(harness.log_lines("stderr"),
            (std::vector<std::string>{kPrefix + R"({"status":"ready","acceptingRequests":true})"}));
  int reports = 0;
  for (const auto& e : harness.events()) {
    if (e["type"] != "runtimeState") continue;
    ++reports;
    EXPECT_EQ(to_json_text(e["snapshot"]),
              R"({"status":"ready","acceptingRequests":true,"nodeId":"script"})");
  }
  // Only the valid stdout report becomes a runtimeState event; the mis-cased status is rejected
  // and stays a log line.
  EXPECT_EQ(reports, 1);
  Json after = harness.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(after["status"], "stopped");
  // The last report's nodeId is kept in the snapshot after the exit.
  EXPECT_EQ(after["runtime"]["nodeId"], "script");
}

TEST_F(ScriptAgentTest, StopThenExitStatusOneIsStillAStop) {
  // The agent lingers after the request, so the stop's answer is taken while it still runs.
  agent(R"SH(while [ ! -s "$2" ]; do sleep 0.02; done
echo "saw $(cat "$2")"
sleep 1
exit 1
)SH");
  Json started = harness.ok("provider_start", start_request({"--supervisor-control-path", "ctl/c.json"},
                                                            Json::object(), "ctl/c.json"));
  ASSERT_EQ(started["status"], "running");
  // The control file's missing parent directory was created under the data directory at start.
  EXPECT_TRUE(fs::is_directory(data / "ctl"));
  Json stopping = harness.ok("provider_stop", stop_request("ctl/c.json", "gui_stop"));
  EXPECT_EQ(stopping["status"], "stopping");
  int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_EQ(harness.events()[exited]["exitCode"], 1);
  EXPECT_EQ(harness.log_lines("stdout"),
            std::vector<std::string>{R"(saw {"command":"stop","reason":"gui_stop"})"});
  Json after = harness.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(after["status"], "stopped");
  EXPECT_EQ(after["lastExitCode"], 1);
  // This run's snapshot checks a null stop reason and no runtime field, since the script never
  // sent a report.
  EXPECT_EQ(after["stopReason"], nullptr);
  EXPECT_FALSE(after.contains("runtime"));
}

TEST_F(ScriptAgentTest, StopWithoutAnAgentWritesTheFileAndKeepsTheStatus) {
  agent("exit 0\n");
  // Stopping with nothing running still writes the control file and records the reason, but the
  // status stays "idle".
  Json answer = harness.ok("provider_stop", stop_request("provider-agent-control.json", "gui_stop"));
  EXPECT_EQ(to_json_text(answer),
            R"({"status":"idle","pid":null,"lastExitCode":null,"stopReason":"gui_stop"})");
  EXPECT_EQ(read_file(data / "provider-agent-control.json"), R"({"command":"stop","reason":"gui_stop"})");
  EXPECT_EQ(harness.ok("provider_start", start_request({"start"}))["status"], "running");
  ASSERT_GE(harness.wait_type("exited"), 0);
  // After the run ended, a late stop leaves "stopped" as it is, and the next start is not refused.
  harness.ok("provider_stop", stop_request("provider-agent-control.json", "gui_stop"));
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
  EXPECT_EQ(harness.ok("provider_start", start_request({"start"}))["status"], "running");
  // Searching from the last event present at that point skips the earlier run's "exited".
  ASSERT_GE(harness.wait_type("exited", harness.events().size() - 1), 0);
}

TEST_F(ScriptAgentTest, StopFailuresAnswerTheSystemError) {
  // "blocker" is a plain file, so the control file cannot be created under it. The system error is
  // answered in "(os error N)" form.
  write_file(data / "blocker", "");
  EXPECT_EQ(harness.err("provider_stop", stop_request("blocker/c.json", "gui_stop")),
            "Not a directory (os error 20)");
}

TEST_F(ScriptAgentTest, StartHonoursWorkingDirectoryAndEnvironment) {
  agent(R"SH(pwd
echo "V=$PROVIDER_AGENT_DESKTOP_VERSION"
echo "PATH=$PATH"
)SH");
  Json request =
      start_request({"start"}, Json{{"PROVIDER_AGENT_DESKTOP_VERSION", "0.6.2"}, {"PATH", "/custom/bin"}});
  request["request"]["cwd"] = work.path().string();
  harness.ok("provider_start", request);
  ASSERT_GE(harness.wait_type("exited"), 0);
  auto lines = harness.log_lines("stdout");
  ASSERT_EQ(lines.size(), 3u);
  // The working directory is compared with symlinks resolved through fs::canonical.
  EXPECT_EQ(lines[0], fs::canonical(work.path()).string());
  EXPECT_EQ(lines[1], "V=0.6.2");
  // The caller's PATH comes first, and more directories are appended after it.
  EXPECT_EQ(lines[2].rfind("PATH=/custom/bin:", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("/Applications/Ollama.app/Contents/Resources"), std::string::npos);
}

TEST_F(ScriptAgentTest, SpawnFailuresLeaveTheStateAlone) {
  agent("exit 0\n");
  Json request = start_request({"start"});
  request["request"]["cwd"] = (work / "missing").string();
  EXPECT_EQ(harness.err("provider_start", request), "No such file or directory (os error 2)");
  // Dropping the execute bit makes the spawn fail with a permission error.
  fs::permissions(exe / "kestrune", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(harness.err("provider_start", start_request({"start"})), "Permission denied (os error 13)");
  EXPECT_EQ(harness.err("provider_start", start_request({"start", "--state-path"})),
            "missing value for provider file path flag: --state-path");
  // None of the three failures moves the state from "idle" or emits any event.
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "idle");
  EXPECT_TRUE(harness.events().empty());
}

TEST_F(ScriptAgentTest, OneShotRunsCaptureEverything) {
  agent("exit 2\n");
  // A one-shot run with no arguments and an empty environment captures exit code 2 and empty
  // output.
  Json request = Json{{"request", Json{{"args", Json::array()}, {"env", Json::object()}}}};
  EXPECT_EQ(to_json_text(harness.ok("provider_run_command", request)),
            R"({"exitCode":2,"stdout":"","stderr":""})");

  agent(R"SH(echo "args: $*"
pwd
cat
echo "V=$PROVIDER_AGENT_DESKTOP_VERSION"
printf 'bad \377 byte\n' >&2
)SH");
  request = Json{{"request", Json{{"args", {"status", "--state-path", "s/state.json"}},
                                  {"env", {{"PROVIDER_AGENT_DESKTOP_VERSION", "0.6.2"}}},
                                  {"cwd", work.path().string()}}}};
  Json result = harness.ok("provider_run_command", request);
  EXPECT_EQ(result["exitCode"], 0);
  // Standard input is empty, so cat ends at once.
  EXPECT_EQ(result["stdout"], "args: status --state-path " + (data / "s/state.json").string() + "\n" +
                                  fs::canonical(work.path()).string() + "\nV=0.6.2\n");
  // An invalid byte on stderr is replaced with U+FFFD in the captured text.
  EXPECT_EQ(result["stderr"], "bad \uFFFD byte\n");
  EXPECT_TRUE(fs::is_directory(data / "s"));

  agent("kill -9 $$\n");
  // A run ended by a signal answers a null exit code.
  EXPECT_EQ(harness.ok("provider_run_command", request)["exitCode"], nullptr);
  // One-shot runs never produce events.
  EXPECT_TRUE(harness.events().empty());
}

TEST_F(ScriptAgentTest, NoDescriptorLeaksIntoTheAgent) {
  // A supervised agent keeps its pipes open in the harness meanwhile.
  agent(R"SH(if [ "$1" = start ]; then while [ ! -s "$3" ]; do sleep 0.02; done; exit 0; fi
exec ls -l /proc/self/fd
)SH");
  harness.ok("provider_start",
             start_request({"start", "--supervisor-control-path", "c.json"}, Json::object(), "c.json"));
  Json request = Json{{"request", Json{{"args", {"list"}}, {"env", Json::object()}}}};
  std::string listing = harness.ok("provider_run_command", request)["stdout"];
  std::istringstream lines(listing);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The descriptor number is the word just before " -> " in the ls -l line.
    std::string fd = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    std::string target = line.substr(arrow + 4);
    ++seen;
    // Standard input is /dev/null and stdout and stderr are pipes. Any other descriptor must point
    // into /proc, as the listing's own directory handle does, or it is counted as leaked.
    if (fd == "0")
      EXPECT_EQ(target, "/dev/null");
    else if (fd == "1" || fd == "2")
      EXPECT_EQ(target.rfind("pipe:", 0), 0u);
    // Anything else is ls's own directory handle.
    else
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << "leaked fd " << line;
  }
  EXPECT_GE(seen, 3);
  // Stopping releases the waiting supervised script so the test ends with no process left.
  harness.ok("provider_stop", stop_request("c.json", "gui_stop"));
  ASSERT_GE(harness.wait_type("exited"), 0);
}

TEST(MissingAgentTest, SearchOrderAndTheMissingAgentError) {
  TempDir data, exe, res;
  const std::string relative(build_settings::kBundledAgentRelativePath);
  Harness harness({"--data-dir", data.path().string(), "--exe-dir", exe.path().string(), "--resource-dir",
                   res.path().string(), "--dev-dir", (res / "nowhere").string()});
  Json run = Json{{"request", Json{{"args", Json::array()}, {"env", Json::object()}}}};
  // With no agent anywhere, start and one-shot runs both fail with the same error, which names the
  // bundled relative path, and the state stays "idle".
  EXPECT_EQ(harness.err("provider_start", start_request({"start"})),
            "missing bundled provider binary: " + relative);
  EXPECT_EQ(harness.err("provider_run_command", run), "missing bundled provider binary: " + relative);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "idle");

  write_file(res / relative, "#!/bin/sh\necho resource\n", true);
  // A copy under the resource directory at the bundled path is found.
  EXPECT_EQ(harness.ok("provider_run_command", run)["stdout"], "resource\n");
  write_file(exe / "kestrune", "#!/bin/sh\necho beside\n", true);
  // Once a copy also exists beside the executables, it takes precedence over the resource copy.
  EXPECT_EQ(harness.ok("provider_run_command", run)["stdout"], "beside\n");
  EXPECT_TRUE(harness.events().empty());
}

TEST(MissingAgentTest, DevelopmentAgentComesFirstAndAMissingOneIsSkipped) {
  TempDir data, exe, dev;
  write_file(exe / "kestrune", "#!/bin/sh\necho beside\n", true);
  write_file(dev / "named-agent", "#!/bin/sh\necho named\n", true);
  Json run = Json{{"request", Json{{"args", Json::array()}, {"env", Json::object()}}}};
  const std::vector<std::string> flags = {"--data-dir", data.path().string(), "--exe-dir",
                                          exe.path().string()};
  {
    Harness harness(flags, {"ORVANE_DEV_AGENT=" + (dev / "named-agent").string()});
    // An agent named in ORVANE_DEV_AGENT is chosen ahead of the one beside the executables.
    EXPECT_EQ(harness.ok("provider_run_command", run)["stdout"], "named\n");
  }
  {
    Harness harness(flags, {"ORVANE_DEV_AGENT=" + (dev / "no-such-agent").string()});
    // A named development agent that does not exist is skipped, and the search falls back to the
    // copy beside the executables.
    EXPECT_EQ(harness.ok("provider_run_command", run)["stdout"], "beside\n");
  }
}

TEST(SimulatorOneShotTest, SaysItIsASimulator) {
  TempDir data;
  Harness harness({"--data-dir", data.path().string()}, {testing::simulator_env()});
  for (const char* arg : {"--version", "--help"}) {
    Json run = Json{{"request", Json{{"args", {arg}}, {"env", Json::object()}}}};
    Json result = harness.ok("provider_run_command", run);
    EXPECT_EQ(result["exitCode"], 0);
    std::string out = result["stdout"];
    // Either spelling, "simulator" or "SIMULATOR", satisfies the check for both --version and
    // --help.
    EXPECT_TRUE(out.find("simulator") != std::string::npos || out.find("SIMULATOR") != std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace orvane
