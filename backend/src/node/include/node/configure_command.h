#pragma once
// `orvane node configure`: writes the node's profile from options named like the agent's flags, or prints
// the stored one with the keys masked.
#include <string>
#include <vector>

#include "node/node_command_line.h"

namespace orvane::node {

// Runs `configure` with the arguments after it and answers the exit code. Main thread.
int run_configure_command(const std::vector<std::string>& args, const NodeEnvironment& environment);

}  // namespace orvane::node
