// Faults on the agent's output path, end to end: real agent processes (small shell scripts) behind the real
// command registry in provider-harness, and threads that throw inside the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_log.h"
#include "agent/agent_supervisor.h"
#include "agent/control_file.h"
#include "agent/log_events.h"
#include "agent/run_record.h"
#include "core/answer.h"
#include "core/app_services.h"
#include "core/event_queue.h"
#include "core/fault_point.h"
#include "core/lanes.h"
#include "data_dir_paths.h"
#include "harness_client.h"
#include "platform/platform.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::stop_request;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Peak memory the harness may reach in these cases, whatever the agent prints. Well above what a bounded
// run needs (tens of MiB), far below what holding the output would take.
constexpr std::size_t kPeakLimitKib = std::size_t{testing::kSanitizedBuild ? 1024 : 96} * 1024;

Json run_request(const Json& env = Json::object(), const std::string& control = "c.json") {
  return Json{{"request", Json{{"args", {"start", "--supervisor-control-path", control}},
                               {"env", env},
                               {"controlPath", control}}}};
}

// Waits until `path` exists: the agent's own word that it has written everything.
bool wait_for_file(const fs::path& path) {
  const auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit * 5;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class AgentOutputFaultTest : public ::testing::Test {
 protected:
  void agent(const std::string& body) { write_file(exe / "kestrune", "#!/bin/sh\n" + body, true); }

  TempDir data, exe, work;
  Harness harness{{"--data-dir", data.path().string(), "--exe-dir", exe.path().string()}};
};

TEST_F(AgentOutputFaultTest, AGibibyteLineWithoutALineFeedArrivesOnceTruncatedInFlatMemory) {
  agent(R"SH(echo before
head -c 1073741824 /dev/zero | tr '\0' 'a'
printf '\nafter\n'
printf 'data:image/png;base64,' >&2
head -c 67108864 /dev/zero | tr '\0' 'Q' >&2
printf ' tail\n' >&2
)SH");
  harness.ok("provider_start", run_request());
  ASSERT_GE(harness.wait_type("exited"), 0);
  EXPECT_EQ(harness.log_lines("stdout"),
            (std::vector<std::string>{"before", std::string(16384, 'a') + "...[TRUNCATED:1073725440 bytes]",
                                      "after"}));
  // The image is redacted as it streams past, so the line is short and keeps its end.
  EXPECT_EQ(harness.log_lines("stderr"),
            std::vector<std::string>{"data:image/png;base64,[REDACTED_IMAGE_BASE64:67108864 chars] tail"});
  const std::size_t peak = harness.peak_memory_kib();
  RecordProperty("peak_kib", std::to_string(peak));
  EXPECT_LT(peak, kPeakLimitKib);
}

// The consumer stops reading while the agent prints a million lines: what waits stays bounded, the
// lines that could not wait are counted in one notice, and the status events all arrive in their place.
TEST_F(AgentOutputFaultTest, FloodWhileTheLogIsVisibleSkipsLinesBehindASlowConsumerWithOneNotice) {
  constexpr long kLines = 1000000;
  agent(R"SH(echo '@brellis/provider-state {"status":"ready","acceptingRequests":true}'
seq -f '%0100.0f' 1 )SH" +
        std::to_string(kLines) + R"SH(
echo '@brellis/provider-state {"status":"stopped","acceptingRequests":false}'
touch "$FLOOD_DONE"
while [ ! -e "$GO_ON" ]; do sleep 0.05; done
echo 'after the flood'
)SH");
  const fs::path done = work / "flood-done";
  const fs::path go_on = work / "go-on";
  harness.ok("provider_start", run_request(Json{{"FLOOD_DONE", done.string()}, {"GO_ON", go_on.string()}}));
  harness.pause_reading();
  ASSERT_TRUE(wait_for_file(done));
  harness.resume_reading();
  // The second report is never skipped; once it is in, the page has caught up.
  ASSERT_GE(harness.wait_event([](const Json& e) {
    return e["type"] == "runtimeState" && e["snapshot"]["status"] == "stopped";
  }),
            0);
  write_file(go_on, "");
  const int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);

  auto events = harness.events();
  ASSERT_EQ(events.front()["type"], "started");
  long delivered = 0, last = 0, notices = 0, skipped = 0;
  std::vector<std::string> states;
  for (int i = 1; i < exited - 1; ++i) {
    const Json& e = events[i];
    if (e["type"] == "runtimeState") {
      states.push_back(e["snapshot"]["status"]);
      continue;
    }
    ASSERT_EQ(e["type"], "log");
    const std::string line = e["line"];
    if (e["stream"] == "system") {
      ++notices;
      ASSERT_TRUE(line.starts_with("输出过快期间省略了 ")) << line;
      skipped += std::stol(line.substr(std::string("输出过快期间省略了 ").size()));
      // The notice stands where the skipped lines were: between the reports printed around them.
      EXPECT_EQ(states.size(), 1u);
      continue;
    }
    const long seq = std::stol(line);
    EXPECT_GT(seq, last) << "lines stay in order";
    last = seq;
    ++delivered;
  }
  EXPECT_EQ(states, (std::vector<std::string>{"ready", "stopped"}));
  EXPECT_EQ(last, kLines) << "the newest lines of the flood come before the report that followed it";
  EXPECT_EQ(notices, 1);
  EXPECT_GT(skipped, 0);
  EXPECT_EQ(delivered + skipped, kLines) << delivered << " delivered, " << skipped << " skipped";
  EXPECT_EQ(events[exited - 1]["line"], "after the flood") << "lines after the gap arrive normally";
  const std::size_t peak = harness.peak_memory_kib();
  RecordProperty("peak_kib", std::to_string(peak));
  EXPECT_LT(peak, kPeakLimitKib);
}

