#pragma once

#include <string_view>
#include <thread>

#include "core/build_variant.h"

namespace orvane {

// Any thread. Writes one line naming `method`, the thread it must run on and the thread that entered it,
// then aborts: a thread rule broken is a fault of the program, found where it happens.
[[noreturn]] void thread_rule_broken(std::string_view method, std::string_view rule,
                                     std::thread::id owner) noexcept;

// The one thread some methods of an object belong to: the thread that made the object (for the window and
// the page bridge, the thread that runs the main loop). Such a method says so in its header ("Main
// thread.") and calls `check` where it is entered; a method that any thread may call says "Any thread.".
// Copies belong to the same thread.
class OwnerThread {
 public:
  // The calling thread, named "the main thread" in messages.
  OwnerThread() noexcept : OwnerThread("the main thread") {}
  // `rule` names the thread for the message; a text of static storage.
  explicit OwnerThread(std::string_view rule) noexcept : id_(std::this_thread::get_id()), rule_(rule) {}

  // Any thread. Whether the calling thread is the owner (in every build).
  bool is_current() const noexcept { return std::this_thread::get_id() == id_; }

  // Any thread. In development builds, ends the process when the calling thread is not the owner, naming
  // `method` and both threads; release executables skip it.
  void check(std::string_view method) const noexcept {
    if (kDevelopmentChecks) {
      if (!is_current()) thread_rule_broken(method, rule_, id_);
    }
  }

 private:
  std::thread::id id_;
  std::string_view rule_;
};

}  // namespace orvane
