#pragma once
// `orvane node status [--json]`: whether a node runs on this machine, whose it is (`orvane node run`'s,
// "service", or a window's), and for a service's node its restarts and the agent's latest state.
#include <string>
#include <vector>

#include "node/node_command_line.h"

namespace orvane::node {

// The exit code when no node runs (the LSB status convention).
inline constexpr int kExitNotRunning = 3;

// Runs `status` with the arguments after it: 0 when a node runs, 3 when none does. Main thread.
int run_status_command(const std::vector<std::string>& args, const NodeEnvironment& environment);

}  // namespace orvane::node
