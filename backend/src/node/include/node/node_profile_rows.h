#pragma once
// The page's commands for the node's profile file: the window keeps the node's profile in step with its own,
// and a window without a stored profile takes the node's.
#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"

namespace orvane::node {

// `provider_store_node_profile` writes the page's profile, keys stripped, to the configuration folder;
// `provider_load_node_profile` answers the stored record or null. Both on the workers lane. `paths`
// outlives the rows. Any thread.
std::vector<CommandRow> node_profile_command_rows(const PathService& paths);

}  // namespace orvane::node
