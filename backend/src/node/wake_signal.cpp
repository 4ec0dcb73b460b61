#include "wake_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace orvane::node {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::signal() const {
  const std::uint64_t one = 1;
  // A counter that is already full still wakes the waiter.
  (void)!::write(fd_, &one, sizeof one);
}

void WakeSignal::wait(std::optional<std::chrono::milliseconds> limit) const {
  pollfd wake{fd_, POLLIN, 0};
  const int timeout = limit ? static_cast<int>(std::clamp<std::int64_t>(limit->count(), 0, INT_MAX)) : -1;
  (void)::poll(&wake, 1, timeout);
  std::uint64_t count = 0;
  (void)!::read(fd_, &count, sizeof count);
}

}  // namespace orvane::node
