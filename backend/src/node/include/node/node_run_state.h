#pragma once
// The node that `orvane node run` supervises, as it tells other shells ("node-run.json" in the app's
// data folder, beside the agent's run record): whose the node is, what it does, its restarts. Only the run
// writes it, replacing it whole; it is removed when the run ends.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/process_inspector.h"
#include "core/result.h"

namespace orvane::node {

inline constexpr std::string_view kNodeRunStateFileName = "node-run.json";

// What the run does: it checks the version and starts the agent, the agent runs, it waits to start a
// crashed agent again, or it stops the agent on request.
inline constexpr std::string_view kRunStarting = "starting";
inline constexpr std::string_view kRunRunning = "running";
inline constexpr std::string_view kRunRestarting = "restarting";
inline constexpr std::string_view kRunStopping = "stopping";

struct NodeRunState {
  // The `orvane node run` process, known again by its id, start time and boot.
  std::uint32_t supervisor_pid = 0;
  std::uint64_t supervisor_start_time = 0;
  std::string boot_id;
  std::string status{kRunStarting};
  std::optional<std::uint32_t> agent_pid;
  // Restarts of a crashed agent in this run.
  int restarts = 0;
  // The agent's latest report of its own state ("ready", "degraded", ...), while it runs.
  std::optional<std::string> runtime_state;
  bool operator==(const NodeRunState&) const = default;
};

// Any thread. The stored state, or none when there is none or it cannot be read.
std::optional<NodeRunState> read_node_run_state(const std::filesystem::path& data_dir);

// Any thread. Replaces the stored state atomically.
Result<void> write_node_run_state(const std::filesystem::path& data_dir, const NodeRunState& state);

// Any thread. Removes the stored state if it is the run of `supervisor_pid`.
void remove_node_run_state(const std::filesystem::path& data_dir, std::uint32_t supervisor_pid);

// Any thread. Whether the recorded run is still that very process.
bool node_run_alive(const NodeRunState& state, const ProcessInspector& processes);

}  // namespace orvane::node
