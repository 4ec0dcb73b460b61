#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "agent/agent_activity.h"
#include "core/lanes.h"
#include "history/node_history.h"
#include "telemetry/gpu_snapshot.h"

namespace orvane::history {

class MinuteTicker;

// Asks for one reading of the GPUs and hands it to `deliver`, on whatever thread it was taken.
using GpuReadingRequest = std::function<void(std::function<void(telemetry::GpuSnapshot)> deliver)>;

struct HistoryRecorderSettings {
  Lane lane = kStatisticsLane;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Called on the lane once a minute while a run goes on (and as it starts); none: no GPU samples.
  GpuReadingRequest read_gpus;
  // How many records may wait for the lane; more are dropped and counted.
  std::size_t backlog_limit = 4096;
  // How often the heartbeat (and GPU sample) is taken; zero: only when `tick` is called.
  std::chrono::milliseconds tick_interval{std::chrono::minutes(1)};
};

// Records what the supervised agent does into the node's history. Its listener methods take the time and
// hand the record to the lane, whose one thread alone writes; they never wait for the disk.
class HistoryRecorder final : public agent::AgentActivityListener {
 public:
  // Any thread. Records into `history` on the settings' lane of `lanes`, which outlives every record handed
  // to it. Starts the heartbeat's thread (unless the interval is zero) and has the lane open the history, so
  // a corrupt or old one is dealt with at once.
  HistoryRecorder(Lanes& lanes, std::shared_ptr<NodeHistory> history, HistoryRecorderSettings settings = {});
  // Any thread but the lane's: stops the heartbeat's thread. Records already handed to the lane stay there.
  ~HistoryRecorder() override;
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  void run_started(std::uint32_t pid) override;
  void state_reported(std::string_view status, bool accepting_requests) override;
  void task(agent::TaskChange change) override;
  void run_ended(const agent::AgentRunEnded& end) override;

  // Any thread. The heartbeat: while a run goes on, notes it and asks for a GPU sample.
  void tick();

  // Any thread. Records dropped because too many waited for the lane.
  std::uint64_t records_dropped_waiting() const;

 private:
  class Inbox;

  std::function<Clock::time_point()> now_;
  std::shared_ptr<Inbox> inbox_;  // shared with the GPU readings still under way
  std::unique_ptr<MinuteTicker> ticker_;
};

}  // namespace orvane::history
