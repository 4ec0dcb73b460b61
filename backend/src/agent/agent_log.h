#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "agent/agent_log_files.h"

// The persistent agent log: every line the supervisor reads, cleaned as for the page, with a local
// timestamp and its stream, appended to <data>/logs/agent.log. The file is rotated at 10 MiB and five older
// files are kept (agent.log.1 is the newest of them). Lines are written by a thread of the log's own, so a
// slow disk never holds up the pipe readers; what the disk cannot take in time is dropped, counted and
// noted in the file once writing works again.
namespace orvane::agent {

class AgentLog {
 public:
  static constexpr std::uint64_t kRotateBytes = std::uint64_t{10} * 1024 * 1024;
  static constexpr int kKeptFiles = kKeptLogFiles;
  // Lines waiting for the disk; beyond this, lines are dropped rather than kept in memory.
  static constexpr std::size_t kQueueBytes = std::size_t{8} * 1024 * 1024;
  static constexpr auto kFlushInterval = std::chrono::seconds(1);

  AgentLog() = default;
  // Writes what is queued, then joins the writer.
  ~AgentLog();
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;

  // Any thread. Lines from now on go to this folder (created when the first line is written).
  void use_folder(std::filesystem::path folder);

  // Any thread, never waits for the disk. `stream` is "stdout", "stderr" or "system".
  void append(std::string_view stream, std::string_view line);
  // The same for `count` lines at once, all stamped now: `lines` holds each line followed by a line feed
  // (a line holds none). One lock for them all; when the queue has room for only some, the first ones go
  // in and the rest are counted as dropped.
  void append_lines(std::string_view stream, std::string lines, std::size_t count);

  // Any thread. Writes everything appended so far to the file; waits at most `limit`. True when written.
  bool flush(std::chrono::milliseconds limit);

 private:
  struct Entry {
    std::chrono::system_clock::time_point at;
    std::string_view stream;  // one of the constant stream names
    std::string lines;        // one or more lines, each followed by a line feed
  };

  void start_writer_locked();
  void queue_locked(std::string_view stream, std::string lines, std::size_t count, bool& wake);
  void run_writer();
  void write_batch(std::deque<Entry>& batch, std::uint64_t dropped);

  // Writer thread only.
  bool open_file();
  void close_file();
  void rotate();
  bool write_out(std::string& pending);
  // "<local time with milliseconds and zone> <stream> ", the start of each line in the file.
  void line_prefix(std::string& out, std::chrono::system_clock::time_point at, std::string_view stream);
  void append_line(std::string& out, std::chrono::system_clock::time_point at, std::string_view stream,
                   std::string_view line);

  std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable flushed_;
  std::deque<Entry> queue_;
  std::size_t queued_bytes_ = 0;
  std::chrono::steady_clock::time_point oldest_at_;
  std::uint64_t dropped_ = 0;          // lines refused since the writer last took the queue
  std::uint64_t flush_requested_ = 0;  // flush tickets handed out
  std::uint64_t flush_done_ = 0;       // tickets whose lines are written
  bool stopping_ = false;
  std::filesystem::path folder_;
  std::thread writer_;

  // Writer thread only.
  std::filesystem::path open_folder_;
  int fd_ = -1;
  std::uint64_t file_bytes_ = 0;
  std::uint64_t lost_ = 0;  // lines whose write failed, noted once writing works again
  std::string failure_;     // the last write failure's text
  std::int64_t stamp_second_ = -1;
  std::string stamp_prefix_;  // "YYYY-MM-DDTHH:MM:SS" of stamp_second_
  std::string stamp_zone_;    // "+08:00" of stamp_second_
};

}  // namespace orvane::agent
