#pragma once
// What wakes `orvane node run`'s thread: an event for it, or a stop request (also from a signal handler).
#include <chrono>
#include <optional>

namespace orvane::node {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Any thread. False when the system had no descriptor to give.
  bool usable() const { return fd_ >= 0; }
  // Any thread, and signal handlers: it only writes to an eventfd.
  void signal() const;
  // The waiting thread. Waits until signalled, at most `limit` (none: no limit), and clears the signal.
  void wait(std::optional<std::chrono::milliseconds> limit) const;

 private:
  int fd_;
};

}  // namespace orvane::node
