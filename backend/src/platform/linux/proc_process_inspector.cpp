// Process identities from /proc: /proc/<pid>/stat (state, process group, start time), /proc/<pid>/exe and
// the boot id.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace orvane::platform {
namespace {

struct StatFields {
  char state = '?';
  pid_t process_group = 0;
  std::uint64_t start_time = 0;
};

// With read(2), not a stream: a process that ends between the open and the read makes the read fail with
// ESRCH, which the stream library throws as an exception out of its iterator; here it is simply gone.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      ::close(fd);
      if (count < 0) return std::nullopt;
      return text;
    }
  }
}

// The fields after the command name, which is in parentheses and may itself hold blanks and parentheses:
// field 3 is the state, 5 the process group, 22 the start time.
std::optional<StatFields> parse_stat(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  StatFields fields;
  int field = 2;
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    std::size_t end = rest.find(' ', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view token = rest.substr(at, end - at);
    at = end;
    if (token.empty()) break;
    ++field;
    if (field == 3) {
      fields.state = token.front();
    } else if (field == 5) {
      if (std::from_chars(token.data(), token.data() + token.size(), fields.process_group).ec != std::errc())
        return std::nullopt;
    } else if (field == 22) {
      if (std::from_chars(token.data(), token.data() + token.size(), fields.start_time).ec != std::errc())
        return std::nullopt;
      return fields;
    }
  }
  return std::nullopt;
}

std::optional<StatFields> read_stat(const fs::path& process_dir) {
  auto stat = read_small_file(process_dir / "stat");
  if (!stat) return std::nullopt;
  return parse_stat(*stat);
}

// The current boot's id, read once: it does not change while this process lives.
const std::string& current_boot_id() {
  static const std::string boot_id = [] {
    std::string text = read_small_file("/proc/sys/kernel/random/boot_id").value_or("");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }();
  return boot_id;
}

bool is_live(const StatFields& fields) { return fields.state != 'Z' && fields.state != 'X'; }

class ProcProcessInspector final : public ProcessInspector {
 public:
  std::optional<ProcessIdentity> identify(pid_t pid) const override {
    if (pid <= 0) return std::nullopt;
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    auto fields = read_stat(dir);
    if (!fields || !is_live(*fields)) return std::nullopt;
    std::error_code ec;
    std::string executable = fs::read_symlink(dir / "exe", ec).string();
    if (ec) return std::nullopt;
    // A program replaced on disk (an update) still runs: compare the path it was started from.
    constexpr std::string_view kDeleted = " (deleted)";
    if (executable.ends_with(kDeleted)) executable.resize(executable.size() - kDeleted.size());
    // Read again: the process may have ended (and its id been taken) between the two reads.
    auto again = read_stat(dir);
    if (!again || !is_live(*again) || again->start_time != fields->start_time) return std::nullopt;
    return ProcessIdentity{fields->start_time, current_boot_id(), std::move(executable),
                           fields->process_group};
  }

  bool group_alive(pid_t group) const override {
    if (group <= 0) return false;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front()))) continue;
      auto fields = read_stat(it->path());
      if (fields && fields->process_group == group && is_live(*fields)) return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<ProcessInspector> create_process_inspector() {
  return std::make_unique<ProcProcessInspector>();
}

}  // namespace orvane::platform
