#include "node/logs_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "agent/agent_log_files.h"
#include "console_output.h"
#include "core/translation.h"

namespace orvane::node {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void note_interrupt(int) { g_interrupted = 1; }

int logs_usage_error(const std::string& text) {
  write_text(stderr, "orvane node logs: " + text + "\n\n" + node_usage());
  return kExitUsage;
}

std::optional<long> parse_line_count(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stol(text);
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The last `count` lines of the log, reaching into the older files when the current one holds fewer.
std::string last_lines(const std::filesystem::path& data_dir, const std::string& current, long count) {
  std::deque<std::string> lines;
  auto take = [&](const std::string& text) {
    std::deque<std::string> file_lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size() - 1;
      file_lines.push_back(text.substr(start, end - start + 1));
      start = end + 1;
    }
    while (!file_lines.empty() && static_cast<long>(lines.size()) < count) {
      lines.push_front(std::move(file_lines.back()));
      file_lines.pop_back();
    }
  };
  take(current);
  for (int index = 1; index <= agent::kKeptLogFiles && static_cast<long>(lines.size()) < count; ++index) {
    take(read_whole(agent::agent_log_file(data_dir, index)));
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// Prints what the file holds past its read position.
void print_new_bytes(int fd) {
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    write_text(stdout, std::string(buffer, static_cast<std::size_t>(n)));
  }
}

// Follows the current log file until interrupted: when it is rotated (another file under its name), the
// rest of the old one is printed and the new one is read from its start.
void follow(const std::filesystem::path& path, int fd) {
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  while (g_interrupted == 0) {
    if (fd >= 0) print_new_bytes(fd);
    struct stat named {};
    struct stat opened {};
    const bool exists = ::stat(path.c_str(), &named) == 0;
    if (fd >= 0 && ::fstat(fd, &opened) == 0) {
      if (exists && (named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)) {
        print_new_bytes(fd);
        ::close(fd);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        continue;
      }
      if (exists && named.st_size < ::lseek(fd, 0, SEEK_CUR)) ::lseek(fd, 0, SEEK_SET);
    } else if (exists) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

int run_logs_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  long count = kDefaultLogLines;
  bool following = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-f" || arg == "--follow") {
      following = true;
      continue;
    }
    std::optional<std::string> value;
    if (arg == "-n" || arg == "--lines") {
      if (i + 1 >= args.size()) return logs_usage_error(fill(tr("missing value for %s"), {arg}));
      value = args[++i];
    } else if (arg.starts_with("--lines=")) {
      value = arg.substr(8);
    } else if (arg.starts_with("-n") && arg.size() > 2) {
      value = arg.substr(2);
    } else {
      return logs_usage_error(fill(tr("unknown option %s"), {arg}));
    }
    auto parsed = parse_line_count(*value);
    if (!parsed)
      return logs_usage_error(fill(tr("invalid value for %s: %s (expected a whole number)"), {arg, *value}));
    count = *parsed;
  }
  auto data_dir = environment.paths.app_data_dir();
  if (!data_dir) {
    write_text(stderr, "orvane node logs: " + data_dir.error() + "\n");
    return kExitFailure;
  }
  const std::filesystem::path path = agent::agent_log_file(*data_dir);
  // The current file is read through the descriptor that -f goes on reading, so no line falls in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string current;
  if (fd >= 0) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      current.append(buffer, static_cast<std::size_t>(n));
  }
  write_text(stdout, last_lines(*data_dir, current, count));
  if (following) {
    follow(path, fd);
  } else if (fd >= 0) {
    ::close(fd);
  }
  return kExitSuccess;
}

}  // namespace orvane::node
