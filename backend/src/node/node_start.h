#pragma once
// What `orvane node run` starts: the agent's start request built from the stored profile and keys, as the
// window builds it from the page's profile.
#include <string>

#include "agent/requests.h"
#include "core/result.h"
#include "node/node_command_line.h"

namespace orvane::node {

struct NodeStart {
  agent::ProviderStartRequest request;
  // Where the version check goes; blank when the profile names no provider API.
  std::string provider_base_url;
};

// The stored profile with its keys; no profile, or no API key, is an error that says how to store one.
// Any thread.
Result<NodeStart> node_start_from_profile(const NodeEnvironment& environment);

}  // namespace orvane::node
