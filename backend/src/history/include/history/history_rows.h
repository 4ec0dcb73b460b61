#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/command_table.h"
#include "history/node_history.h"

namespace orvane::history {

// Any thread. `node_statistics` on the statistics lane: the node's statistics over {"range": "24h" | "7d" |
// "30d" | "90d"} (history/node_statistics.h). A null history answers that none is available.
std::vector<CommandRow> history_command_rows(
    std::shared_ptr<NodeHistory> history,
    std::function<Clock::time_point()> now = [] { return Clock::now(); });

}  // namespace orvane::history
