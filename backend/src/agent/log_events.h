#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_services.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "line_cleaning.h"
#include "supervisor_state.h"

// Log delivery: cleaning the lines log capture (log_capture.h) hands over and delivering them (live, or held
// back while the page is hidden), and the one event channel to the page.
namespace orvane::agent {

inline constexpr std::string_view kProcessEventName = "provider-process-event";
std::string replay_notice(std::uint64_t omitted, std::size_t replayed);
// The "system" line that stands for live lines skipped while the page was behind.
std::string skipped_lines_notice(std::uint64_t skipped);

void emit_event(const AppServices& app, const Json& event);
// A "log" event as JSON text.
std::string log_event_text(std::string_view stream, std::string_view line);
// The same, appended to `out`. `plain`: the line is known to be ASCII that a JSON string holds unchanged
// (is_plain_json_ascii), so it is copied rather than escaped.
void append_log_event_text(std::string& out, std::string_view stream, std::string_view line,
                           bool plain = false);

// Any thread. Records whether the page shows the log; showing it again replays the held-back lines (with a
// notice of those left out) before any line a reader sends after it.
Result<void> set_log_stream_visible(const AppServices& app, Guarded<ProviderLogEventState>& log_events,
                                    bool visible);

// One reader's cleaned lines on their way to the page: live, or held back while the log is hidden or the
// page is behind. Live lines gathered between two `send` calls go out as one batch of events, written in
// place. A line that finds the page too far behind is held with the newest lines (ProviderLogEventState);
// once the page has caught up it gets one notice of the lines left out (skipped_lines_notice), then the
// held lines in order. Visibility is looked up once per read while the log is visible and the page keeps
// up. The thread that reads the stream only.
class LogLineDelivery {
 public:
  // `stream` must outlive the delivery.
  LogLineDelivery(const AppServices& app, Guarded<ProviderLogEventState>& log_events, std::string_view stream)
      : app_(app), log_events_(log_events), stream_(stream) {}
  LogLineDelivery(const LogLineDelivery&) = delete;
  LogLineDelivery& operator=(const LogLineDelivery&) = delete;

  // A cleaned line; `plain` as for append_log_event_text.
  void deliver(std::string_view line, bool plain = false);
  // Sends the live lines gathered so far. Called after every read, and before the reader emits any other
  // event, so that the page sees everything in the order it was read.
  void send() {
    app_.emit_batch(batch_);
    live_ = false;
  }
  // The live lines skipped since the last call (those the page's notice counts).
  std::size_t take_skipped() { return std::exchange(skipped_, 0); }
  // Lines this delivery held back because the page was behind may still be waiting: the reader calls
  // `catch_up` whenever its stream has been quiet for a moment, since no next line may come to send them.
  bool holding() const { return holding_; }
  // Sends the lines held back while the page was behind once it has caught up (half the backlog taken).
  void catch_up();
  // Sends them whatever the backlog (they are bounded): before an event that is never skipped and at the
  // end of the stream, so that they keep their place ahead of it. Lines held while the log is hidden wait
  // for it to be shown.
  void release_held();

 private:
  void hold(ProviderLogEventState& held, std::string_view line);

  const AppServices& app_;
  Guarded<ProviderLogEventState>& log_events_;
  std::string_view stream_;
  EventBatch batch_;
  // The log was visible and the page kept up at a line since the last `send`: the rest of the read goes
  // live without asking again (a change of visibility takes effect from the next read).
  bool live_ = false;
  std::size_t skipped_ = 0;
  bool holding_ = false;
};

}  // namespace orvane::agent
