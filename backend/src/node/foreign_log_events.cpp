/*
 * Turns the agent's log lines into JSON events {"stream", "line"} and hands them to the app in
 * batches. When the app has no room, ForeignLogDelivery holds the newest kHeldLines lines and
 * counts those dropped. On a later call with room, it sends a skipped-lines notice first, then the
 * held lines, then the new ones, keeping their order.
 */
#include "foreign_log_events.h"

#include <cstdint>

#include "core/json.h"
#include "core/translation.h"
#include "core/utf8.h"

namespace orvane::node {
namespace {

std::string foreign_event_text(std::string_view stream, std::string_view line) {
  std::string out = R"({"stream":)";
  append_json_string(out, stream);
  out += R"(,"line":)";
  append_json_string(out, line);
  out += '}';
  return out;
}

std::string foreign_skipped_lines_event(std::uint64_t skipped) {
  return foreign_event_text("system", fill(trn("Output came too fast; %s line was left out.",
                                               "Output came too fast; %s lines were left out.", skipped),
                                           {std::to_string(skipped)}));
}

}  // namespace

// Invalid UTF-8 is repaired first. "12:00 stdout hi" gives stream "stdout" and line "hi"; a line
// with fewer than two spaces or an unknown stream goes whole under "system".
std::string foreign_log_event_text(std::string_view log_line) {
  const std::string valid = utf8::to_valid(log_line);
  const std::string_view line = valid;
  // The time has no space in it; the stream is one word.
  const std::size_t time_end = line.find(' ');
  if (time_end != std::string_view::npos) {
    const std::size_t stream_end = line.find(' ', time_end + 1);
    if (stream_end != std::string_view::npos) {
      const std::string_view stream = line.substr(time_end + 1, stream_end - time_end - 1);
      if (stream == "stdout" || stream == "stderr" || stream == "system")
        return foreign_event_text(stream, line.substr(stream_end + 1));
    }
  }
  return foreign_event_text("system", line);
}

void ForeignLogDelivery::deliver(const std::vector<std::string>& lines) {
  EventBatch batch;
  // Catching up is attempted only once per call, before new lines, so held lines always go out
  // before newer ones.
  if (behind_ && app_.has_event_room_for(0, 0, /*catching_up=*/true)) {
    if (omitted_ > 0) batch.add(kForeignLogEventName, foreign_skipped_lines_event(omitted_));
    for (const std::string& line : held_) batch.add(kForeignLogEventName, foreign_log_event_text(line));
    held_.clear();
    omitted_ = 0;
    behind_ = false;
  }
  for (const std::string& line : lines) {
    if (!behind_) {
      std::string event = foreign_log_event_text(line);
      // Once one line does not fit, behind_ stays set and every later line of this call is held,
      // so none jumps ahead.
      if (app_.has_event_room_for(batch.size() + 1, batch.bytes() + event.size(), /*catching_up=*/false)) {
        batch.add(kForeignLogEventName, event);
        continue;
      }
      behind_ = true;
    }
    // When the hold is full, the oldest line is dropped and counted for the notice.
    if (held_.size() >= kHeldLines) {
      held_.pop_front();
      ++omitted_;
    }
    held_.push_back(line);
  }
  // The batch is emitted on every call and may be empty.
  app_.emit_batch(batch);
}

}  // namespace orvane::node