// A burst the page cannot keep up with, after which the agent falls silent but lives on: once the page has
// caught up it gets one notice of the lines left out and then the burst's newest lines, its last included,
// without waiting for another line.
TEST_F(AgentOutputFaultTest, ABurstBehindASlowConsumerEndsWithItsNewestLinesAfterOneNotice) {
  constexpr long kLines = 200000;
  agent("seq -f '%050.0f' 1 " + std::to_string(kLines) + R"SH(
touch "$FLOOD_DONE"
while [ ! -e "$GO_ON" ]; do sleep 0.05; done
)SH");
  const fs::path done = work / "flood-done";
  const fs::path go_on = work / "go-on";
  harness.ok("provider_start", run_request(Json{{"FLOOD_DONE", done.string()}, {"GO_ON", go_on.string()}}));
  harness.pause_reading();
  ASSERT_TRUE(wait_for_file(done));
  harness.resume_reading();
  const int newest = harness.wait_event([](const Json& e) {
    return e["type"] == "log" && e["stream"] == "stdout" && std::stol(e["line"].get<std::string>()) == kLines;
  });
  ASSERT_GE(newest, 0) << "the burst's last line arrives while the agent is silent";
  write_file(go_on, "");
  ASSERT_GE(harness.wait_type("exited"), 0);

  const auto events = harness.events();
  long delivered = 0, last = 0, skipped = 0;
  int notices = 0, notice_at = -1;
  for (int i = 1; i <= newest; ++i) {
    const std::string line = events[i]["line"];
    if (events[i]["stream"] == "system") {
      ASSERT_TRUE(line.starts_with("输出过快期间省略了 ")) << line;
      skipped += std::stol(line.substr(std::string("输出过快期间省略了 ").size()));
      ++notices;
      notice_at = i;
      continue;
    }
    const long seq = std::stol(line);
    EXPECT_GT(seq, last) << "lines stay in order";
    last = seq;
    ++delivered;
  }
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(delivered + skipped, kLines) << delivered << " delivered, " << skipped << " skipped";
  // The notice is followed by the newest lines held while the page was behind.
  ASSERT_GT(notice_at, 0);
  EXPECT_GE(newest - notice_at, static_cast<int>(agent::ProviderLogEventState::kCapacity));
}

