#include "agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <utility>

#include "core/fault_point.h"
#include "core/os_error.h"
#include "core/start_thread.h"
#include "core/thread_failure.h"
#include "core/translation.h"
#include "core/write_all.h"

namespace orvane::agent {

namespace fs = std::filesystem;

namespace {

// Enough lines for one large write; the writer does not wait out the second for more.
constexpr std::size_t kBatchBytes = std::size_t{256} * 1024;
// What a queued line costs beyond its text.
constexpr std::size_t kEntryOverhead = 64;

constexpr std::string_view kStdout = "stdout";
constexpr std::string_view kStderr = "stderr";
constexpr std::string_view kSystem = "system";

std::string_view constant_stream(std::string_view stream) {
  if (stream == kStdout) return kStdout;
  if (stream == kStderr) return kStderr;
  return kSystem;
}

// The lines in `text`, each followed by a line feed.
std::uint64_t line_count(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

fs::path rotated_name(const fs::path& folder, int index) {
  return folder / (std::string(kAgentLogFileName) + "." + std::to_string(index));
}

}  // namespace

fs::path agent_log_folder(const fs::path& data_dir) { return data_dir / kLogFolderName; }

fs::path agent_log_file(const fs::path& data_dir, int index) {
  const fs::path folder = agent_log_folder(data_dir);
  return index == 0 ? folder / kAgentLogFileName : rotated_name(folder, index);
}

AgentLog::~AgentLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_writer_.notify_one();
  if (writer_.joinable()) writer_.join();
  close_file();
}

void AgentLog::use_folder(fs::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
  start_writer_locked();
}

void AgentLog::start_writer_locked() {
  if (!writer_.joinable()) writer_ = start_thread([this] { run_writer(); });
}

void AgentLog::append(std::string_view stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  append_lines(stream, std::move(text), 1);
}

void AgentLog::append_lines(std::string_view stream, std::string lines, std::size_t count) {
  if (count == 0) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !writer_.joinable()) return;
    queue_locked(stream, std::move(lines), count, wake);
  }
  if (wake) wake_writer_.notify_one();
}

void AgentLog::queue_locked(std::string_view stream, std::string lines, std::size_t count, bool& wake) {
  std::size_t cost = lines.size() + count * kEntryOverhead;
  if (queued_bytes_ + cost > kQueueBytes) {
    // The first lines that fit go in; the rest are dropped, so what is kept has no gap.
    const std::size_t room = kQueueBytes - std::min(queued_bytes_, kQueueBytes);
    std::size_t kept = 0;
    std::size_t kept_bytes = 0;
    std::size_t used = 0;
    while (kept < count) {
      const std::size_t lf = std::string_view(lines).find('\n', kept_bytes);
      if (lf == std::string_view::npos) break;
      const std::size_t end = lf + 1;
      const std::size_t line_cost = end - kept_bytes + kEntryOverhead;
      if (used + line_cost > room) break;
      used += line_cost;
      kept_bytes = end;
      ++kept;
    }
    dropped_ += count - kept;
    if (kept == 0) return;
    lines.resize(kept_bytes);
    cost = used;
  }
  if (queue_.empty()) {
    oldest_at_ = std::chrono::steady_clock::now();
    wake = true;
  }
  const bool was_below = queued_bytes_ < kBatchBytes;
  queue_.push_back(Entry{std::chrono::system_clock::now(), constant_stream(stream), std::move(lines)});
  queued_bytes_ += cost;
  wake = wake || (was_below && queued_bytes_ >= kBatchBytes);
}

bool AgentLog::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!writer_.joinable()) return true;
  const std::uint64_t ticket = ++flush_requested_;
  wake_writer_.notify_one();
  return flushed_.wait_for(lock, limit, [&] { return flush_done_ >= ticket; });
}

void AgentLog::run_writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_writer_.wait(
        lock, [&] { return stopping_ || !queue_.empty() || dropped_ > 0 || flush_requested_ > flush_done_; });
    // Gather lines for up to a second after the oldest one, unless a large write is ready, a flush waits
    // or the log is closing.
    wake_writer_.wait_until(lock, oldest_at_ + kFlushInterval, [&] {
      return stopping_ || queued_bytes_ >= kBatchBytes || flush_requested_ > flush_done_;
    });
    std::deque<Entry> batch;
    batch.swap(queue_);
    queued_bytes_ = 0;
    const std::uint64_t dropped = std::exchange(dropped_, 0);
    const std::uint64_t ticket = flush_requested_;
    const fs::path folder = folder_;
    const bool stop = stopping_;
    lock.unlock();

    // A failure here loses this batch only: it is counted like a failed write and the writer goes on, so
    // flushes are still answered and the pipe readers never wait on a dead writer.
    try {
      fault_point("agent log writer");
      if (folder != open_folder_) {
        close_file();
        open_folder_ = folder;
      }
      write_batch(batch, dropped);
    } catch (...) {
      report_thread_failure("agent log writer", std::current_exception());
      lost_ += dropped;
      for (const Entry& entry : batch) lost_ += line_count(entry.lines);
      failure_ = exception_text(std::current_exception());
    }

    lock.lock();
    flush_done_ = ticket;
    flushed_.notify_all();
    if (stop && queue_.empty()) return;
  }
}

