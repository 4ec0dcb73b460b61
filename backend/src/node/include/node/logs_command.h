#pragma once
// `orvane node logs [-n N] [-f]`: the persistent agent log's last lines, and with -f the lines that follow,
// across rotations, until interrupted.
#include <string>
#include <vector>

#include "node/node_command_line.h"

namespace orvane::node {

// How many lines `logs` prints without -n, as tail and journalctl -f do.
inline constexpr long kDefaultLogLines = 10;

// Runs `logs` with the arguments after it and answers the exit code; with -f it returns after SIGINT or
// SIGTERM. Main thread.
int run_logs_command(const std::vector<std::string>& args, const NodeEnvironment& environment);

}  // namespace orvane::node