TEST_F(AgentOutputFaultTest, FloodWhileTheLogIsHiddenKeepsTheLastLinesInBoundedMemory) {
  constexpr long kLines = 1000000;
  agent("seq -f '%0100.0f' 1 " + std::to_string(kLines) + "\n");
  EXPECT_EQ(harness.ok("provider_set_log_stream_visible", Json{{"visible", false}}), nullptr);
  harness.ok("provider_start", run_request());
  const int exited = harness.wait_type("exited");
  ASSERT_EQ(exited, 1);
  EXPECT_EQ(harness.ok("provider_set_log_stream_visible", Json{{"visible", true}}), nullptr);
  ASSERT_TRUE(harness.wait_count(2 + 1 + 500));
  auto events = harness.events();
  EXPECT_EQ(events[2]["line"], "窗口隐藏期间省略了 999500 条较早日志，仅恢复最近 500 条。");
  for (int i = 0; i < 500; ++i)
    EXPECT_EQ(std::stol(events[3 + i]["line"].get<std::string>()), kLines - 499 + i);
  const std::size_t peak = harness.peak_memory_kib();
  RecordProperty("peak_kib", std::to_string(peak));
  EXPECT_LT(peak, kPeakLimitKib);
}

TEST_F(AgentOutputFaultTest, AStateReportTooLongToHoldIsAnOrdinaryLine) {
  agent(
      R"SH(printf '@brellis/provider-state {"status":"ready","acceptingRequests":true,"nodeId":"%s"}\n' "$(head -c 20000 /dev/zero | tr '\0' 'n')"
echo '@brellis/provider-state {"status":"ready","acceptingRequests":true}'
)SH");
  harness.ok("provider_start", run_request());
  const int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  auto events = harness.events();
  ASSERT_EQ(exited, 3);
  EXPECT_EQ(events[1]["type"], "log");
  EXPECT_TRUE(events[1]["line"].get<std::string>().ends_with("...[TRUNCATED:3695 bytes]"))
      << events[1]["line"];
  EXPECT_EQ(events[2]["type"], "runtimeState") << "a report that fits is still one";
}

// Many lines arrive in one read (the agent writes them from a file in large writes) with state reports
// among them, and a character split between two writes: the page gets every line and report in the order
// written, each line as cleaning leaves it, and the persistent log gets every line, reports included.
TEST_F(AgentOutputFaultTest, LinesReadTogetherKeepTheirPlaceAroundReportsAndSplitCharacters) {
  constexpr int kEach = 400;
  const std::string ready = R"(@brellis/provider-state {"status":"ready","acceptingRequests":true})";
  const std::string stopped = R"(@brellis/provider-state {"status":"stopped","acceptingRequests":false})";
  std::string text;
  std::vector<std::string> expected;  // the page's view: lines, and "state <status>" for reports
  for (int i = 0; i < kEach; ++i) {
    text += "line a" + std::to_string(i) + "\n";
    expected.push_back("line a" + std::to_string(i));
  }
  text += ready + "\n";
  expected.emplace_back("state ready");
  for (int i = 0; i < kEach; ++i) {
    text += "line b" + std::to_string(i) + "\r\n";
    expected.push_back("line b" + std::to_string(i));
  }
  text += stopped + "\n";
  expected.emplace_back("state stopped");
  text += "say \"hi\"\tand \\ \x7f\nbad \xFF byte\nimg data:image/png;base64,AAAA end\n\n";
  expected.insert(expected.end(), {"say \"hi\"\tand \\ \x7f", "bad \uFFFD byte",
                                   "img data:image/png;base64,[REDACTED_IMAGE_BASE64:4 chars] end", ""});
  expected.emplace_back("split \u20AC euro");
  write_file(work / "lines.txt", text);
  agent(R"SH(cat "$LINES"
printf 'split \342\202'
sleep 0.2
printf '\254 euro\n'
)SH");
  harness.ok("provider_start", run_request(Json{{"LINES", (work / "lines.txt").string()}}));
  const int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  std::vector<std::string> seen;
  for (const Json& e : harness.events()) {
    if (e["type"] == "runtimeState") seen.push_back("state " + e["snapshot"]["status"].get<std::string>());
    if (e["type"] == "log" && e["stream"] == "stdout") seen.push_back(e["line"]);
  }
  EXPECT_EQ(seen, expected);

  std::vector<std::string> logged;
  std::istringstream log(testing::read_file(data.path() / "logs" / "agent.log"));
  for (std::string line; std::getline(log, line);) {
    const std::size_t stream = line.find(' ') + 1;
    if (line.compare(stream, 7, "stdout ") == 0) logged.push_back(line.substr(stream + 7));
  }
  std::vector<std::string> expected_log = expected;
  std::replace(expected_log.begin(), expected_log.end(), std::string("state ready"), ready);
  std::replace(expected_log.begin(), expected_log.end(), std::string("state stopped"), stopped);
  EXPECT_EQ(logged, expected_log);
}