void AgentLog::line_prefix(std::string& out, std::chrono::system_clock::time_point at,
                           std::string_view stream) {
  using namespace std::chrono;
  const auto since_epoch = at.time_since_epoch();
  const std::int64_t second = duration_cast<seconds>(since_epoch).count();
  const auto millis = static_cast<int>(duration_cast<milliseconds>(since_epoch).count() % 1000);
  if (second != stamp_second_) {
    const auto time = static_cast<std::time_t>(second);
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    stamp_prefix_ = text;
    const long offset_minutes = local.tm_gmtoff / 60;
    const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    stamp_zone_ = text;
    stamp_second_ = second;
  }
  const int m = millis < 0 ? 0 : millis;
  const char fraction[4] = {'.', static_cast<char>('0' + m / 100), static_cast<char>('0' + m / 10 % 10),
                            static_cast<char>('0' + m % 10)};
  out += stamp_prefix_;
  out.append(fraction, sizeof fraction);
  out += stamp_zone_;
  out += ' ';
  out += stream;
  out += ' ';
}

void AgentLog::append_line(std::string& out, std::chrono::system_clock::time_point at,
                           std::string_view stream, std::string_view line) {
  line_prefix(out, at, stream);
  out += line;
  out += '\n';
}

void AgentLog::write_batch(std::deque<Entry>& batch, std::uint64_t dropped) {
  if (batch.empty() && dropped == 0 && lost_ == 0) return;
  std::size_t size = 0;
  for (const Entry& entry : batch) size += entry.lines.size();
  std::string out;
  // Each line gains its stamp and stream: room for them, so the text is built without moving.
  out.reserve(std::min(size * 3 / 2 + 4096, kBatchBytes * 2));
  if (lost_ > 0) {
    append_line(out, std::chrono::system_clock::now(), kSystem,
                fill(trn("Writing the log failed (%s); %s line was left out.",
                         "Writing the log failed (%s); %s lines were left out.", lost_),
                     {failure_, std::to_string(lost_)}));
    lost_ = 0;
  }
  // Opened before the first size check, which needs the size of the file as it is.
  open_file();
  std::string prefix;
  for (const Entry& entry : batch) {
    // The lines of one entry share their stamp and stream.
    prefix.clear();
    line_prefix(prefix, entry.at, entry.stream);
    std::string_view rest = entry.lines;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
      const std::size_t before = out.size();
      out += prefix;
      out += line;
      out += '\n';
      // The line that would carry the file past its size starts the next file.
      if (file_bytes_ + out.size() > kRotateBytes && file_bytes_ + before > 0) {
        std::string next = out.substr(before);
        out.resize(before);
        write_out(out);
        rotate();
        open_file();
        out = std::move(next);
      }
    }
  }
  if (dropped > 0) {
    append_line(out, std::chrono::system_clock::now(), kSystem,
                fill(trn("The disk could not keep up; %s log line was left out.",
                         "The disk could not keep up; %s log lines were left out.", dropped),
                     {std::to_string(dropped)}));
  }
  write_out(out);
}

bool AgentLog::open_file() {
  if (fd_ >= 0) return true;
  if (open_folder_.empty()) {
    failure_ = "no log folder";
    return false;
  }
  std::error_code ec;
  fs::create_directories(open_folder_, ec);
  if (ec) {
    failure_ = os_error_text(ec.value());
    return false;
  }
  const fs::path file = open_folder_ / kAgentLogFileName;
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    failure_ = os_error_text(errno);
    return false;
  }
  struct stat info {};
  file_bytes_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // A write that failed half-way may have left part of a line: what comes next starts a line of its own.
  char last = '\n';
  if (file_bytes_ > 0 && ::pread(fd_, &last, 1, static_cast<off_t>(file_bytes_ - 1)) == 1 && last != '\n') {
    const WriteAllResult ended = write_all(fd_, "\n");
    file_bytes_ += ended.written;
  }
  return true;
}

void AgentLog::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_bytes_ = 0;
}

void AgentLog::rotate() {
  close_file();
  std::error_code ec;
  fs::remove(rotated_name(open_folder_, kKeptFiles), ec);
  for (int index = kKeptFiles - 1; index >= 1; --index) {
    fs::rename(rotated_name(open_folder_, index), rotated_name(open_folder_, index + 1), ec);
  }
  fs::rename(open_folder_ / kAgentLogFileName, rotated_name(open_folder_, 1), ec);
}

bool AgentLog::write_out(std::string& pending) {
  if (pending.empty()) return true;
  int error = 0;
  std::size_t in_file = 0;  // bytes of `pending` that reached the file
  if (!open_file()) {
    error = -1;
  } else {
    const WriteAllResult written = write_all(fd_, pending);
    file_bytes_ += written.written;
    error = written.error;
    in_file = written.written;
  }
  if (error != 0) {
    if (error > 0) failure_ = os_error_text(error);
    // Lost: the lines not written whole; the ones before are in the file.
    lost_ += line_count(std::string_view(pending).substr(in_file));
    // Opened afresh next time: the folder may have been removed, or the disk freed.
    close_file();
  }
  pending.clear();
  return error == 0;
}

}  // namespace orvane::agent
