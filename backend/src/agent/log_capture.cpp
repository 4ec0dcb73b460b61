#include "log_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "agent_state_report.h"
#include "core/fault_point.h"
#include "core/json.h"
#include "core/start_thread.h"
#include "core/thread_failure.h"
#include "core/translation.h"
#include "core/utf8.h"
#include "log_events.h"
#include "status_change.h"
#include "task_line.h"

namespace orvane::agent {

namespace {

using RuntimeRecord = Guarded<ProviderProcessRuntime>;
using LogRecord = Guarded<ProviderLogEventState>;

// One pipe of one agent run and where its lines go.
struct AgentStream {
  AppServices app;
  std::shared_ptr<LogRecord> log_events;
  std::shared_ptr<RuntimeRecord> runtime;
  std::shared_ptr<AgentLog> agent_log;
  std::shared_ptr<RunEnd> run_end;
  std::shared_ptr<const AgentActivityListeners> activity;
  pid_t pid;
  std::string name;      // "stdout" or "stderr"
  bool carries_reports;  // standard output: state reports come this way
};

// The lines of one pipe as they are read. Every cleaned line of the run passes `take_line` once, in order;
// the lines of one read go to the persistent log, then to the page, together (`send`).
class StreamLines {
 public:
  explicit StreamLines(const AgentStream& stream)
      : stream_(stream), delivery_(stream.app, *stream.log_events, stream.name) {}

  void take_line(CapturedLine captured) {
    ++lines_read_;
    const std::string_view text = captured.text;
    if (captured.cleaned) {
      // A long line, cleaned as it arrived; never a report.
      keep(text);
      delivery_.deliver(text);
      tell_task(text);
      return;
    }
    // The common line: short ASCII without an image or anything JSON escapes. Cleaning leaves it as it is
    // and the page's event holds it as it is, so it is only copied.
    if (is_plain_json_ascii(text) && !cleaning_may_change(text) &&
        !(stream_.carries_reports && text.starts_with(kRuntimeStatePrefix))) {
      keep(text);
      delivery_.deliver(text, /*plain=*/true);
      tell_task(text);
      return;
    }
    // Invalid bytes become U+FFFD and reading goes on: stopping here would leave the agent to die of a
    // broken pipe at its next write.
    std::string valid = utf8::to_valid(text);
    if (stream_.carries_reports && take_report(valid)) return;
    const std::string line = clean_log_line(std::move(valid));
    keep(line);
    delivery_.deliver(line);
    tell_task(line);
  }

  // The lines taken since the last call: to the persistent log first, so a line the live view holds back
  // or skips is still kept there, then to the page.
  void send() {
    if (kept_lines_ > 0) {
      const std::size_t size = kept_.size();
      stream_.agent_log->append_lines(stream_.name, std::move(kept_), std::exchange(kept_lines_, 0));
      kept_ = std::string();
      kept_.reserve(size);  // the next read is likely much like this one
    }
    delivery_.send();
    if (const std::size_t read = std::exchange(lines_read_, 0); read > 0)
      tell_activity(*stream_.activity, [&](AgentActivityListener& listener) { listener.lines_read(read); });
    if (const std::size_t skipped = delivery_.take_skipped(); skipped > 0)
      tell_activity(*stream_.activity,
                    [&](AgentActivityListener& listener) { listener.lines_skipped(skipped); });
  }

  // Lines held back while the page was behind (LogLineDelivery).
  bool holding() const { return delivery_.holding(); }
  void catch_up() { delivery_.catch_up(); }
  void release_held() { delivery_.release_held(); }

 private:
  void tell_task(std::string_view line) {
    if (stream_.activity->empty()) return;
    if (const auto change = task_change_of_line(line))
      tell_activity(*stream_.activity, [&](AgentActivityListener& listener) { listener.task(*change); });
  }

  void keep(std::string_view line) {
    kept_ += line;
    kept_ += '\n';
    ++kept_lines_;
  }

