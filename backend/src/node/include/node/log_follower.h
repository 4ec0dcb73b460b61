#pragma once
// Following the persistent agent log as `tail -F` does: the last lines first (reaching into the older
// files when the current one holds fewer), then each line as it is written, across rotations, on a thread
// of its own. `orvane node logs -f` prints them; a window shows them for a node that is not its own.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvane::node {

class WakeSignal;

// A longer line is handed over cut to this length (the persistent log holds lines of at most 16 KiB), so a
// file that never ends its line cannot grow the follower's memory.
inline constexpr std::size_t kMaxFollowedLineBytes = std::size_t{64} * 1024;

class LogFollower {
 public:
  // Complete lines without their line feed, those of one read together; an empty list after each quiet
  // poll of the file (every 200 ms), so a sink that holds lines back can send them. Called on the
  // follower's thread.
  using LinesSink = std::function<void(const std::vector<std::string>& lines)>;

  // Starts the thread: it hands the last `count` lines of the log in `data_dir` to `sink`, then every line
  // added after them until `stop`. A log that does not exist yet is followed from when it appears.
  // Any thread.
  LogFollower(std::filesystem::path data_dir, std::size_t count, LinesSink sink);
  // Stops and joins the thread. The thread that made the follower.
  ~LogFollower();
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // Ends the thread within one poll of the file (it waits on an eventfd, never on the file) and joins it;
  // the sink is not called after it returns. The thread that made the follower.
  void stop();

  // The last `count` lines of the log in `data_dir`, the last one also when it has no line feed yet; the
  // same lines a follower starts with. Any thread.
  static std::vector<std::string> last_lines(const std::filesystem::path& data_dir, std::size_t count);

 private:
  void run(const std::filesystem::path& data_dir, std::size_t count);

  LinesSink sink_;
  std::unique_ptr<WakeSignal> wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orvane::node
