#pragma once
// `orvane node run`: supervises the node in the foreground (NodeRun) until SIGTERM or SIGINT.
#include <string>
#include <vector>

#include "node/node_command_line.h"

namespace orvane::node {

// Runs `run` with the arguments after it and answers the exit code. Main thread.
int run_run_command(const std::vector<std::string>& args, const NodeEnvironment& environment);

}  // namespace orvane::node