  // Accepts a state report from the current agent; false when the line is not one.
  bool take_report(const std::string& line) {
    auto report = parse_provider_runtime_snapshot(line);
    if (!report) return false;
    keep(clean_log_line(line));
    // Everything read before the report reaches the page first.
    send();
    delivery_.release_held();
    // Reports are never skipped: a flood of them waits for the page here, before the lock is taken. Once the
    // agent has ended, a page that takes nothing more must not hold the run open: a report that finds no
    // room then is only kept in the persistent log.
    if (!stream_.app.wait_for_event_room(stream_.run_end->reaped_flag())) return true;
    const auto pid = static_cast<std::uint32_t>(stream_.pid);
    bool accepted = false;
    // Through the status path: reports reach the page in the order they were stored.
    (void)change_status(stream_.app, *stream_.runtime, [&](ProviderProcessRuntime* current) {
      if (current == nullptr || current->pid != pid) return std::optional<Json>();
      accepted = true;
      current->runtime = *report;
      Json event = Json::object();
      event["type"] = "runtimeState";
      event["pid"] = pid;
      event["snapshot"] = to_json(*report);
      return std::optional<Json>(std::move(event));
    });
    if (accepted)
      tell_activity(*stream_.activity, [&](AgentActivityListener& listener) {
        listener.state_reported(report->status, report->accepting_requests);
      });
    return true;
  }

  const AgentStream& stream_;
  LogLineDelivery delivery_;
  std::string kept_;  // for the persistent log: each line taken, followed by LF
  std::size_t kept_lines_ = 0;
  std::size_t lines_read_ = 0;  // since the last `send`, for the activity listeners
};

void set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// How often a reader holding lines back for a page that was behind looks whether it has caught up.
constexpr int kCatchUpPollMs = 100;

enum class PipeWait { kReadable, kQuiet, kGraceOver };

// Waits until `fd` can be read, or the grace after the agent's end has run out. With `holding`, answers
// kQuiet when nothing came for a moment, so the reader can send what it holds.
PipeWait wait_readable(int fd, const RunEnd& run_end, bool holding) {
  for (;;) {
    const bool reaped = run_end.reaped();
    int timeout = -1;
    if (reaped) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(run_end.deadline() - RunEnd::Clock::now());
      if (left.count() <= 0) return PipeWait::kGraceOver;
      timeout = static_cast<int>(left.count());
    } else if (run_end.wake_fd() < 0) {
      timeout = 50;  // no wake-up descriptor: look at the agent's end now and then
    }
    if (holding) timeout = timeout < 0 ? kCatchUpPollMs : std::min(timeout, kCatchUpPollMs);
    pollfd fds[2] = {{fd, POLLIN, 0}, {reaped ? -1 : run_end.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return PipeWait::kReadable;  // the read tells what is wrong
    if (ready > 0 && fds[0].revents != 0) return PipeWait::kReadable;
    if (ready == 0 && holding) return PipeWait::kQuiet;
  }
}

// After the run: what a descendant still writes to the pipe goes to the persistent log alone, cleaned, until
// the stream ends.
void keep_descendant_output(const AgentStream& stream, int fd, std::vector<char>& buffer) {
  stream.agent_log->append(
      "system",
      fill(tr("The provider node has exited, but another process still holds its %s; further output "
              "goes to the log file only."),
           {stream.name}));
  LineSplitter splitter;
  std::string kept;
  std::size_t kept_lines = 0;
  auto keep = [&](CapturedLine line) {
    kept += line.cleaned ? std::string(line.text) : clean_log_line(utf8::to_valid(line.text));
    kept += '\n';
    ++kept_lines;
  };
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(buffer.data(), static_cast<std::size_t>(n), keep);
    if (kept_lines > 0)
      stream.agent_log->append_lines(stream.name, std::exchange(kept, {}), std::exchange(kept_lines, 0));
  }
  splitter.finish(keep);
  if (kept_lines > 0) stream.agent_log->append_lines(stream.name, std::move(kept), kept_lines);
}

void read_agent_stream(const AgentStream& stream, int fd) {
  const std::string thread = "provider log reader (" + stream.name + ")";
  bool reported = false;
  auto report = [&] {
    if (!std::exchange(reported, true)) report_thread_failure(thread, std::current_exception());
  };
  // Told once, however this reader leaves the run, so the exit waiter never waits for it in vain.
  class DoneWithRun {
   public:
    explicit DoneWithRun(RunEnd& run_end) : run_end_(run_end) {}
    DoneWithRun(const DoneWithRun&) = delete;
    DoneWithRun& operator=(const DoneWithRun&) = delete;
    ~DoneWithRun() { tell(); }
    void tell() {
      if (!std::exchange(told_, true)) run_end_.reader_done();
    }

   private:
    RunEnd& run_end_;
    bool told_ = false;
  } done(*stream.run_end);
  StreamLines lines(stream);
  // A line that fails is dropped and reading goes on, so the agent is never left blocked on a full pipe.
  // One line on standard error tells of the first failure.
  auto take_line = [&](CapturedLine line) {
    try {
      fault_point("log line");
      lines.take_line(line);
    } catch (...) {
      report();
    }
  };
  LineSplitter splitter;
  std::vector<char> buffer(kReadBufferBytes);
  bool stream_ended = false;
  // Reads do not wait: a flood is read without a poll per read, and an empty pipe is waited for beside the
  // agent's end.
  set_blocking(fd, false);
  const RunEnd& run_end = *stream.run_end;
  for (;;) {
    if (run_end.reaped() && RunEnd::Clock::now() >= run_end.deadline()) break;
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const PipeWait wait = wait_readable(fd, run_end, lines.holding());
      if (wait == PipeWait::kGraceOver) break;
      if (wait == PipeWait::kQuiet) {
        try {
          lines.catch_up();
        } catch (...) {
          report();
        }
      }
      continue;
    }
    if (n < 0) {
      stream_ended = true;
      break;
    }
    try {
      if (n > 0)
        splitter.feed(buffer.data(), static_cast<std::size_t>(n), take_line);
      else
        splitter.finish(take_line);
    } catch (...) {
      // Splitting itself failed: the line in progress is lost, the next one starts afresh.
      report();
      splitter = LineSplitter();
    }
    try {
      lines.send();
    } catch (...) {
      report();  // what could not be sent goes with the next read
    }
    if (n == 0) {
      stream_ended = true;
      break;
    }
  }
  if (!stream_ended) {
    // The grace is over: the line in progress is the run's last.
    try {
      splitter.finish(take_line);
      lines.send();
    } catch (...) {
      report();
    }
  }
  // Every line of the run reaches the page before "exited".
  try {
    lines.release_held();
  } catch (...) {
    report();
  }
  done.tell();
  if (!stream_ended) {
    try {
      set_blocking(fd, true);
      keep_descendant_output(stream, fd, buffer);
    } catch (...) {
      report();
    }
  }
  ::close(fd);
}

}  // namespace

