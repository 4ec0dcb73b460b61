// The platform-neutral parts of the window shell: the packaged page table and its lookup, the bridge
// script's string quoting, and the page bridge over a stand-in main loop.
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/assets.h"
#include "shell/bridge_script.h"
#include "shell/page_bridge.h"
#include "window_support.h"

namespace orvane::testing {
namespace {

using shell::EmbeddedAsset;

TEST(AssetLookup, PathsResolveWithFallbacksToTheEntryDocument) {
  const EmbeddedAsset table[] = {
      {"index.html", nullptr, 0, 0},
      {"assets/index-B0pzftPe.js", nullptr, 0, 0},
      {"assets/index-axwnjJZ4.css", nullptr, 0, 0},
      {"docs.html", nullptr, 0, 0},
      {"guide/index.html", nullptr, 0, 0},
      {"a b/ü.txt", nullptr, 0, 0},
  };
  const std::pair<std::string, std::string> cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-B0pzftPe.js", "assets/index-B0pzftPe.js"},
      {"/assets/index-axwnjJZ4.css/", "assets/index-axwnjJZ4.css"},  // one trailing slash dropped
      {"/docs", "docs.html"},
      {"/guide", "guide/index.html"},
      {"/guide/", "guide/index.html"},
      {"/a%20b/%C3%BC.txt", "a b/ü.txt"},
      {"/no/such/page/at/all", "index.html"},
      {"/assets/index-OTHER.js", "index.html"},
      {"//assets/index-B0pzftPe.js", "index.html"},  // only one leading slash is dropped
      {"/%FF%FE", "index.html"},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(shell::resolve_asset_path(request, table), std::optional<std::string>(expected)) << request;
  }
  const EmbeddedAsset no_entry[] = {{"assets/x.js", nullptr, 0, 0}};
  EXPECT_EQ(shell::resolve_asset_path("/other", no_entry), std::nullopt);
  EXPECT_EQ(shell::serve_asset("/other", no_entry), std::nullopt);
}

TEST(AssetLookup, MediaTypesFollowTheExtension) {
  EXPECT_EQ(shell::media_type_for("index.html"), "text/html");
  EXPECT_EQ(shell::media_type_for("assets/index-B0pzftPe.js"), "text/javascript");
  EXPECT_EQ(shell::media_type_for("assets/index-axwnjJZ4.css"), "text/css");
  EXPECT_EQ(shell::media_type_for("icon.svg"), "image/svg+xml");
  EXPECT_EQ(shell::media_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(shell::media_type_for("LICENSE"), "application/octet-stream");
}

// The table compiled into this build decompresses to exactly the files it was made from.
TEST(AssetLookup, EmbeddedPageMatchesItsSourceFiles) {
  const fs::path root = ORVANE_PAGE_ROOT;
  auto table = shell::embedded_assets();
  ASSERT_FALSE(table.empty());
  bool has_index = false;
  for (const auto& asset : table) {
    has_index |= asset.path == "index.html";
    auto served = shell::serve_asset("/" + std::string(asset.path), table);
    ASSERT_TRUE(served.has_value()) << asset.path;
    EXPECT_EQ(served->path, asset.path);
    EXPECT_EQ(served->body, read_text(root / std::string(asset.path))) << asset.path;
    EXPECT_LT(asset.size, asset.original_size + 16) << asset.path;
  }
  EXPECT_TRUE(has_index);
  EXPECT_EQ(shell::serve_asset("/deep/unknown/route", table)->body, read_text(root / "index.html"));
}

TEST(BridgeScript, QuotesAnyTextForASingleQuotedLiteral) {
  EXPECT_EQ(shell::js_single_quoted(R"([{"a":"it's \"x\" \\ y"}])"), R"([{"a":"it\'s \\"x\\" \\\\ y"}])");
  EXPECT_EQ(shell::js_single_quoted("a\nb\rc"), "a\\nb\\rc");
  EXPECT_EQ(shell::js_single_quoted("x\xE2\x80\xA8y\xE2\x80\xA9z 你"), "x\\u2028y\\u2029z 你");
  std::string script = shell::bridge_script("KEY123");
  EXPECT_NE(script.find("'KEY123'"), std::string::npos);
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
}

// A main loop of its own: tasks posted from any thread run when the test thread says so.
class TestHost final : public shell::BridgeHost {
 public:
  void post_to_main(UniqueFunction<void()> task, std::chrono::milliseconds delay) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    delays.push_back(delay);
    changed_.notify_all();
  }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }

  // Runs what is queued (and what that queues) until nothing is left.
  void run_pending() {
    for (;;) {
      UniqueFunction<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  bool wait_for_task() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return !tasks_.empty(); });
  }

  std::vector<std::string> scripts;
  std::vector<std::chrono::milliseconds> delays;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<UniqueFunction<void()>> tasks_;
};

// What happened to one call's reply, and on which thread.
struct CallLog {
  std::vector<std::string> answers;
  std::vector<std::thread::id> threads;  // of each finish and of the release
  bool released = false;
};

class RecordingCall final : public shell::PendingCall {
 public:
  explicit RecordingCall(CallLog& log) : log_(log) {}
  ~RecordingCall() override {
    log_.released = true;
    log_.threads.push_back(std::this_thread::get_id());
  }
  void finish(const std::string& answer_text) override {
    log_.answers.push_back(answer_text);
    log_.threads.push_back(std::this_thread::get_id());
  }

