#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

// The node's statistics over a range of time, cut into buckets of local hours or local calendar days.
namespace orvane::history {

using Clock = std::chrono::system_clock;

enum class StatisticsRange { k24Hours, k7Days, k30Days, k90Days };

// Any thread. "24h", "7d", "30d", "90d"; empty for any other name.
std::optional<StatisticsRange> parse_statistics_range(std::string_view name);
std::string_view range_name(StatisticsRange range);

// Any thread (reads the TZ variable anew). The edges of the range's buckets, oldest first, one more than
// buckets: "24h" is 24 hours ending with the current local hour, the others 7, 30 or 90 local calendar days
// ending with today (a day with a daylight-saving change is 23 or 25 hours long).
std::vector<Clock::time_point> bucket_edges(StatisticsRange range, Clock::time_point now);

struct StatisticsBucket {
  Clock::time_point start;
  Clock::time_point end;
  std::chrono::milliseconds uptime{0};      // an agent was running
  std::chrono::milliseconds waiting{0};     // it reported ready or accepting, with no task in progress
  std::chrono::milliseconds processing{0};  // at least one task in progress
  std::int64_t tasks_accepted = 0;
  std::int64_t tasks_settled = 0;
  std::int64_t crashes = 0;  // runs that ended unexpectedly
  std::optional<double> gpu_utilization_avg_percent;
  std::optional<unsigned> gpu_utilization_peak_percent;
  std::optional<std::uint64_t> vram_used_avg_bytes;
  std::optional<std::uint64_t> vram_used_peak_bytes;
  std::optional<double> temperature_avg_c;
  std::optional<double> temperature_peak_c;
  std::optional<double> power_avg_w;
  std::optional<double> power_peak_w;
};

// Any thread. The command's answer: {"range", "generatedAt", "available", "buckets": [{"start", "end",
// "uptimeSeconds", "waitingSeconds", "processingSeconds", "tasksAccepted", "tasksSettled", "crashes", the GPU
// figures or null}]}; `buckets` empty means the history could not be read.
Json node_statistics_json(StatisticsRange range, Clock::time_point generated_at,
                          const std::optional<std::vector<StatisticsBucket>>& buckets);

}  // namespace orvane::history