void LineSplitter::append_long(const char* begin, const char* end) {
  if (begin == end) return;
  // A CR may turn out to be the one right before the LF, which is dropped: it waits for the next byte.
  if (held_cr_) {
    long_line_->append("\r");
    held_cr_ = false;
  }
  if (end[-1] == '\r') {
    held_cr_ = true;
    --end;
  }
  long_line_->append(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

std::optional<std::thread> spawn_log_reader(const AppServices& app, std::shared_ptr<LogRecord> log_events,
                                            std::shared_ptr<RuntimeRecord> runtime,
                                            std::shared_ptr<AgentLog> agent_log,
                                            std::shared_ptr<RunEnd> run_end,
                                            std::shared_ptr<const AgentActivityListeners> activity, pid_t pid,
                                            std::string stream, int fd) {
  if (fd < 0) return std::nullopt;
  const bool carries_reports = stream == "stdout";
  AgentStream agent_stream{app,
                           std::move(log_events),
                           std::move(runtime),
                           std::move(agent_log),
                           std::move(run_end),
                           std::move(activity),
                           pid,
                           std::move(stream),
                           carries_reports};
  return start_thread([agent_stream = std::move(agent_stream), fd] { read_agent_stream(agent_stream, fd); });
}

}  // namespace orvane::agent
