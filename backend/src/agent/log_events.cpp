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

void LogLineDelivery::deliver(std::string_view line, bool plain) {
  if (!live_) {
    auto state = log_events_.lock();
    if (state && !(*state)->visible) {
      // Live lines read before this one go first, so a replay never overtakes them.
      send();
      auto& held = **state;
      ProviderBufferedLog entry;
      if (held.buffer.size() >= ProviderLogEventState::kCapacity) {
        // The oldest line's buffers are reused for the newest.
        entry = std::move(held.buffer.front());
        held.buffer.pop_front();
        ++held.omitted;
      }
      entry.stream.assign(stream_);
      entry.line.assign(line);
      held.buffer.push_back(std::move(entry));
      return;
    }
    // Visible, or the lock is broken: deliver at once.
    live_ = true;
  }
  if (!app_.admit_sheddable(kLiveLogLine, batch_)) {
    ++skipped_;
    return;
  }
  batch_.add_written(kProcessEventName,
                     [&](std::string& out) { append_log_event_text(out, stream_, line, plain); });
}

Result<void> set_log_stream_visible(const AppServices& app, Guarded<ProviderLogEventState>& log_events_record,
                                    bool visible) {
  auto log_events = log_events_record.lock();
  if (!log_events) return make_error(log_events.error());
  auto& held = **log_events;
  held.visible = visible;
  if (!visible || held.buffer.empty()) return {};
  // Queued before the lock is let go: a reader that finds the log visible takes the lock first, so every
  // line it sends from then on comes after the replay.
  EventBatch replay;
  if (const std::uint64_t omitted = std::exchange(held.omitted, 0); omitted > 0)
    replay.add(kProcessEventName, log_event_text("system", replay_notice(omitted, held.buffer.size())));
  for (const auto& entry : held.buffer)
    replay.add_written(kProcessEventName,
                       [&](std::string& out) { append_log_event_text(out, entry.stream, entry.line); });
  held.buffer.clear();
  app.emit_batch(replay);
  return {};
}

}  // namespace orvane::agent