 private:
  CallLog& log_;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // The invocation key as the injected script carries it.
  std::string key() const {
    const std::string& script = bridge->script();
    auto at = script.find("const key = '") + 13;
    return script.substr(at, script.find('\'', at) - at);
  }
  std::string message(const std::string& cmd, const std::string& args_json = "") const {
    return R"({"key":")" + key() + R"(","cmd":")" + cmd + '"' +
           (args_json.empty() ? "" : ",\"args\":" + args_json) + "}";
  }

  // The bridge script's word that the page took the last batch, as it posts it.
  void acknowledge_events() {
    auto call = bridge->accept(R"({"key":")" + key() + R"(","eventsTaken":true})");
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->events_taken);
    CallLog log;
    bridge->dispatch(std::move(*call), std::make_unique<RecordingCall>(log));
    EXPECT_EQ(log.answers, std::vector<std::string>{"1null"});
    EXPECT_TRUE(log.released);
  }

  TestHost host;
  // Each call's answer object, kept for the test to answer from wherever it likes.
  std::vector<std::pair<std::string, Answer>> dispatched;
  std::shared_ptr<shell::PageBridge> bridge =
      shell::PageBridge::create(host, [this](const std::string& name, const Json* args, Answer answer) {
        if (name == "inline") return answer.resolve(args != nullptr ? *args : Json("no args"));
        if (name == "throws") throw std::runtime_error("dispatch broke");
        dispatched.emplace_back(name, std::move(answer));
      });
  const std::thread::id main_thread = std::this_thread::get_id();
};

TEST_F(PageBridgeTest, CallsWithoutThisRunsKeyAreDropped) {
  EXPECT_EQ(key().size(), 40u);
  auto other = shell::PageBridge::create(host, [](const std::string&, const Json*, Answer) {});
  EXPECT_NE(bridge->script(), other->script()) << "every run draws its own key";

  auto call = bridge->accept(message("inline", R"({"a":[1]})"));
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->name, "inline");
  EXPECT_EQ(call->args, Json::parse(R"({"a":[1]})"));
  EXPECT_FALSE(bridge->accept(message("inline"))->args.has_value());

  std::string wrong_key = message("inline");
  wrong_key.replace(wrong_key.find(key()), 1, key()[0] == 'x' ? "y" : "x");
  for (const std::string& text : {wrong_key, std::string(R"({"cmd":"inline"})"), std::string("not json"),
                                  std::string(""), R"({"key":")" + key() + R"(","cmd":5})"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bridge->accept(text).has_value()) << text;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "bridge: dropped a page call without the current invocation key\n");
    EXPECT_EQ(err.find(key()), std::string::npos);
  }
}

TEST_F(PageBridgeTest, EachCallIsFinishedOnceAndReleasedOnTheMainThread) {
  CallLog inline_call, worker_call, dropped_call, thrown_call;
  bridge->dispatch(*bridge->accept(message("inline", "[1]")), std::make_unique<RecordingCall>(inline_call));
  EXPECT_EQ(inline_call.answers, std::vector<std::string>{"1[1]"}) << "answered within the dispatch";
  EXPECT_TRUE(inline_call.released);

  bridge->dispatch(*bridge->accept(message("throws")), std::make_unique<RecordingCall>(thrown_call));
  EXPECT_EQ(thrown_call.answers, std::vector<std::string>{std::string("0") + kUnansweredText});

  bridge->dispatch(*bridge->accept(message("later")), std::make_unique<RecordingCall>(worker_call));
  bridge->dispatch(*bridge->accept(message("dropped")), std::make_unique<RecordingCall>(dropped_call));
  ASSERT_EQ(dispatched.size(), 2u);
  // A worker answers one, answers it again, and drops the other: the last references to both answers go
  // away on that worker.
  std::thread worker(
      [later = std::move(dispatched[0].second), dropped = std::move(dispatched[1].second)]() mutable {
        later.reject("failed \"there\"");
        later.resolve(1);
      });
  worker.join();
  EXPECT_TRUE(worker_call.answers.empty()) << "nothing reaches the reply before the main loop runs";
  EXPECT_FALSE(worker_call.released);
  host.run_pending();
  EXPECT_EQ(worker_call.answers, std::vector<std::string>{"0failed \"there\""});
  EXPECT_EQ(dropped_call.answers, std::vector<std::string>{std::string("0") + kUnansweredText});
  for (const CallLog* log : {&inline_call, &thrown_call, &worker_call, &dropped_call}) {
    EXPECT_TRUE(log->released);
    for (auto id : log->threads) EXPECT_EQ(id, main_thread);
  }
}

