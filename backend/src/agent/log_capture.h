#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent_log.h"
#include "core/app_services.h"
#include "core/guarded.h"
#include "line_cleaning.h"
#include "run_end.h"
#include "supervisor_state.h"

// Log capture: each of the agent's output pipes is read on a thread of its own and split into lines. Every
// line, cleaned, goes to the persistent agent log (agent_log.h); a state report on standard output updates
// the runtime record, and every other line goes on to log delivery (log_events.h).
namespace orvane::agent {

// A whole pipe's worth: a flood is taken in as few reads (and events batches) as the pipe allows.
inline constexpr std::size_t kReadBufferBytes = 65536;
// The longest line held whole (a cleaned line keeps no more, plus the byte that tells where its last
// character starts). A longer one is cleaned as it arrives and is never a state report.
inline constexpr std::size_t kMaxHeldLineBytes = kMaxDeliveredLineBytes + 1;

// One line of the agent's output, valid while the splitter's sink runs.
struct CapturedLine {
  std::string_view text;
  // False: the raw bytes of a line held whole. True: the cleaned text of a longer line (see
  // LongLineCleaner), the line itself was never held.
  bool cleaned = false;
};

// Splits a stream into lines: LF ends a line, one CR right before it is dropped, a last line without LF
// still counts. Memory stays bounded however long a line is. A line read whole is handed over where it
// lies in the data fed; only a line split between two reads is copied.
class LineSplitter {
 public:
  template <class Sink>
  void feed(const char* data, std::size_t size, Sink&& sink);
  template <class Sink>
  void finish(Sink&& sink);

 private:
  void append_long(const char* begin, const char* end);

  std::string pending_;
  std::string whole_;  // a line completed from pending_, handed over (its buffer kept for the next one)
  std::optional<LongLineCleaner> long_line_;  // set while the current line is too long to hold
  bool held_cr_ = false;                      // the long line's last byte so far was a CR
};

// Starts the reader thread for one of the agent's pipes (`fd` is then owned by the thread). No thread when
// `fd` is negative. Every line also goes to the persistent agent log. `activity` hears the lines read and
// skipped, the state reports and the task lines of the run, until the reader is done with it. The reader
// tells `run_end` when it is done with the run: at the stream's end, or when the grace after the agent's end
// runs out; output that a descendant still writes after that goes to the persistent log only, until the
// stream ends.
std::optional<std::thread> spawn_log_reader(const AppServices& app,
                                            std::shared_ptr<Guarded<ProviderLogEventState>> log_events,
                                            std::shared_ptr<Guarded<ProviderProcessRuntime>> runtime,
                                            std::shared_ptr<AgentLog> agent_log,
                                            std::shared_ptr<RunEnd> run_end,
                                            std::shared_ptr<const AgentActivityListeners> activity, pid_t pid,
                                            std::string stream, int fd);

// ---- inline template definitions ----

template <class Sink>
void LineSplitter::feed(const char* data, std::size_t size, Sink&& sink) {
  const char* end = data + size;
  while (data < end) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = lf == nullptr ? end : lf;
    if (!long_line_ && pending_.size() + static_cast<std::size_t>(stop - data) > kMaxHeldLineBytes) {
      long_line_.emplace();
      append_long(pending_.data(), pending_.data() + pending_.size());
      pending_.clear();
    }
    if (long_line_) {
      append_long(data, stop);
      if (lf == nullptr) return;
      held_cr_ = false;  // the CR right before the LF
      const std::string cleaned = long_line_->finish();
      long_line_.reset();
      sink(CapturedLine{cleaned, true});
    } else if (lf == nullptr) {
      pending_.append(data, end);
      return;
    } else {
      std::string_view text(data, static_cast<std::size_t>(lf - data));
      if (!pending_.empty()) {
        pending_.append(data, lf);
        whole_.swap(pending_);
        pending_.clear();
        text = whole_;
      }
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      sink(CapturedLine{text, false});
    }
    data = lf + 1;
  }
}

template <class Sink>
void LineSplitter::finish(Sink&& sink) {
  if (long_line_) {
    if (held_cr_) long_line_->append("\r");
    held_cr_ = false;
    const std::string cleaned = long_line_->finish();
    long_line_.reset();
    sink(CapturedLine{cleaned, true});
    return;
  }
  if (pending_.empty()) return;
  whole_.swap(pending_);
  pending_.clear();
  sink(CapturedLine{whole_, false});
}

}  // namespace orvane::agent
