/*
 * Describes each statistics range as a bucket layout in one table, looked up by enum or by name,
 * and derives bucket boundaries in local time. bucket_edges returns buckets+1 ascending edges, and
 * the last bucket holds the current hour or day. node_statistics_json renders buckets computed
 * elsewhere, writing missing readings as null.
 */
#include "history/node_statistics.h"

#include <time.h>

#include <cmath>

#include "core/rfc3339.h"

namespace orvane::history {
namespace {

// A range's wire name, its bucket count, and whether its buckets are local days rather than hours.
struct RangeShape {
  StatisticsRange range;
  std::string_view name;
  int buckets;
  bool days;
};

constexpr RangeShape kRanges[] = {
    {StatisticsRange::k24Hours, "24h", 24, false},
    {StatisticsRange::k7Days, "7d", 7, true},
    {StatisticsRange::k30Days, "30d", 30, true},
    {StatisticsRange::k90Days, "90d", 90, true},
};

const RangeShape& shape_of(StatisticsRange range) {
  for (const RangeShape& shape : kRanges) {
    if (shape.range == range) return shape;
  }
  // A value absent from the table falls back to the 24-hour shape.
  return kRanges[0];
}

tm local_parts(Clock::time_point at) {
  const time_t seconds = Clock::to_time_t(at);
  tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

// Local midnight of the day `day_offset` days after the one in `parts` (mktime normalises the date).
Clock::time_point local_midnight(tm parts, int day_offset) {
  parts.tm_mday += day_offset;
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  // -1 lets mktime work out daylight saving for the shifted date.
  parts.tm_isdst = -1;
  return Clock::from_time_t(mktime(&parts));
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::int64_t whole_seconds(std::chrono::milliseconds duration) {
  // Rounds half away from zero: 1500 ms gives 2, 1499 ms gives 1.
  return static_cast<std::int64_t>(std::llround(static_cast<double>(duration.count()) / 1000.0));
}

}  // namespace

std::optional<StatisticsRange> parse_statistics_range(std::string_view name) {
  for (const RangeShape& shape : kRanges) {
    if (shape.name == name) return shape.range;
  }
  return std::nullopt;
}

std::string_view range_name(StatisticsRange range) { return shape_of(range).name; }

std::vector<Clock::time_point> bucket_edges(StatisticsRange range, Clock::time_point now) {
  // Reloads the time zone so local_parts and mktime use the current setting.
  tzset();
  const RangeShape& shape = shape_of(range);
  const tm today = local_parts(now);
  std::vector<Clock::time_point> edges;
  edges.reserve(static_cast<std::size_t>(shape.buckets) + 1);
  if (shape.days) {
    // For 7d, days -6 through 1 give 8 midnights and so 7 buckets, the last being today.
    for (int day = 1 - shape.buckets; day <= 1; ++day) edges.push_back(local_midnight(today, day));
    return edges;
  }
  // The start of the current local hour; hours are the same length everywhere.
  const auto into_hour = std::chrono::seconds(today.tm_min * 60 + today.tm_sec) +
                         (now - std::chrono::time_point_cast<std::chrono::seconds>(now));
  // into_hour includes the sub-second part: at 14:37:05.250 it is 37 min 5.25 s, so hour is
  // exactly 14:00.
  const Clock::time_point hour = now - std::chrono::duration_cast<Clock::duration>(into_hour);
  // Offsets -23 through 1 give 25 edges, so the 24th bucket is the current hour.
  for (int offset = 1 - shape.buckets; offset <= 1; ++offset)
    edges.push_back(hour + std::chrono::hours(offset));
  return edges;
}

Json node_statistics_json(StatisticsRange range, Clock::time_point generated_at,
                          const std::optional<std::vector<StatisticsBucket>>& buckets) {
  Json list = Json::array();
  // Missing buckets still yield an empty list; only the available flag separates this from an
  // empty period.
  if (buckets) {
    for (const StatisticsBucket& bucket : *buckets) {
      list.push_back({
          {"start", rfc3339_utc(bucket.start)},
          {"end", rfc3339_utc(bucket.end)},
          {"uptimeSeconds", whole_seconds(bucket.uptime)},
          {"waitingSeconds", whole_seconds(bucket.waiting)},
          {"processingSeconds", whole_seconds(bucket.processing)},
          {"tasksAccepted", bucket.tasks_accepted},
          {"tasksSettled", bucket.tasks_settled},
          {"crashes", bucket.crashes},
          {"gpuUtilizationAvgPercent", or_null(bucket.gpu_utilization_avg_percent)},
          {"gpuUtilizationPeakPercent", or_null(bucket.gpu_utilization_peak_percent)},
          {"vramUsedAvgBytes", or_null(bucket.vram_used_avg_bytes)},
          {"vramUsedPeakBytes", or_null(bucket.vram_used_peak_bytes)},
          {"temperatureAvgC", or_null(bucket.temperature_avg_c)},
          {"temperaturePeakC", or_null(bucket.temperature_peak_c)},
          {"powerAvgW", or_null(bucket.power_avg_w)},
          {"powerPeakW", or_null(bucket.power_peak_w)},
      });
    }
  }
  return Json{{"range", std::string(range_name(range))},
              {"generatedAt", rfc3339_utc(generated_at)},
              {"available", buckets.has_value()},
              {"buckets", std::move(list)}};
}

}  // namespace orvane::history
