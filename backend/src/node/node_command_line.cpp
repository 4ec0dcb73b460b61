/*
 * Dispatches `orvane node COMMAND`: the first argument picks configure, run, status, stop or logs,
 * and the arguments after it go to that command's runner along with the same environment. Help
 * goes to standard output with kExitSuccess. A missing, unknown or option-like command goes to
 * standard error with the usage text and kExitUsage.
 */
#include "node/node_command_line.h"

#include <cstdio>

#include "console_output.h"
#include "core/translation.h"
#include "node/configure_command.h"
#include "node/logs_command.h"
#include "node/run_command.h"
#include "node/status_command.h"
#include "node/stop_command.h"

namespace orvane::node {
namespace {

// Writes the problem, a blank line and the full usage to stderr. Every dispatch failure in this
// file returns kExitUsage through here.
int usage_error(const std::string& problem) {
  write_text(stderr, "orvane node: " + problem + "\n\n" + node_usage());
  return kExitUsage;
}

}  // namespace

// The whole help text is one tr key, so any edit to its wording must be matched in the
// translations. It is also the tail of every usage error, here and in the logs command.
std::string node_usage() {
  return tr(
      "Usage: orvane node COMMAND [OPTION]...\n"
      "Runs and manages the provider node on this machine without a window.\n"
      "\n"
      "Commands:\n"
      "  configure [OPTION]...  write the node's profile; without options, print it with the keys\n"
      "                         masked\n"
      "  run                    run the node in the foreground with the stored profile until SIGTERM or\n"
      "                         SIGINT; a crashed agent is started again after 1, 2, 4 ... s (at most\n"
      "                         60 s), and given up after 5 crashes within 10 minutes;\n"
      "                         --metrics-address ADDRESS:PORT serves the node's figures for\n"
      "                         Prometheus at /metrics (off unless given; 127.0.0.1:9464 keeps them\n"
      "                         on this machine)\n"
      "  status [--json]        whether a node runs, whose it is, its PID and since when; exit code 0\n"
      "                         when one runs, 3 when none does\n"
      "  stop [--force]         ask the running node to stop and wait for it; --force ends it (SIGTERM,\n"
      "                         then SIGKILL after 10 s)\n"
      "  logs [-n N] [-f]       the agent's log: its last N lines (10 unless -n says), and with -f the\n"
      "                         lines that follow, until interrupted\n"
      "\n"
      "Options of configure, one per profile field, named like the agent's flag:\n"
      "  --model CODE, --api-format FRAMEWORK, --base-url URL, --runtime-model-id ID,\n"
      "  --node-name NAME, --provider-base-url URL, --relay-ws-url URL, --state-path FILE,\n"
      "  --log-level debug|info|warn|error, --p2p-enabled, --no-p2p-enabled,\n"
      "  --max-p2p-connections 1-1000, --max-total-concurrency 1-2,\n"
      "  --supervisor-control-path FILE\n"
      "  --api-key-stdin, --runtime-api-key-stdin\n"
      "                 read the key from standard input, one line each, in this order\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit\n");
}

int run_node_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  // An empty argument list is a usage error, not a request for help.
  if (args.empty()) return usage_error(tr("a command is required"));
  const std::string& command = args.front();
  // Help is recognized only in first place; after a command name, -h is left to that command's own
  // parser.
  if (command == "--help" || command == "-h") {
    write_text(stdout, node_usage());
    return kExitSuccess;
  }
  if (command == "configure") {
    return run_configure_command(std::vector<std::string>(args.begin() + 1, args.end()), environment);
  }
  // The arguments after the command: for `logs -n 5`, rest is {"-n", "5"}.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "run") return run_run_command(rest, environment);
  if (command == "status") return run_status_command(rest, environment);
  if (command == "stop") return run_stop_command(rest, environment);
  if (command == "logs") return run_logs_command(rest, environment);
  // A dash-led word that is not help is reported as an option: `--json` in first place gives
  // "unknown option --json". Any other word is reported as an unknown command.
  if (command.starts_with("-")) return usage_error(fill(tr("unknown option %s"), {command}));
  return usage_error(fill(tr("unknown command %s"), {command}));
}

}  // namespace orvane::node