TEST_F(AgentOutputFaultTest, AnAgentThatIsNotExecutableIsRefusedAndTheNextStartWorks) {
  agent("echo ran\n");
  fs::permissions(exe / "kestrune", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(harness.err("provider_start", run_request()), "Permission denied (os error 13)");
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "idle");
  fs::permissions(exe / "kestrune", fs::perms::owner_all);
  EXPECT_EQ(harness.ok("provider_start", run_request())["status"], "running");
  ASSERT_GE(harness.wait_type("exited"), 0);
  EXPECT_EQ(harness.log_lines("stdout"), std::vector<std::string>{"ran"});
}

TEST_F(AgentOutputFaultTest, AnAgentIgnoringTheStopRequestStaysStoppingWhileEverythingAnswers) {
  agent(R"SH(echo "pid $$"
trap '' TERM INT HUP
while :; do sleep 0.05; done
)SH");
  const int pid = harness.ok("provider_start", run_request())["pid"];
  ASSERT_GE(harness.wait_event([](const Json& e) { return e["type"] == "log"; }), 0);
  EXPECT_EQ(harness.ok("provider_stop", stop_request("c.json"))["status"], "stopping");
  EXPECT_EQ(testing::read_file(data / "c.json"), R"({"command":"stop","reason":"gui_stop"})");
  // Nothing waits on the agent: every command still answers, and the status says what is going on.
  Json snapshot = harness.ok("provider_process_snapshot", std::nullopt);
  EXPECT_EQ(snapshot["status"], "stopping");
  EXPECT_EQ(snapshot["pid"], pid);
  EXPECT_EQ(harness.err("provider_start", run_request()), "provider process is already active");
  EXPECT_EQ(harness.ok("provider_stop", stop_request("c.json"))["status"], "stopping");
  EXPECT_EQ(harness.log_lines("stdout"), std::vector<std::string>{"pid " + std::to_string(pid)});
  // The run ends when the agent does, as a stop.
  ::kill(pid, SIGKILL);
  const int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_EQ(harness.events()[exited]["exitCode"], nullptr);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
}

TEST_F(AgentOutputFaultTest, ADescendantHoldingThePipesGetsAGraceThenTheRunEndsAndItsLinesGoToTheFile) {
  agent(R"SH(sh -c 'trap "echo child-ending; exit 0" TERM; echo "child $$"; while :; do sleep 0.05; done' &
echo parent-done
exit 0
)SH");
  harness.ok("provider_start", run_request());
  int child_line = harness.wait_event(
      [](const Json& e) { return e["type"] == "log" && e["line"].get<std::string>().starts_with("child "); });
  ASSERT_GE(child_line, 0);
  const int child = std::stoi(harness.events()[child_line]["line"].get<std::string>().substr(6));
  // The agent has gone: after the grace its run ends, though its output has not.
  const int exited = harness.wait_type("exited");
  ASSERT_GE(exited, 0);
  EXPECT_LT(child_line, exited);
  EXPECT_EQ(harness.events()[exited]["exitCode"], 0);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
  EXPECT_EQ(::kill(child, 0), 0);
  ::kill(child, SIGTERM);
  // The descendant's last words reach the persistent log, not the page.
  const fs::path log = data.path() / "logs" / "agent.log";
  bool written = false;
  for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
       !(written = testing::read_file(log).find(" stdout child-ending\n") != std::string::npos) &&
       std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(written);
  auto lines = harness.log_lines("stdout");
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "child-ending"), lines.end());
}

