/*
 * Runs a heartbeat thread that polls an eventfd with the interval as timeout: each timeout calls
 * tick, and the destructor's write to the eventfd ends the thread.
 */
#include "minute_ticker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/start_thread.h"

namespace orvane::history {

MinuteTicker::MinuteTicker(std::chrono::milliseconds interval, std::function<void()> tick)
    : stop_fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (stop_fd_ < 0) return;  // no heartbeat then; the history reads such a run up to its last record
  thread_ = start_thread([fd = stop_fd_, interval, tick = std::move(tick)] {
    pollfd stop{fd, POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&stop, 1, static_cast<int>(interval.count()));
      if (ready > 0) return;
      if (ready == 0) tick();
      // A signal just polls again, restarting the full interval; any other poll error ends the
      // thread.
      if (ready < 0 && errno != EINTR) return;
    }
  });
}

MinuteTicker::~MinuteTicker() {
  if (stop_fd_ < 0) return;
  // Writing makes the eventfd readable, so poll returns at once whatever the interval.
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(stop_fd_);
}

}  // namespace orvane::history
