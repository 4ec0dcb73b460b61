// The command table's own rules (answer once, lanes, argument taking, what dispatch guarantees) with small
// rows of its own; the application's rows are in command_registry_test.cpp.
#include "core/command_table.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/answer.h"
#include "core/decode.h"
#include "core/lanes.h"

namespace orvane {
namespace {

// Every answer a sink received, in order, and the thread it came on.
struct Replies {
  // The mutex guards every field. seen and threads are appended together, so index i in each
  // describes the same answer.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CommandReply> seen;
  std::vector<std::thread::id> threads;

  // Each Answer made here appends under the lock and wakes waiters. The sink may run on whichever
  // thread answers.
  Answer answer() {
    return Answer([this](CommandReply reply) {
      std::lock_guard lock(mutex);
      seen.push_back(std::move(reply));
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    });
  }
  // Waits at most 60 seconds and returns false on timeout, so ASSERT_TRUE fails instead of the
  // test hanging.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= count; });
  }
};

// A gate a worker task waits at until the test opens it.
class Gate {
 public:
  // open_ is set under the lock and the waiters are notified after the lock is released. Once
  // open, the gate stays open, so every later pass() returns at once.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    // The predicate form also handles a gate opened before pass() is called, as well as spurious
    // wakeups.
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::string thread_name() {
  // Sixteen bytes hold a 15-character Linux thread name plus its terminator. Zero-filling leaves
  // an empty string if the call fails.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Six replies are expected in order. A resolve followed by ignored calls; a failed settle; a
// dropped answer that sends kUnansweredText; a moved answer settled once as null; the overwritten
// target's unanswered reply; and finally the new target's [1].
TEST(Answer, AnswersExactlyOnceWhateverHappensToIt) {
  Replies replies;
  {
    Answer answer = replies.answer();
    EXPECT_FALSE(answer.answered());
    answer.resolve(Json{{"a", 1}});
    EXPECT_TRUE(answer.answered());
    // Both calls come after the answer, so neither reaches the sink.
    answer.reject("too late");
    answer.resolve(nullptr);
  }
  {
    Answer answer = replies.answer();
    answer.settle(Result<void>(make_error("failed")));
    // The second settle comes after the answer, so it is ignored.
    answer.settle(Result<Json>(Json(2)));
  }
  { Answer dropped = replies.answer(); }
  {
    // Moving hands the duty over: the moved-from object no longer answers, the new holder does once.
    Answer first = replies.answer();
    Answer second = std::move(first);
    // Reporting answered means the moved-from object sends nothing when it is destroyed.
    EXPECT_TRUE(first.answered());  // NOLINT(bugprone-use-after-move): what a moved-from answer does
    second.settle(Result<void>());
  }
  {
    // Overwriting an unanswered answer drops it: that call still gets its one answer.
    Answer target = replies.answer();
    // The assignment drops the old unanswered answer, which sends kUnansweredText at this point,
    // before the new one resolves with [1].
    target = replies.answer();
    target.resolve_text("[1]");
  }
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, R"({"a":1})"}, {false, "failed"},        {false, kUnansweredText},
      {true, "null"},       {false, kUnansweredText}, {true, "[1]"},
  };
  std::vector<std::pair<bool, std::string>> seen;
  for (const auto& reply : replies.seen) seen.emplace_back(reply.ok, reply.body);
  EXPECT_EQ(seen, expected);
}

TEST(Answer, ASinkThatThrowsStillLeavesTheAnswerAnswered) {
  int calls = 0;
  // The sink counts its calls and throws. The exception passes out of resolve, yet the answer
  // still counts as answered, so the later reject never calls the sink a second time.
  Answer answer([&](const CommandReply&) {
    ++calls;
    throw std::runtime_error("sink failed");
  });
  EXPECT_THROW(answer.resolve(nullptr), std::runtime_error);
  EXPECT_TRUE(answer.answered());
  answer.reject("again");
  EXPECT_EQ(calls, 1);
}

// Two test lanes: slow with one thread and fast with two. Their names are short enough to fit a
// thread name.
constexpr LaneDefinition kTestLanes[] = {{Lane{"slow"}, 1}, {Lane{"fast"}, 2}};

TEST(Lanes, EachLaneRunsOnItsOwnNamedThreads) {
  Lanes lanes(kTestLanes);
  std::promise<std::string> slow_name, fast_name;
  lanes.post(Lane{"slow"}, [&] { slow_name.set_value(thread_name()); });
  lanes.post(Lane{"fast"}, [&] { fast_name.set_value(thread_name()); });
  // Each lane names its threads after the lane, which is what thread_name() reads back.
  EXPECT_EQ(slow_name.get_future().get(), "slow");
  EXPECT_EQ(fast_name.get_future().get(), "fast");
}

TEST(Lanes, ABlockedLaneDoesNotHoldBackAnother) {
  Lanes lanes(kTestLanes);
  Gate gate;
  std::atomic<bool> slow_done{false};
  lanes.post(Lane{"slow"}, [&] {
    gate.pass();
    slow_done = true;
  });
  std::promise<void> fast_ran;
  lanes.post(Lane{"fast"}, [&] { fast_ran.set_value(); });
  fast_ran.get_future().get();  // would hang if the lanes shared the one blocked thread
  // The slow task is still waiting at the gate while the fast one has already run.
  EXPECT_FALSE(slow_done.load());
  gate.open();
  // wait_idle returns only after the slow task has passed the gate.
  lanes.wait_idle();
  EXPECT_TRUE(slow_done.load());
}

TEST(Lanes, WaitIdleCoversWorkPostedFromAnotherLaneAndTasksMayOwnMoveOnlyState) {
  Lanes lanes(kTestLanes);
  std::atomic<int> done{0};
  auto token = std::make_unique<int>(7);
  // The task owns a unique_ptr, so it is move-only, and post must accept it. The inner task is
  // posted from a fast-lane thread, yet wait_idle still waits for it, so done ends at 7.
  lanes.post(Lane{"fast"}, [&, token = std::move(token)] {
    lanes.post(Lane{"slow"}, [&, value = *token] {
      std::this_thread::yield();
      done += value;
    });
  });
  lanes.wait_idle();
  EXPECT_EQ(done.load(), 7);
}

TEST(Lanes, UnknownOrInvalidLanesAreProgrammingErrors) {
  Lanes lanes(kTestLanes);
  EXPECT_TRUE(lanes.has(Lane{"slow"}));
  // kMainLoop is not a worker lane: has() is false for it and posting to it throws. Duplicate
  // names, the main loop among the definitions, and zero threads are all refused at construction.
  EXPECT_FALSE(lanes.has(kMainLoop));
  EXPECT_THROW(lanes.post(Lane{"nowhere"}, [] {}), std::logic_error);
  EXPECT_THROW(lanes.post(kMainLoop, [] {}), std::logic_error);
  const LaneDefinition twice[] = {{Lane{"a"}, 1}, {Lane{"a"}, 1}};
  EXPECT_THROW(Lanes{twice}, std::logic_error);
  const LaneDefinition main_loop[] = {{kMainLoop, 1}};
  EXPECT_THROW(Lanes{main_loop}, std::logic_error);
  const LaneDefinition no_threads[] = {{Lane{"a"}, 0}};
  EXPECT_THROW(Lanes{no_threads}, std::logic_error);
}

TEST(Lanes, TheApplicationLanesAreDefined) {
  // Default-constructed lanes use the application's own definitions.
  Lanes lanes;
  for (Lane lane :
       {kWorkerLane, kNetworkLane, kCatalogLane, kCredentialLane, kActivationLane, kProbeLane, kGpuLane})
    EXPECT_TRUE(lanes.has(lane));
}

// A peer that never answers holds only its own kind of work: each kind waiting outside has its own lane.
TEST(Lanes, WorkThatWaitsOutsideHasLanesOfItsOwn) {
  // Each waiting lane is distinct from the worker lane, and each appears once in this list.
  const Lane waiting[] = {kNetworkLane, kCatalogLane, kCredentialLane, kActivationLane, kGpuLane};
  for (Lane lane : waiting) {
    EXPECT_NE(lane, kWorkerLane) << lane.name;
    EXPECT_EQ(std::count(std::begin(waiting), std::end(waiting), lane), 1) << lane.name;
  }
  Lanes lanes;
  std::promise<void> blocked_forever;
  auto never = blocked_forever.get_future().share();
  std::promise<void> activated;
  // Every thread of every other lane waits on something that never comes.
  for (const auto& definition : kWorkerLanes) {
    if (definition.lane == kActivationLane) continue;
    for (unsigned i = 0; i < definition.threads; ++i) lanes.post(definition.lane, [never] { never.wait(); });
  }
  lanes.post(kActivationLane, [&] { activated.set_value(); });
  EXPECT_EQ(activated.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Releasing the blocked tasks lets those threads finish before lanes goes out of scope.
  blocked_forever.set_value();
}

class CommandTableTest : public ::testing::Test {
 protected:
  Lanes lanes{kTestLanes};
  Gate gate;
};

TEST_F(CommandTableTest, InlineRowsAnswerWithinDispatchAndLaneRowsLater) {
  std::vector<CommandRow> rows;
  rows.push_back(command_row("inline", kMainLoop, [](Answer& answer) { answer.resolve("here"); }));
  rows.push_back(command_row("waits", Lane{"slow"}, [this](Answer& answer) {
    gate.pass();
    answer.resolve(thread_name());
  }));
  CommandTable table(std::move(rows), lanes);
  Replies replies;

  // This call is dispatched first but answered second.
  table.dispatch("waits", nullptr, replies.answer());
  // The slow call is still waiting on its lane; an inline call answers at once, on this thread.
  table.dispatch("inline", nullptr, replies.answer());
  {
    std::lock_guard lock(replies.mutex);
    ASSERT_EQ(replies.seen.size(), 1u);
    EXPECT_EQ(replies.seen[0].body, "\"here\"");
    EXPECT_EQ(replies.threads[0], std::this_thread::get_id());
  }
  gate.open();
  // Once the gate opens, the slow row answers on the slow lane's thread, and its body is that
  // thread's name.
  ASSERT_TRUE(replies.wait_for(2));
  std::lock_guard lock(replies.mutex);
  EXPECT_EQ(replies.seen[1].body, "\"slow\"");
  EXPECT_NE(replies.threads[1], std::this_thread::get_id());
}

// The table belongs to the thread that made it: a dispatch from a lane's thread (a handler calling back in)
// ends the process at once, naming the method and the thread.
TEST_F(CommandTableTest, DispatchFromAnotherThreadEndsTheProcess) {
  // The threadsafe style re-runs the test binary for the death check, which matters here because
  // the lane threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<CommandRow> rows;
  rows.push_back(command_row("inline", kMainLoop, [](Answer& answer) { answer.resolve("here"); }));
  const CommandTable table(std::move(rows), lanes);
  Replies replies;
  EXPECT_DEATH(
      {
        std::promise<void> dispatched;
        lanes.post(Lane{"fast"}, [&] {
          // Calling dispatch on a fast-lane thread breaks the table's thread rule. The regex
          // matches the message that names both thread ids and the lane thread's name.
          table.dispatch("inline", nullptr, replies.answer());
          dispatched.set_value();
        });
        dispatched.get_future().wait();
      },
      "thread rule broken: CommandTable::dispatch runs on the thread that made the command table only "
      "\\(thread [0-9]+\\), but was entered on thread [0-9]+ \"fast\"");
}

TEST_F(CommandTableTest, ArgumentsAreTakenBeforeTheHandlerRuns) {
  std::atomic<int> handled{0};
  std::vector<CommandRow> rows;
  // A missing key, or arguments that are not an object such as "[]", count as missing. A wrong
  // type is refused, and extra keys are ignored.
  rows.push_back(command_row("needs_text", Lane{"fast"},
                             RequiredArgument<std::string>{"text", decode::as_string},
                             [&](const std::string& text, Answer& answer) {
                               ++handled;
                               answer.resolve(text);
                             }));
  // An absent argument object or an explicit null gives nullopt to the handler. A value of any
  // other wrong type is refused.
  rows.push_back(command_row("maybe_text", kMainLoop,
                             NullableArgument<std::string>{"text", decode::as_string},
                             [&](const std::optional<std::string>& text, Answer& answer) {
                               ++handled;
                               answer.resolve(text ? Json(*text) : Json("nothing"));
                             }));
  CommandTable table(std::move(rows), lanes);
  const struct {
    const char* name;
    const char* args;  // null: no argument object at all
    bool ok;
    const char* body;
  } cases[] = {
      {"needs_text", nullptr, false,
       "invalid args `text` for command `needs_text`: command needs_text missing required key text"},
      {"needs_text", "[]", false,
       "invalid args `text` for command `needs_text`: command needs_text missing required key text"},
      {"needs_text", R"({"text":1})", false,
       "invalid args `text` for command `needs_text`: invalid type: integer `1`, expected a string"},
      {"needs_text", R"({"text":"hi","other":1})", true, "\"hi\""},
      {"maybe_text", nullptr, true, "\"nothing\""},
      {"maybe_text", R"({"text":null})", true, "\"nothing\""},
      {"maybe_text", R"({"text":"x"})", true, "\"x\""},
      {"maybe_text", R"({"text":false})", false,
       "invalid args `text` for command `maybe_text`: invalid type: boolean `false`, expected a string"},
  };
  // Only successful cases should reach a handler, so the expected count rises just for them.
  int expected_handled = 0;
  for (const auto& c : cases) {
    Replies replies;
    std::optional<Json> args;
    if (c.args != nullptr) args = Json::parse(c.args);
    table.dispatch(c.name, args ? &*args : nullptr, replies.answer());
    ASSERT_TRUE(replies.wait_for(1));
    // Waiting for idle lets a handler that answered finish its increment before the count is
    // compared.
    lanes.wait_idle();
    std::lock_guard lock(replies.mutex);
    ASSERT_EQ(replies.seen.size(), 1u);
    EXPECT_EQ(replies.seen[0].ok, c.ok) << c.name << " " << (c.args ? c.args : "(none)");
    EXPECT_EQ(replies.seen[0].body, c.body);
    expected_handled += c.ok ? 1 : 0;
    EXPECT_EQ(handled.load(), expected_handled) << "a refused call must not reach its handler";
  }
}

// The results: a throw, inline or on a lane, rejects with the exception's message; forgetting
// gives kUnansweredText; a throw after answering keeps the first answer; and an answer that was
// handed over resolves later, once.
TEST_F(CommandTableTest, HandlersThatThrowOrForgetStillAnswerOnce) {
  std::vector<CommandRow> rows;
  rows.push_back(
      command_row("throws_inline", kMainLoop, [](Answer&) { throw std::runtime_error("inline broke"); }));
  rows.push_back(
      command_row("throws_on_lane", Lane{"fast"}, [](Answer&) { throw std::runtime_error("lane broke"); }));
  rows.push_back(command_row("forgets", Lane{"fast"}, [](Answer&) {}));
  rows.push_back(command_row("answers_then_throws", kMainLoop, [](Answer& answer) {
    answer.resolve(1);
    throw std::runtime_error("after the answer");
  }));
  // A handler may move its answer on and answer later, from elsewhere.
  rows.push_back(command_row("hands_over", kMainLoop, [this](Answer& answer) {
    // The answer moves into the posted task. The moved-from handler argument then reports
    // answered, so the table adds no reply when the handler returns.
    lanes.post(Lane{"slow"}, [answer = std::move(answer)]() mutable { answer.resolve("later"); });
  }));
  CommandTable table(std::move(rows), lanes);
  // Each expected string is "1" or "0" for ok, followed by the body. For example, "11" means ok
  // with body 1.
  const std::pair<const char*, std::string> cases[] = {
      {"throws_inline", "0inline broke"},
      {"throws_on_lane", "0lane broke"},
      {"forgets", std::string("0") + kUnansweredText},
      {"answers_then_throws", "11"},
      {"hands_over", "1\"later\""},
  };
  for (const auto& [name, expected] : cases) {
    Replies replies;
    table.dispatch(name, nullptr, replies.answer());
    ASSERT_TRUE(replies.wait_for(1)) << name;
    lanes.wait_idle();
    std::lock_guard lock(replies.mutex);
    ASSERT_EQ(replies.seen.size(), 1u) << name;
    EXPECT_EQ((replies.seen[0].ok ? "1" : "0") + replies.seen[0].body, expected) << name;
  }
}

TEST_F(CommandTableTest, NamesAreExactAndRowsAreChecked) {
  std::vector<CommandRow> rows;
  rows.push_back(command_row("cmd", kMainLoop, [](Answer& answer) { answer.resolve(nullptr); }));
  CommandTable table(std::move(rows), lanes);
  // An unknown name is answered within dispatch, so the reply is checked at once without waiting.
  for (const char* name : {"Cmd", " cmd", "cmd ", "", "cmd\n"}) {
    Replies replies;
    table.dispatch(name, nullptr, replies.answer());
    ASSERT_EQ(replies.seen.size(), 1u);
    EXPECT_EQ(replies.seen[0].body, "Command " + std::string(name) + " not found");
  }

  // Two rows with the same name are refused at construction even though they sit on different
  // lanes. A row naming a lane that Lanes lacks is refused too.
  auto twice = [] {
    std::vector<CommandRow> rows;
    rows.push_back(command_row("same", kMainLoop, [](Answer&) {}));
    rows.push_back(command_row("same", Lane{"fast"}, [](Answer&) {}));
    return rows;
  };
  EXPECT_THROW(CommandTable(twice(), lanes), std::logic_error);
  std::vector<CommandRow> unknown_lane;
  unknown_lane.push_back(command_row("lost", Lane{"elsewhere"}, [](Answer&) {}));
  EXPECT_THROW(CommandTable(std::move(unknown_lane), lanes), std::logic_error);
}

}  // namespace
}  // namespace orvane
