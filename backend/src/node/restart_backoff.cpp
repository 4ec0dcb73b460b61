#include "node/restart_backoff.h"

#include <algorithm>

namespace orvane::node {

std::optional<std::chrono::milliseconds> RestartBackoff::after_crash(TimePoint started, TimePoint now) {
  if (now - started >= rules_.stable_uptime || next_delay_.count() == 0) next_delay_ = rules_.first_delay;
  crashes_.push_back(now);
  while (now - crashes_.front() >= rules_.crash_window) crashes_.pop_front();
  if (static_cast<int>(crashes_.size()) >= rules_.crashes_to_give_up) return std::nullopt;
  const std::chrono::milliseconds delay = std::min(next_delay_, rules_.longest_delay);
  next_delay_ = std::min(delay * 2, rules_.longest_delay);
  return delay;
}

}  // namespace orvane::node
