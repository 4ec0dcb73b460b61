#include "provider_process/log_capture.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "core/fault_point.h"
#include "core/json.h"
#include "core/start_thread.h"
#include "core/thread_failure.h"
#include "core/utf8.h"
#include "provider_process/log_events.h"
#include "provider_process/runtime_snapshot.h"

namespace orvane::provider_process {

namespace {

using RuntimeRecord = Guarded<ProviderProcessRuntime>;
using LogRecord = Guarded<ProviderLogEventState>;

// One pipe of one agent run and where its lines go.
struct AgentStream {
  App app;
  std::shared_ptr<LogRecord> log_events;
  std::shared_ptr<RuntimeRecord> runtime;
  std::shared_ptr<AgentLog> agent_log;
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
    const std::string_view text = captured.text;
    if (captured.cleaned) {
      // A long line, cleaned as it arrived; never a report.
      keep(text);
      delivery_.deliver(text);
      return;
    }
    // The common line: short ASCII without an image or anything JSON escapes. Cleaning leaves it as it is
    // and the page's event holds it as it is, so it is only copied.
    if (is_plain_json_ascii(text) && !cleaning_may_change(text) &&
        !(stream_.carries_reports && text.starts_with(kRuntimeStatePrefix))) {
      keep(text);
      delivery_.deliver(text, /*plain=*/true);
      return;
    }
    // Invalid bytes become U+FFFD and reading goes on: stopping here would leave the agent to die of a
    // broken pipe at its next write.
    std::string valid = utf8::to_valid(text);
    if (stream_.carries_reports && take_report(valid)) return;
    const std::string line = clean_log_line(std::move(valid));
    keep(line);
    delivery_.deliver(line);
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
  }

 private:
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
    // Reports are never skipped: a flood of them waits for the page here, before the lock is taken.
    stream_.app.wait_for_event_room();
    if (auto record = stream_.runtime->lock()) {
      auto& current = **record;
      if (current.pid && *current.pid == static_cast<std::uint32_t>(stream_.pid)) {
        current.runtime = *report;
        // Emitted under the runtime lock so reports reach the page in the order they were stored.
        Json event = Json::object();
        event["type"] = "runtimeState";
        event["pid"] = static_cast<std::uint32_t>(stream_.pid);
        event["snapshot"] = to_json(*report);
        emit_event(stream_.app, event);
      }
    }
    return true;
  }

  const AgentStream& stream_;
  LogLineDelivery delivery_;
  std::string kept_;  // for the persistent log: each line taken, followed by LF
  std::size_t kept_lines_ = 0;
};

void read_agent_stream(const AgentStream& stream, int fd) {
  const std::string thread = "provider log reader (" + stream.name + ")";
  bool reported = false;
  auto report = [&] {
    if (!std::exchange(reported, true)) report_thread_failure(thread, std::current_exception());
  };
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
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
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
    if (n == 0) break;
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

std::optional<std::thread> spawn_log_reader(const App& app, std::shared_ptr<LogRecord> log_events,
                                            std::shared_ptr<RuntimeRecord> runtime,
                                            std::shared_ptr<AgentLog> agent_log, pid_t pid,
                                            std::string stream, int fd) {
  if (fd < 0) return std::nullopt;
  const bool carries_reports = stream == "stdout";
  AgentStream agent_stream{app, std::move(log_events), std::move(runtime), std::move(agent_log),
                           pid, std::move(stream),     carries_reports};
  return start_thread([agent_stream = std::move(agent_stream), fd] { read_agent_stream(agent_stream, fd); });
}

}  // namespace orvane::provider_process