TEST_F(PageBridgeTest, CallsStillWaitingWhenTheBridgeGoesAreReleasedWithItAndLateAnswersDoNothing) {
  CallLog waiting;
  bridge->dispatch(*bridge->accept(message("later")), std::make_unique<RecordingCall>(waiting));
  Answer late = std::move(dispatched[0].second);
  dispatched.clear();
  bridge.reset();
  EXPECT_TRUE(waiting.released);
  EXPECT_TRUE(waiting.answers.empty());
  std::thread([late = std::move(late)]() mutable { late.resolve(1); }).join();
  host.run_pending();
  EXPECT_TRUE(waiting.answers.empty());
}

TEST_F(PageBridgeTest, EventsReachThePageSinkInOrderInBoundedBatches) {
  EventQueue events;
  bridge->deliver_events(events);
  constexpr int kCount = 2500;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i)
      events.push(i % 2 ? "odd" : "even", R"({"seq":)" + std::to_string(i) + "}");
  });
  producer.join();
  ASSERT_TRUE(host.wait_for_task());
  EXPECT_EQ(host.delays.front(), shell::PageBridge::kEventFlushDelay);
  host.run_pending();
  // Each further batch waits for the page to take the one before.
  for (std::size_t sent = 1; sent < 3; ++sent) {
    ASSERT_EQ(host.scripts.size(), sent);
    host.run_pending();
    EXPECT_EQ(host.scripts.size(), sent) << "no batch before the acknowledgement";
    acknowledge_events();
  }

  const std::string prefix = "window.__ORVANE_IPC_EVENTS__&&window.__ORVANE_IPC_EVENTS__('";
  int next = 0;
  for (const auto& script : host.scripts) {
    ASSERT_TRUE(script.starts_with(prefix)) << script.substr(0, 80);
    ASSERT_TRUE(script.ends_with("')"));
    Json batch = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
    EXPECT_LE(batch.size(), shell::PageBridge::kEventBatch);
    for (const auto& item : batch) {
      EXPECT_EQ(item["event"], next % 2 ? "odd" : "even");
      EXPECT_EQ(item["payload"]["seq"], next);
      ++next;
    }
  }
  EXPECT_EQ(next, kCount);
  EXPECT_EQ(host.scripts.size(), 3u);
}

// The page went with its web process while it could still take a batch: nothing is sent into the void
// until the next document says it is ready, and that page gets the events from where the queue stands.
TEST_F(PageBridgeTest, AfterThePageIsLostEventsWaitForTheNextDocument) {
  EventQueue events;
  bridge->deliver_events(events);
  events.push("before", R"({"seq":0})");
  ASSERT_TRUE(host.wait_for_task());
  host.run_pending();
  ASSERT_EQ(host.scripts.size(), 1u);
  acknowledge_events();

  bridge->page_lost();
  events.push("after", R"({"seq":1})");
  ASSERT_TRUE(host.wait_for_task());
  host.run_pending();
  EXPECT_EQ(host.scripts.size(), 1u) << "nothing goes to a page that is gone";
  // The new document's first word.
  acknowledge_events();
  ASSERT_EQ(host.scripts.size(), 2u);
  EXPECT_NE(host.scripts.back().find(R"({"event":"after","payload":{"seq":1}})"), std::string::npos)
      << host.scripts.back();
}

// A main-thread method entered on another thread ends the process at once with a line naming the method
// and the thread, instead of racing the main loop (development builds, which the tests are).
TEST_F(PageBridgeTest, AMainThreadMethodEnteredOnAnotherThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread intruder([this] {
          pthread_setname_np(pthread_self(), "intruder");
          bridge->page_lost();
        });
        intruder.join();
      },
      "thread rule broken: PageBridge::page_lost runs on the main thread only \\(thread [0-9]+\\), but was "
      "entered on thread [0-9]+ \"intruder\"");
}

}  // namespace
}  // namespace orvane::testing
