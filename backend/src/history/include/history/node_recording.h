#pragma once

#include <memory>

#include "agent/agent_supervisor.h"
#include "core/app_services.h"
#include "core/lanes.h"
#include "history/history_recorder.h"
#include "history/node_history.h"

namespace orvane::history {

// Any thread. The node's history in the data folder of `paths` (kHistoryFileName), and a recorder of what
// `supervisor`'s runs do, writing on the statistics lane of `lanes` (which outlives the supervisor's runs)
// and reading the GPUs through `read_gpus` once a minute while a run goes on. Null when there is no data
// folder.
std::shared_ptr<NodeHistory> record_node_history(const PathService& paths, agent::AgentSupervisor& supervisor,
                                                 Lanes& lanes, GpuReadingRequest read_gpus);

}  // namespace orvane::history
