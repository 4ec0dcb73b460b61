#pragma once
// The lines of a node's persistent log on their way to a window that follows it: one
// "foreign-log-event" per line, {stream, line}, apart from the window's own agent's events.
#include <string>
#include <string_view>
#include <vector>

#include "core/app_services.h"

namespace orvane::node {

inline constexpr std::string_view kForeignLogEventName = "foreign-log-event";

// The event's payload for one line as the persistent log holds it ("<time> <stream> <text>"): the stream
// and the text; a line of any other shape is the text of a "system" line.
std::string foreign_log_event_text(std::string_view log_line);

// Any thread. Queues the lines as one batch; a line that finds the page too far behind is skipped, and
// one "system" line ahead of the next says how many were.
void emit_foreign_log_lines(const AppServices& app, const std::vector<std::string>& lines);

}  // namespace orvane::node
