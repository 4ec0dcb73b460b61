#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/answer.h"
#include "core/event_queue.h"
#include "core/json.h"
#include "core/thread_rule.h"
#include "core/unique_function.h"

// The page side of the window shell that every web view backend shares: the invocation-key check, one
// answer per call delivered on the main thread, and events batched into the page's sink function. A
// backend supplies the primitives below and hands over the page's messages. The bridge's main thread is
// the one that created it; its main-thread methods check that they run there (development builds).
namespace orvane::shell {

// What a web view backend gives the bridge.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // Any thread. Queues `task` on the main loop to run after `delay`; never runs it before returning.
  virtual void post_to_main(UniqueFunction<void()> task, std::chrono::milliseconds delay) = 0;
  // Main thread. Runs `script` in the page's main frame without waiting for a result; nothing without a page.
  virtual void evaluate_script(const std::string& script) = 0;
};

// A page call's way back to its promise, made by the backend (it holds the web view's reply object). Used
// and destroyed on the main thread only.
class PendingCall {
 public:
  // Main thread.
  virtual ~PendingCall() = default;
  // Main thread, once: settles the promise with `answer_text` ("1" + JSON, or "0" + error text), which the
  // bridge script decodes.
  virtual void finish(const std::string& answer_text) = 0;
};

// A message that passed the invocation-key check: a command call, or the page's word that it has taken
// the last batch of events and is ready for the next.
struct PageCall {
  std::string name;
  std::optional<Json> args;   // absent when the page sent no argument object
  bool events_taken = false;  // an acknowledgement, not a call: `name` is empty
};

// Takes every accepted call. Runs on the main thread; the answer may be given later from any thread.
using Dispatch = std::function<void(const std::string& name, const Json* args, Answer answer)>;

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  static constexpr std::size_t kEventBatch = 1000;
  // Events emitted close together share one evaluation.
  static constexpr std::chrono::milliseconds kEventFlushDelay{8};

  // Main thread (the thread that runs the main loop). Draws this run's invocation key. `host` outlives the
  // bridge.
  static std::shared_ptr<PageBridge> create(BridgeHost& host, Dispatch dispatch);
  // Main thread. Calls still waiting are released unanswered here, on the main thread.
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Any thread. The script to inject into the main frame before any page script runs.
  const std::string& script() const { return script_; }

  // Main thread. Reads a message posted by the bridge script. A message without this run's key (or not a
  // call at all) is dropped with one line on standard error, and the backend does not answer it.
  std::optional<PageCall> accept(std::string_view message) const;

  // Main thread. Dispatches an accepted call. `pending` is finished exactly once, and released, on the main
  // thread, whichever thread answers; a handler that throws is answered with the exception's text. An
  // acknowledgement is answered at once and lets the next batch of events go.
  void dispatch(PageCall call, std::unique_ptr<PendingCall> pending);

  // Main thread, once, before the first event is pushed: `events` goes to the page from now on, up to
  // kEventBatch events per evaluation of the page's sink function. After a batch the next waits until the
  // page acknowledges it (the bridge script does once its listeners have run, and again whenever a new
  // document starts), so nothing piles up inside the web view; what waits meanwhile is the queue's, and
  // the queue bounds it. The queue must outlive the bridge's use.
  void deliver_events(EventQueue& events);

  // Main thread. The page's document is gone with its web process (a crash): a batch it had will never be
  // acknowledged. Nothing more is sent into the void; the events wait in the queue until the next document
  // says it is ready (the bridge script does as it starts), and that page gets them from where the queue
  // stands. The backend loads the page again.
  void page_lost();

 private:
  PageBridge(BridgeHost& host, Dispatch dispatch);
  // Main thread: settles and releases call `id`, if it still waits.
  void finish(std::uint64_t id, const CommandReply& reply);
  // Main thread: the next batch of events, unless the page has not taken the last one.
  void flush_events();

  BridgeHost& host_;
  Dispatch dispatch_;
  std::string key_;
  std::string script_;
  OwnerThread main_thread_;
  // Main thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<PendingCall>> pending_;
  std::uint64_t next_id_ = 0;
  EventQueue* events_ = nullptr;
  bool awaiting_ack_ = false;  // a batch went to the page and it has not said it took it
};

}  // namespace orvane::shell
