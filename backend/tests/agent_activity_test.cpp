// What the supervisor tells its activity listeners: the task lines as the page reads them, and real runs of
// the simulated agent heard by a recording listener from the first call to the last.
#include "agent/agent_activity.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_supervisor.h"
#include "agent/task_line.h"
#include "core/app_services.h"
#include "core/event_queue.h"
#include "data_dir_paths.h"
#include "harness_client.h"
#include "platform/platform.h"

namespace orvane {
namespace {

using agent::TaskChange;
namespace fs = std::filesystem;

// The page's own cases (ui/log/interpret.test.ts, its task rows), with the change each line tells of.
struct TaskLineCase {
  // The raw log line exactly as the agent wrote it.
  std::string line;
  // Empty when the line is not a task line; otherwise it holds the change the line reports.
  std::optional<TaskChange> change;
};

// The cases pin the edges. Letter case and extra whitespace after a lease tag do not matter.
// Something glued onto the keyword ("task.accepted_later", "task.settledx") spoils the match. So
// do an empty lease tag and a missing space after the tag or around the arrow. The idle pattern
// only matches with the settled note after it, in that order.
const TaskLineCase kTaskLineCases[] = {
    {R"(task.accepted {"activeCount":3})", TaskChange::kAccepted},
    {"task.accepted", TaskChange::kAccepted},
    {"task.accepted {broken json}", TaskChange::kAccepted},
    {"TASK.ACCEPTED", TaskChange::kAccepted},
    {"[lease:abc-1] request started", TaskChange::kAccepted},
    {"[LEASE:abc-1]\t request started now", TaskChange::kAccepted},
    {R"(task.settled {"remainingActive":0})", TaskChange::kSettled},
    {"task.settled", TaskChange::kSettled},
    {"[lease:abc-1] state -> idle (request settled: ok)", TaskChange::kSettled},
    {R"(agent.start.ready task.accepted {"activeCount":5})", TaskChange::kAccepted},
    // The first pattern that matches wins, in the page's order.
    {R"(task.accepted task.settled {"activeCount":2,"remainingActive":0})", TaskChange::kAccepted},
    {"[lease:a] request started after task.settled", TaskChange::kAccepted},
    {"[LEASE:a] state -> idle (request settled: ok) task.accepted", TaskChange::kAccepted},
    {"2026-01-01T00:00:00.000Z INFO task.settled {\"taskId\":\"sim-task-1\"}", TaskChange::kSettled},
    // Not a task line.
    {"just a line", std::nullopt},
    {"subtask.accepted", std::nullopt},
    {"task.accepted_later", std::nullopt},
    {"task.settledx", std::nullopt},
    {"task:accepted", std::nullopt},
    {"[lease:] request started", std::nullopt},
    {"[lease:a]request started", std::nullopt},
    {"[lease:a] request startedly", std::nullopt},
    {"[lease:a] state -> idle", std::nullopt},
    {"[lease:a] state->idle (request settled: ok)", std::nullopt},
    {"(request settled: ok) [lease:a] state -> idle", std::nullopt},
    {"[lease:a", std::nullopt},
    {"", std::nullopt},
    {"task.", std::nullopt},
};

TEST(TaskLine, ReadsTheTaskLinesAsThePageDoes) {
  // Streaming the line into the failure message names the case that failed, since the table runs
  // in one loop.
  for (const auto& c : kTaskLineCases) EXPECT_EQ(agent::task_change_of_line(c.line), c.change) << c.line;
}

// Every call in the order it came; lines are summed, since the two readers report them apart.
class RecordingActivity final : public agent::AgentActivityListener {
 public:
  // Each call is turned into a string so a test can compare a whole run's calls as one vector.
  void run_started(std::uint32_t pid) override { record("started " + std::to_string(pid)); }
  void state_reported(std::string_view status, bool accepting_requests) override {
    record("state " + std::string(status) + (accepting_requests ? " accepting" : ""));
  }
  void task(TaskChange change) override {
    record(change == TaskChange::kAccepted ? "task accepted" : "task settled");
  }
  // Line counts are only summed, not recorded as calls, but a count arriving after the end still
  // sets the flag.
  void lines_read(std::size_t count) override {
    after_end_check();
    read += count;
  }
  void lines_skipped(std::size_t count) override {
    after_end_check();
    skipped += count;
  }
  // The end is stored under the same mutex that `record` and `after_end_check` take, so any call
  // landing after this one sees `ended_` set.
  void run_ended(const agent::AgentRunEnded& end) override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("ended");
    ended_ = end;
    changed_.notify_all();
  }

