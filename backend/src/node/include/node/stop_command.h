#pragma once
// `orvane node stop [--force]`: asks the running node to stop and waits for it: a node `orvane node run`
// supervises through its run (SIGTERM), so it is not started again; a window's agent through its control
// file. `--force` ends it with SIGTERM and, after 10 s, SIGKILL.
#include <string>
#include <vector>

#include "node/node_command_line.h"

namespace orvane::node {

// The reason written into the control file by `orvane node stop`.
inline constexpr const char* kCommandLineStopReason = "cli_stop";

// Runs `stop` with the arguments after it and answers the exit code. Main thread.
int run_stop_command(const std::vector<std::string>& args, const NodeEnvironment& environment);

}  // namespace orvane::node
