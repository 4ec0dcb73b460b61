/*
 * Implements `orvane node logs`: it parses -n/--lines and -f/--follow, then either prints the
 * agent log's last N lines once or keeps a LogFollower printing new lines until SIGINT or SIGTERM.
 * The signal handler only sets a flag and signals the WakeSignal the main thread sleeps on. The
 * woken loop then rechecks the flag.
 */
#include "node/logs_command.h"

#include <csignal>
#include <optional>

#include "console_output.h"
#include "core/translation.h"
#include "node/log_follower.h"
#include "wake_signal.h"

namespace orvane::node {
namespace {

// Set only by note_interrupt; volatile sig_atomic_t is the type a handler may write and the wait
// loop may read.
volatile std::sig_atomic_t g_interrupted = 0;
// What the main thread waits on while it follows; the handlers wake it.
const WakeSignal* g_interrupt_wake = nullptr;

// Installed for SIGINT and SIGTERM. It sets the flag before waking, so the woken loop already sees
// it set.
void note_interrupt(int) {
  g_interrupted = 1;
  if (g_interrupt_wake != nullptr) g_interrupt_wake->signal();
}

int logs_usage_error(const std::string& text) {
  write_text(stderr, "orvane node logs: " + text + "\n\n" + node_usage());
  return kExitUsage;
}

std::optional<long> parse_line_count(const std::string& text) {
  // Accepts 1 to 9 decimal digits only, so a sign, a space or empty text is refused and stol
  // cannot overflow: at most 999999999. "0" passes and gives 0.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stol(text);
}

// Prints lines with their line feeds, in one write.
void print_lines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  write_text(stdout, text);
}

}  // namespace

int run_logs_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  long count = kDefaultLogLines;
  bool following = false;
  // Options may repeat, and the last line count wins: `-n 5 -n20` gives 20.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-f" || arg == "--follow") {
      following = true;
      continue;
    }
    std::optional<std::string> value;
    if (arg == "-n" || arg == "--lines") {
      // A bare `-n` as the last argument has no value to take.
      if (i + 1 >= args.size()) return logs_usage_error(fill(tr("missing value for %s"), {arg}));
      value = args[++i];
    } else if (arg.starts_with("--lines=")) {
      value = arg.substr(8);
    } else if (arg.starts_with("-n") && arg.size() > 2) {
      value = arg.substr(2);
    } else {
      return logs_usage_error(fill(tr("unknown option %s"), {arg}));
    }
    // All three forms are checked alike. The error names the option as written: `--lines=x`
    // reports option `--lines=x` with value `x`.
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
  if (!following) {
    // The count came from parse_line_count and so is non-negative, which keeps the cast to size_t
    // from wrapping.
    print_lines(LogFollower::last_lines(*data_dir, static_cast<std::size_t>(count)));
    return kExitSuccess;
  }
  const WakeSignal interrupted;
  // Set before sigaction installs the handlers, so a handler never finds it null while following.
  g_interrupt_wake = &interrupted;
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  {
    // Given print_lines as its callback. Leaving the block destroys it before the wake pointer is
    // cleared.
    LogFollower follower(*data_dir, static_cast<std::size_t>(count), print_lines);
    while (g_interrupted == 0) interrupted.wait(std::nullopt);
  }
  // Cleared because the WakeSignal ends with this function while the handlers stay installed.
  g_interrupt_wake = nullptr;
  return kExitSuccess;
}

}  // namespace orvane::node
