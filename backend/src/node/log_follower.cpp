#include "node/log_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "agent/agent_log_files.h"
#include "wake_signal.h"

namespace orvane::node {
namespace {

// How often the file is looked at for new lines and for a rotation.
constexpr std::chrono::milliseconds kLogPollInterval{200};
constexpr std::size_t kLogReadBytes = std::size_t{64} * 1024;

std::string read_log_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Cuts a byte stream into lines; what follows the last line feed waits for the rest of its line, at most
// kMaxFollowedLineBytes of it.
class LineCutter {
 public:
  void take(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      keep(bytes.substr(0, end));
      if (end == std::string_view::npos) return;
      lines.push_back(std::exchange(partial_, {}));
      bytes.remove_prefix(end + 1);
    }
  }
  // A file that ended without a line feed (it was rotated away): its last line is complete.
  void finish(std::vector<std::string>& lines) {
    if (!partial_.empty()) lines.push_back(std::exchange(partial_, {}));
  }

 private:
  void keep(std::string_view piece) {
    if (partial_.size() < kMaxFollowedLineBytes)
      partial_.append(piece.substr(0, kMaxFollowedLineBytes - partial_.size()));
  }
  std::string partial_;
};

// `text` cut into lines, the last one also without a line feed.
std::vector<std::string> followed_lines_of(std::string_view text) {
  std::vector<std::string> lines;
  LineCutter cutter;
  cutter.take(text, lines);
  cutter.finish(lines);
  return lines;
}

// The last `count` lines: those of `current`, preceded by the older files' when it holds fewer.
std::vector<std::string> last_followed_lines(const std::filesystem::path& data_dir,
                                             std::vector<std::string> current, std::size_t count) {
  std::deque<std::string> lines;
  auto take = [&](std::vector<std::string> file_lines) {
    while (!file_lines.empty() && lines.size() < count) {
      lines.push_front(std::move(file_lines.back()));
      file_lines.pop_back();
    }
  };
  take(std::move(current));
  for (int index = 1; index <= agent::kKeptLogFiles && lines.size() < count; ++index)
    take(followed_lines_of(read_log_file(agent::agent_log_file(data_dir, index))));
  return {std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end())};
}

// Whether the file under `path` is another one than `fd` reads (the log was rotated).
bool log_file_replaced(const std::filesystem::path& path, int fd, bool& exists, off_t& named_size) {
  struct stat named {};
  struct stat opened {};
  exists = ::stat(path.c_str(), &named) == 0;
  named_size = exists ? named.st_size : 0;
  if (::fstat(fd, &opened) != 0) return exists;
  return exists && (named.st_ino != opened.st_ino || named.st_dev != opened.st_dev);
}

}  // namespace

LogFollower::LogFollower(std::filesystem::path data_dir, std::size_t count, LinesSink sink)
    : sink_(std::move(sink)), wake_(std::make_unique<WakeSignal>()) {
  thread_ = std::thread([this, data_dir = std::move(data_dir), count] { run(data_dir, count); });
}

LogFollower::~LogFollower() { stop(); }

void LogFollower::stop() {
  stopping_ = true;
  wake_->signal();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> LogFollower::last_lines(const std::filesystem::path& data_dir, std::size_t count) {
  return last_followed_lines(data_dir, followed_lines_of(read_log_file(agent::agent_log_file(data_dir))),
                             count);
}

void LogFollower::run(const std::filesystem::path& data_dir, std::size_t count) {
  const std::filesystem::path path = agent::agent_log_file(data_dir);
  LineCutter cutter;
  std::vector<std::string> lines;
  std::string buffer(kLogReadBytes, '\0');
  // Reads what the file holds past the read position, handing over the lines of each read; false once
  // a stop was asked.
  auto read_new = [&](int fd) {
    for (ssize_t n; !stopping_ && (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      cutter.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)), lines);
      if (!lines.empty()) sink_(std::exchange(lines, {}));
    }
    return !stopping_;
  };

  // The current file's lines are read through the descriptor that is then followed, so none falls in
  // between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    std::vector<std::string> current;
    if (fd >= 0) {
      for (ssize_t n; !stopping_ && (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        cutter.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)), current);
    }
    std::vector<std::string> first = last_followed_lines(data_dir, std::move(current), count);
    if (!first.empty() && !stopping_) sink_(first);
  }
  while (!stopping_) {
    if (fd >= 0 && !read_new(fd)) break;
    if (fd >= 0) {
      bool exists = false;
      off_t named_size = 0;
      if (log_file_replaced(path, fd, exists, named_size)) {
        // The rest of the old file first, then the new one from its start.
        if (!read_new(fd)) break;
        cutter.finish(lines);
        if (!lines.empty()) sink_(std::exchange(lines, {}));
        ::close(fd);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        continue;
      }
      // Cut short in place (copytruncate): read again from its start.
      if (exists && named_size < ::lseek(fd, 0, SEEK_CUR)) ::lseek(fd, 0, SEEK_SET);
    } else if ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) >= 0) {
      continue;
    }
    wake_->wait(kLogPollInterval);
    // A quiet poll: a sink that holds lines back for a busy page gets its chance to send them.
    if (!stopping_) sink_({});
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace orvane::node
