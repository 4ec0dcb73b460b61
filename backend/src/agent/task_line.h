#pragma once

#include <optional>
#include <string_view>

#include "agent/agent_activity.h"

// The agent's lines that tell of a task, read as the page reads them (ui/log/interpret.ts): "task.accepted"
// or "[lease:…] request started" for a task taken on, "task.settled" or "[lease:…] state -> … (request
// settled: …)" for one settled. Runs on every line of the agent's output, so a line without "task." or
// "[lease:" is ruled out with two byte scans.
namespace orvane::agent {

// Any thread. The task change a cleaned output line tells of, or none.
std::optional<TaskChange> task_change_of_line(std::string_view line);

}  // namespace orvane::agent
