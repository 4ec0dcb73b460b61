#include "log_events.h"

#include <vector>

#include "core/translation.h"

namespace orvane::agent {

std::string replay_notice(std::uint64_t omitted, std::size_t replayed) {
  return fill(
      trn("While the window was hidden, %1$s older line was left out; only the last %2$s are shown.",
          "While the window was hidden, %1$s older lines were left out; only the last %2$s are shown.",
          omitted),
      {std::to_string(omitted), std::to_string(replayed)});
}

std::string skipped_lines_notice(std::uint64_t skipped) {
  return fill(trn("Output came too fast; %s line was left out.",
                  "Output came too fast; %s lines were left out.", skipped),
              {std::to_string(skipped)});
}

namespace {

std::string skipped_lines_event(std::uint64_t skipped) {
  return log_event_text("system", skipped_lines_notice(skipped));
}

constexpr SheddableEvent kLiveLogLine{kProcessEventName, &skipped_lines_event};

}  // namespace

void emit_event(const AppServices& app, const Json& event) { app.emit(kProcessEventName, event); }

std::string log_event_text(std::string_view stream, std::string_view line) {
  std::string out;
  out.reserve(line.size() + stream.size() + 40);
  append_log_event_text(out, stream, line);
  return out;
}

void append_log_event_text(std::string& out, std::string_view stream, std::string_view line, bool plain) {
  // Written directly rather than through a Json tree: this runs once per agent line.
  out += R"({"type":"log","stream":)";
  append_json_string(out, stream);
  out += R"(,"line":)";
  if (plain) {
    out += '"';
    out += line;
    out += '"';
  } else {
    append_json_string(out, line);
  }
  out += '}';
}

namespace {

// Queues the held lines behind `notice` (none when empty) as one batch, before the caller lets go of the
// log lock: a reader that takes the lock next sends only after them.
void send_held(const AppServices& app, ProviderLogEventState& held, const std::string& notice) {
  EventBatch batch;
  if (!notice.empty()) batch.add(kProcessEventName, log_event_text("system", notice));
  for (const auto& entry : held.buffer)
    batch.add_written(kProcessEventName,
                      [&](std::string& out) { append_log_event_text(out, entry.stream, entry.line); });
  held.buffer.clear();
  held.omitted = 0;
  held.behind = false;
  app.emit_batch(batch);
}

// After the page fell behind: the lines left out, then the newest ones held.
void send_held_after_gap(const AppServices& app, ProviderLogEventState& held) {
  send_held(app, held, held.omitted > 0 ? skipped_lines_notice(held.omitted) : std::string());
}

}  // namespace

void LogLineDelivery::hold(ProviderLogEventState& held, std::string_view line) {
  ProviderBufferedLog entry;
  if (held.buffer.size() >= ProviderLogEventState::kCapacity) {
    // The oldest line's buffers are reused for the newest.
    entry = std::move(held.buffer.front());
    held.buffer.pop_front();
    ++held.omitted;
    // Left out because the page fell behind (a hidden log's omissions are the hidden log's own).
    if (held.visible) ++skipped_;
  }
  entry.stream.assign(stream_);
  entry.line.assign(line);
  held.buffer.push_back(std::move(entry));
}

void LogLineDelivery::deliver(std::string_view line, bool plain) {
  if (!live_) {
    auto state = log_events_.lock();
    if (state) {
      auto& held = **state;
      if (held.visible && held.behind && app_.has_event_room_for(0, 0, /*catching_up=*/true))
        send_held_after_gap(app_, held);
      if (!held.visible || held.behind) {
        holding_ = holding_ || held.visible;
        hold(held, line);
        return;
      }
    }
    // Visible and keeping up, or the lock is broken: deliver at once.
    live_ = true;
  }
  if (app_.has_event_room_for(batch_.size() + 1, batch_.bytes() + line.size(), /*catching_up=*/false)) {
    batch_.add_written(kProcessEventName,
                       [&](std::string& out) { append_log_event_text(out, stream_, line, plain); });
    return;
  }
  // The page is behind. What this read gathered goes first; this line and the ones after it wait for the
  // page with the newest kept.
  send();
  auto state = log_events_.lock();
  if (!state) {
    // Nowhere to hold it: the queue skips it and counts it in a notice of its own.
    if (app_.admit_sheddable(kLiveLogLine, batch_))
      batch_.add_written(kProcessEventName,
                         [&](std::string& out) { append_log_event_text(out, stream_, line, plain); });
    else
      ++skipped_;
    return;
  }
  auto& held = **state;
  held.behind = true;
  holding_ = true;
  hold(held, line);
}

void LogLineDelivery::catch_up() {
  if (!holding_) return;
  auto state = log_events_.lock();
  if (!state) return;
  auto& held = **state;
  if (!held.visible || !held.behind) {
    // Shown with a replay, sent by the other stream's reader, or waiting for the log to be shown.
    holding_ = false;
    return;
  }
  if (!app_.has_event_room_for(0, 0, /*catching_up=*/true)) return;
  send_held_after_gap(app_, held);
  holding_ = false;
}

void LogLineDelivery::release_held() {
  holding_ = false;
  auto state = log_events_.lock();
  if (!state) return;
  auto& held = **state;
  if (held.visible && held.behind) send_held_after_gap(app_, held);
}

Result<void> set_log_stream_visible(const AppServices& app, Guarded<ProviderLogEventState>& log_events_record,
                                    bool visible) {
  auto log_events = log_events_record.lock();
  if (!log_events) return make_error(log_events.error());
  auto& held = **log_events;
  const bool was_hidden = !held.visible;
  held.visible = visible;
  if (!visible || held.buffer.empty()) return {};
  // Queued before the lock is let go: a reader that finds the log visible takes the lock first, so every
  // line it sends from then on comes after the replay. Lines held only because the page was behind get
  // the notice of a gap.
  std::string notice;
  if (held.omitted > 0)
    notice =
        was_hidden ? replay_notice(held.omitted, held.buffer.size()) : skipped_lines_notice(held.omitted);
  send_held(app, held, notice);
  return {};
}

}  // namespace orvane::agent
