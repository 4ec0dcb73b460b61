#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/gpu_sample.h"
#include "history/node_statistics.h"

namespace orvane::history {

// What the agent told during a run, in the order it told it.
struct RunEvent {
  enum class Kind { kState = 0, kTaskAccepted = 1, kTaskSettled = 2 };
  Clock::time_point at;
  Kind kind = Kind::kState;
  std::string status;      // kState
  bool accepting = false;  // kState
};

struct RunSpan {
  Clock::time_point start;
  Clock::time_point end;
  bool crashed = false;  // it ended unexpectedly (at `end`)
};

// Adds runs and GPU samples into the buckets between `edges`, cutting every span at the buckets' edges.
class BucketTally {
 public:
  explicit BucketTally(std::vector<Clock::time_point> edges);

  // `events` in time order. The run is up from start to end; it waits while it last reported "ready" or
  // accepting with no task in progress, and processes while at least one is (accepted +1, settled -1, never
  // below zero).
  void add_run(const RunSpan& run, const std::vector<RunEvent>& events);
  void add_gpu_sample(const GpuSample& sample);

  std::vector<StatisticsBucket> buckets() const;

 private:
  struct GpuSums {
    double utilization_sum = 0;
    std::uint64_t utilization_readings = 0;
    std::optional<unsigned> utilization_peak;
    double vram_sum = 0;
    std::uint64_t vram_samples = 0;
    std::optional<std::uint64_t> vram_peak;
    double temperature_sum = 0;
    std::uint64_t temperature_samples = 0;
    std::optional<double> temperature_peak;
    double power_sum = 0;
    std::uint64_t power_samples = 0;
    std::optional<double> power_peak;
  };

  // The bucket holding `at`, or none outside the range.
  std::optional<std::size_t> bucket_of(Clock::time_point at) const;
  enum class Activity { kUp, kWaiting, kProcessing };
  void add_span(Clock::time_point from, Clock::time_point to, Activity activity);

  std::vector<Clock::time_point> edges_;
  std::vector<StatisticsBucket> buckets_;
  std::vector<GpuSums> gpu_;
};

}  // namespace orvane::history
