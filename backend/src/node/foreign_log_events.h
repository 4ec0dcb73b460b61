#pragma once
// The lines of a node's persistent log on their way to a window that follows it: one
// "foreign-log-event" per line, {stream, line}, apart from the window's own agent's events.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_services.h"

namespace orvane::node {

inline constexpr std::string_view kForeignLogEventName = "foreign-log-event";

// The event's payload for one line as the persistent log holds it ("<time> <stream> <text>"): the stream
// and the text; a line of any other shape is the text of a "system" line.
std::string foreign_log_event_text(std::string_view log_line);

// The lines of one follow on their way to the page, as a live log shows a burst: a line that finds the
// page too far behind is held with the newest ones (as many as the page's log keeps); once the page has
// caught up it gets one "system" line saying how many were left out, then the held lines in order. The
// follower's thread only.
class ForeignLogDelivery {
 public:
  static constexpr std::size_t kHeldLines = 500;

  explicit ForeignLogDelivery(const AppServices& app) : app_(app) {}

  // The lines of one read, queued as one batch. An empty list (the log was quiet for a poll) still sends
  // what is held once the page has caught up, since no next line may come to carry it.
  void deliver(const std::vector<std::string>& lines);

 private:
  const AppServices& app_;
  std::deque<std::string> held_;
  std::uint64_t omitted_ = 0;
  bool behind_ = false;
};

}  // namespace orvane::node
