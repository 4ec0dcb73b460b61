#pragma once

#include <string>

// The node name the page suggests for a new profile.
namespace orvane::agent {

// The host's name from COMPUTERNAME or HOSTNAME, else from `hostname`, else "local-provider-node".
std::string provider_default_node_name();

}  // namespace orvane::agent
