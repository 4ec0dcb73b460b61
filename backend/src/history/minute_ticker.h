#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvane::history {

// A thread that calls `tick` every `interval` until the ticker is destroyed. It waits on an eventfd, so the
// destructor ends it at once, and it takes no lock.
class MinuteTicker {
 public:
  // Any thread.
  MinuteTicker(std::chrono::milliseconds interval, std::function<void()> tick);
  // Any thread but the ticker's own: ends the thread and joins it.
  ~MinuteTicker();
  MinuteTicker(const MinuteTicker&) = delete;
  MinuteTicker& operator=(const MinuteTicker&) = delete;

 private:
  int stop_fd_;
  std::thread thread_;
};

}  // namespace orvane::history
