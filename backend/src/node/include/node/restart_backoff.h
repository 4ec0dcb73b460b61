#pragma once
// When `orvane node run` starts a crashed agent again: after 1, 2, 4 … s, at most 60 s; an agent that
// stayed up 10 minutes starts the count over; the fifth crash within 10 minutes gives the node up.
#include <chrono>
#include <deque>
#include <optional>

namespace orvane::node {

struct RestartRules {
  std::chrono::milliseconds first_delay{std::chrono::seconds(1)};
  std::chrono::milliseconds longest_delay{std::chrono::seconds(60)};
  // An agent up this long has recovered: its next crash waits `first_delay` again.
  std::chrono::milliseconds stable_uptime{std::chrono::minutes(10)};
  // This many crashes within `crash_window` and the node is given up.
  int crashes_to_give_up = 5;
  std::chrono::milliseconds crash_window{std::chrono::minutes(10)};
};

// The crashes of one run and the delay each one earns. Used by one thread (the run's own).
class RestartBackoff {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Any thread.
  explicit RestartBackoff(RestartRules rules = {}) : rules_(rules) {}

  // The thread that owns it. The agent that started at `started` crashed at `now`: the delay before the
  // next start, or nothing when the node is given up.
  std::optional<std::chrono::milliseconds> after_crash(TimePoint started, TimePoint now);

 private:
  RestartRules rules_;
  std::chrono::milliseconds next_delay_{0};
  std::deque<TimePoint> crashes_;
};

}  // namespace orvane::node