TEST_F(AgentOutputFaultTest, AnUnwritableControlFolderAnswersTheErrorAndStopCanBeTriedAgain) {
  // The agent lingers after the request, so the stop's answer is taken while it still runs.
  agent(R"SH(while [ ! -s "$3" ]; do sleep 0.05; done
echo "saw $(cat "$3")"
sleep 1
)SH");
  // A folder nobody may create files in: a read-only one for a normal user; root writes anywhere else.
  fs::path folder = work / "read-only";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() == 0) folder = "/sys";
  const std::string blocked = (folder / "c.json").string();
  harness.ok("provider_start", run_request(Json::object(), "c.json"));
  EXPECT_EQ(harness.err("provider_stop", stop_request(blocked)), "Permission denied (os error 13)");
  // No request reached the agent: the run is still "running", so the page offers stop again.
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "running");
  EXPECT_EQ(harness.ok("provider_stop", stop_request("c.json"))["status"], "stopping");
  ASSERT_GE(harness.wait_type("exited"), 0);
  EXPECT_EQ(harness.log_lines("stdout"),
            std::vector<std::string>{R"(saw {"command":"stop","reason":"gui_stop"})"});
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["status"], "stopped");
}

// A FIFO that nobody reads as the control path: neither the main loop (the current run's stop) nor the
// agent-control lane (a leftover's stop) waits for a reader; both answer the error and go on.
TEST_F(AgentOutputFaultTest, AStopRequestToAFifoNobodyReadsIsAnErrorAndNothingWaits) {
  agent("exec sleep 300\n");
  const fs::path fifo = work / "control.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  harness.ok("provider_start", run_request(Json::object(), fifo.string()));
  // A second copy on the same data directory sees that run as a leftover.
  Harness second{{"--data-dir", data.path().string(), "--exe-dir", exe.path().string()}};
  ASSERT_EQ(second.ok("provider_leftover_agent", std::nullopt)["controlPath"], fifo.string());

  struct Case {
    Harness* copy;
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {&harness, "provider_stop", stop_request(fifo.string())},
      {&second, "provider_stop_leftover_agent", Json{{"request", {{"reason", "gui_stop"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const int id = c.copy->send(c.command, c.args);
    Json reply = c.copy->reply(id);
    if (!c.copy->answered(id)) {
      // Let the waiting open go, so the copy can end.
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      c.copy->reply(id);
      if (reader >= 0) ::close(reader);
    }
    EXPECT_EQ(reply, Json({{"err", "no process is reading the control file"}}));
    // Whatever runs on the same thread answers.
    EXPECT_EQ(c.copy->ok("provider_process_snapshot", std::nullopt)["status"],
              c.copy == &harness ? "running" : "idle");
  }
  EXPECT_EQ(harness.ok("provider_force_stop", Json{{"target", "current"}})["killed"], false);
  ASSERT_GE(harness.wait_type("exited"), 0);
}

// The control file's write, in the process: a regular file gets the request in place, a FIFO gets it while
// a reader holds it open, and a reader that goes away between the open and the write is an error, not a
// SIGPIPE that ends the process.
int fifo_reader = -1;

void close_fifo_reader(std::string_view point) {
  if (point == "control file opened" && fifo_reader >= 0) {
    ::close(fifo_reader);
    fifo_reader = -1;
  }
}

TEST(ControlFileTest, EachKindOfControlPathIsWrittenOrRefusedWithoutWaiting) {
  TempDir work;
  const std::string request = R"({"command":"stop","reason":"gui_stop"})";

  const fs::path plain = work / "plain.json";
  write_file(plain, "an older and longer content than the request");
  ::chmod(plain.c_str(), 0644);
  ASSERT_TRUE(agent::write_stop_request(plain, "gui_stop"));
  EXPECT_EQ(testing::read_file(plain), request);
  const fs::path created = work / "created.json";
  ASSERT_TRUE(agent::write_stop_request(created, "gui_stop"));
  EXPECT_EQ(testing::read_file(created), request);
  EXPECT_EQ(fs::status(created).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const fs::path fifo = work / "control.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto unread = agent::write_stop_request(fifo, "gui_stop");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(), "no process is reading the control file");

  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(agent::write_stop_request(fifo, "gui_stop"));
  char received[128] = {};
  EXPECT_EQ(::read(reader, received, sizeof received), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(std::string(received), request);
  ::close(reader);

  fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo_reader, 0);
  set_fault_handler(&close_fifo_reader);
  auto gone = agent::write_stop_request(fifo, "gui_stop");
  set_fault_handler(nullptr);
  EXPECT_EQ(fifo_reader, -1) << "the reader went away between the open and the write";
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Broken pipe (os error 32)");
  // The signal the write raised was taken back, and this thread's signal mask is as it was.
  sigset_t pending, mask;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

// ---- threads that throw, inside the process ----

std::atomic<const char*> fault_at{nullptr};

// Throws once at the chosen point.
void throw_once(std::string_view point) {
  const char* chosen = fault_at.load();
  if (chosen != nullptr && point == chosen && fault_at.compare_exchange_strong(chosen, nullptr))
    throw std::runtime_error("injected fault at " + std::string(point));
}

std::atomic<bool> hold_writer{false};
std::atomic<bool> writer_held{false};

// Holds the agent log's writer at its next batch until `hold_writer` is cleared: a disk that stalls.
void hold_writer_once(std::string_view point) {
  if (point != "agent log writer" || !hold_writer.load()) return;
  writer_held = true;
  hold_writer.wait(true);
}

class ThrowingThreadTest : public ::testing::Test {
 protected:
  ThrowingThreadTest() {
    paths.data = data.path();
    // The simulated agent, named as development runs name it.
    ::setenv("ORVANE_DEV_AGENT", ORVANE_SIM_AGENT, 1);
    set_fault_handler(&throw_once);
  }
  ~ThrowingThreadTest() override {
    set_fault_handler(nullptr);
    fault_at = nullptr;
    ::unsetenv("ORVANE_DEV_AGENT");
  }

  // Runs the simulated agent for a few lines and collects every event until "exited".
  std::vector<Json> run_simulator() {
    agent::ProviderStartRequest request;
    request.args = {"start"};
    request.env = {
        {"KESTRUNE_SIM_FAST", "1"}, {"KESTRUNE_SIM_FLOOD_LINES", "50"}, {"KESTRUNE_SIM_EXIT_CODE", "0"}};
    request.control_path = "c.json";
    EXPECT_TRUE(supervisor.start(request));
    std::vector<Json> seen;
    const auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
    while (seen.empty() || seen.back()["type"] != "exited") {
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "no exited";
        break;
      }
      if (!events.drain(100, [&](AppEvent& e) { seen.push_back(Json::parse(e.payload)); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen;
  }

  TempDir data;
  testing::DataDirPaths paths;
  EventQueue events;
  AppServices app{paths, events};
  std::unique_ptr<ProcessInspector> processes = platform::create_process_inspector();
  agent::AgentSupervisor supervisor{app, *processes};
};

TEST_F(ThrowingThreadTest, ALogReaderThatThrowsDropsOneLineReportsItAndReadsOn) {
  fault_at = "log line";
  ::testing::internal::CaptureStderr();
  auto seen = run_simulator();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("provider log reader (std"), std::string::npos) << err;
  EXPECT_NE(err.find("failed: injected fault at log line\n"), std::string::npos) << err;
  EXPECT_EQ(seen.back()["type"], "exited");
  EXPECT_EQ(seen.back()["exitCode"], 0);
  int flood = 0;
  for (const auto& e : seen)
    if (e["type"] == "log" && e["line"].get<std::string>().starts_with("sim.flood")) ++flood;
  EXPECT_GE(flood, 49) << "only the failed line is missing";
  auto snapshot = supervisor.snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["status"], "stopped");
}

TEST_F(ThrowingThreadTest, AnExitWaiterThatThrowsStillRecordsTheExitAndSaysExited) {
  fault_at = "exit waiter";
  ::testing::internal::CaptureStderr();
  auto seen = run_simulator();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("provider exit waiter failed: injected fault at exit waiter\n"), std::string::npos)
      << err;
  EXPECT_EQ(seen.back()["type"], "exited");
  auto snapshot = supervisor.snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)["status"], "stopped");
  EXPECT_EQ((*snapshot)["lastExitCode"], 0);
}

TEST_F(ThrowingThreadTest, AnAgentLogWriterThatThrowsLosesOneBatchNotesItAndWritesOn) {
  fault_at = "agent log writer";
  ::testing::internal::CaptureStderr();
  const fs::path folder = data.path() / "logs";
  {
    agent::AgentLog log;
    log.use_folder(folder);
    log.append("stdout", "lost line");
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
    log.append("stderr", "kept line");
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("agent log writer failed: injected fault at agent log writer\n"), std::string::npos)
      << err;
  const std::string text = testing::read_file(folder / "agent.log");
  EXPECT_EQ(text.find("lost line"), std::string::npos) << text;
  EXPECT_NE(text.find(" system 日志写入失败（injected fault at agent log writer），省略了 1 行。\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" stderr kept line\n"), std::string::npos) << text;
}

// The writer never holds up the pipe readers: while it cannot write, lines beyond the queue's limit are
// dropped. Every line appended is either in the file, in order, or counted in the note that follows.
TEST_F(ThrowingThreadTest, AnAgentLogWriterThatFallsBehindKeepsOrCountsEveryLine) {
  set_fault_handler(&hold_writer_once);
  hold_writer = true;
  writer_held = false;
  constexpr int kLines = 200000;  // about 100 bytes each: four times what the queue takes
  const fs::path folder = data.path() / "logs";
  {
    agent::AgentLog log;
    // Declared after the log, so the writer is let go before the log joins it, on every way out.
    struct Release {
      Release() = default;
      Release(const Release&) = delete;
      Release& operator=(const Release&) = delete;
      ~Release() {
        hold_writer = false;
        hold_writer.notify_all();
      }
    } release;
    log.use_folder(folder);
    log.append("system", "before the stall");
    for (auto deadline = std::chrono::steady_clock::now() + testing::kWaitLimit;
         !writer_held && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writer_held) << "the writer never took the first line";
    const std::string filler(85, 'x');
    char line[128];
    for (int i = 0; i < kLines; ++i) {
      const int size = std::snprintf(line, sizeof line, "seq=%09d %s", i, filler.c_str());
      log.append("stdout", std::string_view(line, static_cast<std::size_t>(size)));
    }
    hold_writer = false;
    hold_writer.notify_all();
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
  }
  std::istringstream text(testing::read_file(folder / "agent.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find(' ') + 1));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "system before the stall");
  // Between the first line and the note: the lines kept, the oldest first, without a gap.
  const long kept = static_cast<long>(lines.size()) - 2;
  for (long i = 0; i < kept; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "stdout seq=%09ld ", i);
    ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1].rfind(want, 0), 0u) << want;
  }
  const std::string note_prefix = "system 磁盘写入跟不上，省略了 ";
  ASSERT_EQ(lines.back().rfind(note_prefix, 0), 0u) << lines.back();
  const long dropped = std::stol(lines.back().substr(note_prefix.size()));
  EXPECT_GT(kept, 0);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(kept + dropped, kLines);
  EXPECT_EQ(lines.back(), note_prefix + std::to_string(dropped) + " 行日志。");
}

// ---- the persistent log's file ----

// `count` lines "seq=NNNNNN xxx…" of 100 bytes each with their line feeds, numbered from `from`.
std::string numbered_lines(int from, int count) {
  std::string lines;
  char line[128];
  const std::string filler(88, 'x');
  for (int i = from; i < from + count; ++i) {
    std::snprintf(line, sizeof line, "seq=%06d %s\n", i, filler.c_str());
    lines += line;
  }
  return lines;
}

// The texts of a log file's lines after their stamp and stream: "stdout seq=…".
std::vector<std::string> log_texts(const fs::path& file) {
  std::istringstream text(testing::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

using AgentLogFileTest = ThrowingThreadTest;

// A file just short of the limit when the log opens it: the first line that does not fit starts the next
// file, so no file passes the limit.
TEST_F(AgentLogFileTest, AFileNearTheLimitAtOpenIsRotatedBeforeItPassesIt) {
  const fs::path folder = data.path() / "logs";
  fs::create_directories(folder);
  constexpr std::uint64_t kPrefilled = agent::AgentLog::kRotateBytes - 100;
  write_file(folder / "agent.log", std::string(kPrefilled - 1, 'o') + "\n");
  {
    agent::AgentLog log;
    log.use_folder(folder);
    log.append_lines("stdout", numbered_lines(0, 2000), 2000);
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
  }
  EXPECT_EQ(fs::file_size(folder / "agent.log.1"), kPrefilled);
  const auto lines = log_texts(folder / "agent.log");
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front(), "stdout " + numbered_lines(0, 1).substr(0, 99));
  EXPECT_EQ(lines.back(), "stdout " + numbered_lines(1999, 1).substr(0, 99));
}

// The notes count lines: a batch lost to a fault counts each line of each entry, and a write that stopped
// half-way (here at the file size limit) counts only the lines that are not in the file whole.
TEST_F(AgentLogFileTest, LinesNotedAsLostAreTheLinesMissingFromTheFile) {
  const fs::path folder = data.path() / "logs";
  fault_at = "agent log writer";
  ::testing::internal::CaptureStderr();
  {
    agent::AgentLog log;
    log.use_folder(folder);
    log.append_lines("stdout", numbered_lines(0, 3), 3);
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
    log.append("stderr", "kept line");
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      log_texts(folder / "agent.log"),
      (std::vector<std::string>{"system 日志写入失败（injected fault at agent log writer），省略了 3 行。",
                                "stderr kept line"}));

  fs::remove_all(folder);
  fs::create_directories(folder);
  // Beyond the limit a write fails with EFBIG, once the signal is ignored.
  auto* const previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  constexpr rlim_t kLimit = 1000;
  constexpr int kLines = 50;
  {
    agent::AgentLog log;
    log.use_folder(folder);
    rlimit limited = previous;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    log.append_lines("stdout", numbered_lines(0, kLines), kLines);
    const bool flushed = log.flush(testing::kWaitLimit);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_TRUE(flushed);
    EXPECT_EQ(fs::file_size(folder / "agent.log"), kLimit) << "a write stopped half-way";
    log.append("stderr", "after the limit");
    EXPECT_TRUE(log.flush(testing::kWaitLimit));
  }
  ::signal(SIGXFSZ, previous_handler);
  const auto lines = log_texts(folder / "agent.log");
  int whole = 0;
  while (whole < static_cast<int>(lines.size()) &&
         lines[static_cast<std::size_t>(whole)] == "stdout " + numbered_lines(whole, 1).substr(0, 99)) {
    ++whole;
  }
  EXPECT_GT(whole, 0);
  // The part of a line the write left ends where it stopped; the note starts a line of its own.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(whole) + 3) << testing::read_file(folder / "agent.log");
  EXPECT_EQ(lines[static_cast<std::size_t>(whole)].rfind("stdout seq=", 0), 0u);
  EXPECT_EQ(lines[static_cast<std::size_t>(whole) + 1],
            "system 日志写入失败（File too large (os error 27)），省略了 " + std::to_string(kLines - whole) +
                " 行。");
  EXPECT_EQ(lines.back(), "stderr after the limit");
}

TEST_F(ThrowingThreadTest, AWorkerLaneThatThrowsAnswersTheCallAndTakesTheNextTask) {
  fault_at = "worker task";
  ::testing::internal::CaptureStderr();
  std::mutex mutex;
  std::vector<std::string> replies;
  {
    Lanes lanes;
    for (int i = 0; i < 2; ++i) {
      lanes.post(kWorkerLane, [&, answer = Answer([&](const CommandReply& reply) {
                                    std::lock_guard lock(mutex);
                                    replies.push_back((reply.ok ? "ok " : "err ") + reply.body);
                                  })]() mutable { answer.resolve(Json("done")); });
      lanes.wait_idle();
    }
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("worker lane workers failed: injected fault at worker task\n"), std::string::npos)
      << err;
  EXPECT_EQ(replies, (std::vector<std::string>{"err the command ended without an answer", R"(ok "done")"}));
}

}  // namespace
}  // namespace orvane