  // Waits until a call is `call`; false when none came in time.
  bool wait_for(const std::string& call) {
    std::unique_lock lock(mutex_);
    // The predicate form also finds a call that arrived before the wait began, and it survives
    // spurious wakeups. It returns false once `testing::kWaitLimit` passes.
    return changed_.wait_for(lock, testing::kWaitLimit,
                             [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<agent::AgentRunEnded> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // Atomic because the test thread reads these counters while listener calls may still be arriving
  // on other threads.
  std::atomic<std::size_t> read{0};
  std::atomic<std::size_t> skipped{0};
  std::atomic<bool> called_after_end{false};

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    // The check happens under the lock, before the push, so a call that races with `run_ended` is
    // still caught.
    if (ended_) called_after_end = true;
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  void after_end_check() {
    std::lock_guard lock(mutex_);
    if (ended_) called_after_end = true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::optional<agent::AgentRunEnded> ended_;
};

class AgentActivityTest : public ::testing::Test {
 protected:
  AgentActivityTest() {
    // Each test gets its own temporary data directory.
    paths.data = data.path();
    ::setenv("ORVANE_DEV_AGENT", ORVANE_SIM_AGENT, 1);
    // The listener is registered before any start, so `run_started` is always heard.
    supervisor.add_activity_listener(activity);
  }
  ~AgentActivityTest() override { ::unsetenv("ORVANE_DEV_AGENT"); }

  // Always adds `KESTRUNE_SIM_FAST=1`, whatever the caller passes. Returns the pid from the start
  // reply, or 0 after a failed expectation if the start failed.
  std::uint32_t start(std::map<std::string, std::string> env) {
    agent::ProviderStartRequest request;
    request.args = {"start", "--supervisor-control-path", "c.json"};
    env["KESTRUNE_SIM_FAST"] = "1";
    request.env = std::move(env);
    request.control_path = "c.json";
    auto started = supervisor.start(request);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return started ? (*started)["pid"].get<std::uint32_t>() : 0;
  }

  // Every event the run queued, once it has ended.
  std::vector<Json> events_after_end() {
    // The wait for the end comes before draining, so the queue already holds everything the run
    // sent. The loop repeats until `drain` returns false.
    EXPECT_TRUE(activity->wait_for("ended"));
    std::vector<Json> seen;
    while (queue.drain(1000, [&](AppEvent& e) { seen.push_back(Json::parse(e.payload)); })) {
    }
    return seen;
  }

  // The calls with the lines left out, and a check that nothing came after the end.
  std::vector<std::string> calls_of_run() {
    // Checked here so every test that reads the calls also proves nothing came after `run_ended`.
    EXPECT_FALSE(activity->called_after_end);
    return activity->calls();
  }

  testing::TempDir data;
  testing::DataDirPaths paths;
  // A small backlog, which the 2000-line flood in the last test overruns while nobody drains, so
  // lines get skipped.
  EventQueue queue{EventBacklogLimits{.shed_events = 40}};
  AppServices app{paths, queue};
  std::unique_ptr<ProcessInspector> processes = platform::create_process_inspector();
  // Declared after `app` and `processes`, which it is given by reference. It is therefore built
  // after them and destroyed before them.
  agent::AgentSupervisor supervisor{app, *processes};
  std::shared_ptr<RecordingActivity> activity = std::make_shared<RecordingActivity>();
};

std::size_t count_of(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST_F(AgentActivityTest, ARunStoppedOnRequestIsHeardFromItsStartThroughItsTasksToItsEnd) {
  const std::uint32_t pid = start({{"KESTRUNE_SIM_TASKS", "1"}});
  // One simulated task is requested. Waiting for its settling before stopping makes sure the run
  // gets through a whole task.
  ASSERT_TRUE(activity->wait_for("task settled"));
  agent::ProviderStopRequest stop{"c.json", "gui_stop"};
  ASSERT_TRUE(supervisor.stop(stop));
  const std::vector<Json> events = events_after_end();
  const std::vector<std::string> calls = calls_of_run();

  // Eight is the least a full run can give: one start, six states and one end. Two task calls come
  // on top of that.
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls.front(), "started " + std::to_string(pid));
  EXPECT_EQ(calls.back(), "ended");
  std::vector<std::string> states;
  for (const auto& call : calls)
    if (call.starts_with("state ")) states.push_back(call);
  EXPECT_EQ(states, (std::vector<std::string>{"state booting", "state connecting", "state registering",
                                              "state ready accepting", "state stopping", "state stopped"}));
  // Each task taken on is settled, an aborted one too.
  EXPECT_GE(count_of(calls, "task accepted"), 1u);
  // The task calls must balance, so an accepted task cut short by the stop still gets a settled
  // call.
  EXPECT_EQ(count_of(calls, "task settled"), count_of(calls, "task accepted"));

  // Every line the agent wrote was read: those the page got, and the reports.
  std::size_t log_lines = 0;
  for (const auto& e : events)
    if (e["type"] == "log" && e["stream"] != "system") ++log_lines;
  // Report lines are read but do not reach the page as log events, so each state counts once on
  // top. For example, 12 delivered lines and 6 states must give 18 read.
  EXPECT_EQ(activity->read.load(), log_lines + states.size());
  EXPECT_EQ(activity->skipped.load(), 0u);

  const auto ended = activity->ended();
  ASSERT_TRUE(ended);
  // A requested stop ends cleanly: exit code 0, no signal, no crash.
  EXPECT_EQ(ended->exit_code, 0);
  EXPECT_EQ(ended->signal, std::nullopt);
  EXPECT_FALSE(ended->crashed);
}

TEST_F(AgentActivityTest, AnAgentThatExitsWithAnErrorEndsItsRunAsACrash) {
  // No tasks, and the agent exits with code 3 after reaching ready. Any non-zero exit is expected
  // to count as a crash.
  start({{"KESTRUNE_SIM_TASKS", "0"}, {"KESTRUNE_SIM_EXIT_CODE", "3"}});
  events_after_end();
  const std::vector<std::string> calls = calls_of_run();
  EXPECT_TRUE(calls.front().starts_with("started "));
  EXPECT_EQ(calls.back(), "ended");
  // The run did reach ready once before failing.
  EXPECT_EQ(count_of(calls, "state ready accepting"), 1u);
  const auto ended = activity->ended();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 3);
  EXPECT_EQ(ended->signal, std::nullopt);
  EXPECT_TRUE(ended->crashed);
}

TEST_F(AgentActivityTest, AnAgentKilledByASignalEndsItsRunAsACrashWithTheSignal) {
  // SIGKILL cannot be caught, so the agent has no chance to exit with a code.
  start({{"KESTRUNE_SIM_TASKS", "0"}, {"KESTRUNE_SIM_CRASH_SIGNAL", std::to_string(SIGKILL)}});
  events_after_end();
  const std::vector<std::string> calls = calls_of_run();
  EXPECT_EQ(calls.back(), "ended");
  const auto ended = activity->ended();
  ASSERT_TRUE(ended);
  // A run ended by a signal has a signal but no exit code.
  EXPECT_EQ(ended->exit_code, std::nullopt);
  EXPECT_EQ(ended->signal, SIGKILL);
  EXPECT_TRUE(ended->crashed);
}

// Nobody takes the events while the agent floods: the lines the page's notice counts are the lines skipped,
// and every line read was either delivered or skipped.
TEST_F(AgentActivityTest, LinesSkippedBehindASlowPageAreCountedOnceEach) {
  // Nobody takes events from the queue until the run has ended, so the 40-event backlog fills
  // early.
  start({{"KESTRUNE_SIM_FLOOD_LINES", "2000"}});
  const std::vector<Json> events = events_after_end();
  std::size_t log_lines = 0;
  for (const auto& e : events)
    if (e["type"] == "log" && e["stream"] != "system") ++log_lines;
  EXPECT_GE(activity->read.load(), 2000u);
  EXPECT_GT(activity->skipped.load(), 0u);
  // Every read line is either delivered or skipped, never both. For example, 2010 read lines with
  // 40 delivered must mean 1970 skipped.
  EXPECT_EQ(activity->read.load(), log_lines + activity->skipped.load());
  // Skip counts are reported late in the run, so this checks again that none arrive after the end.
  EXPECT_FALSE(activity->called_after_end);
}

}  // namespace
}  // namespace orvane
