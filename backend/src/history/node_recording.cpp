/*
 * Creates a history store in the app data directory and subscribes a recorder to the supervisor
 * that writes into it, returning that same shared store.
 */
#include "history/node_recording.h"

#include <utility>

namespace orvane::history {

std::shared_ptr<NodeHistory> record_node_history(const PathService& paths, agent::AgentSupervisor& supervisor,
                                                 Lanes& lanes, GpuReadingRequest read_gpus) {
  auto data_dir = paths.app_data_dir();
  // Without a data directory nothing is recorded and the caller gets null.
  if (!data_dir) return nullptr;
  NodeHistoryOptions options;
  options.file = *data_dir / kHistoryFileName;
  auto history = std::make_shared<NodeHistory>(std::move(options));
  HistoryRecorderSettings settings;
  settings.read_gpus = std::move(read_gpus);
  supervisor.add_activity_listener(std::make_shared<HistoryRecorder>(lanes, history, std::move(settings)));
  return history;
}

}  // namespace orvane::history
