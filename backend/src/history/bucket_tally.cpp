/*
 * Splits run history and GPU samples into consecutive time buckets bounded by the given edges,
 * which must be ascending for the binary search in bucket_of. The constructor turns n edges into
 * n-1 buckets, each running from one edge to the next. add_span cuts a span of time across the
 * buckets. add_run replays a run's events to decide what each stretch counts as and where tasks
 * and crashes go, and add_gpu_sample gathers per-bucket sums and peaks in gpu_. buckets() returns
 * a copy with averages derived from those sums.
 */
#include "bucket_tally.h"

#include <algorithm>
#include <cmath>

namespace orvane::history {
namespace {

using std::chrono::milliseconds;

// Keeps the largest value seen; the first value always sets it.
template <class T>
void raise_to(std::optional<T>& peak, T value) {
  if (!peak || value > *peak) peak = value;
}

}  // namespace

BucketTally::BucketTally(std::vector<Clock::time_point> edges) : edges_(std::move(edges)) {
  // Fewer than two edges give no buckets, and every add call then does nothing.
  const std::size_t count = edges_.size() > 1 ? edges_.size() - 1 : 0;
  buckets_.resize(count);
  gpu_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    buckets_[i].start = edges_[i];
    buckets_[i].end = edges_[i + 1];
  }
}

std::optional<std::size_t> BucketTally::bucket_of(Clock::time_point at) const {
  // Buckets are half-open. With edges 0, 10 and 20 and at = 10, upper_bound points at 20, and 2 -
  // 1 gives bucket 1; a time equal to the last edge falls outside every bucket.
  if (buckets_.empty() || at < edges_.front() || at >= edges_.back()) return std::nullopt;
  const auto after = std::upper_bound(edges_.begin(), edges_.end(), at);
  return static_cast<std::size_t>(after - edges_.begin() - 1);
}

void BucketTally::add_span(Clock::time_point from, Clock::time_point to, Activity activity) {
  if (buckets_.empty()) return;
  // The span is clipped to the covered range first; an empty or reversed span adds nothing,
  // because the loop needs from < to.
  from = std::max(from, edges_.front());
  to = std::min(to, edges_.back());
  // Each piece of the span that falls into a bucket counts there.
  for (auto index = bucket_of(from); index && from < to; index = bucket_of(from)) {
    // Each piece ends at the bucket's end or at `to`, whichever comes first. With edges at 0, 10
    // and 20 ms, a span from 5 to 15 ms adds 5 ms to each of the two buckets. Uptime always
    // counts, and waiting or processing is added on top of it.
    StatisticsBucket& bucket = buckets_[*index];
    const Clock::time_point piece_end = std::min(to, bucket.end);
    const auto length = std::chrono::duration_cast<milliseconds>(piece_end - from);
    bucket.uptime += length;
    if (activity == Activity::kWaiting) bucket.waiting += length;
    if (activity == Activity::kProcessing) bucket.processing += length;
    from = piece_end;
  }
}

void BucketTally::add_run(const RunSpan& run, const std::vector<RunEvent>& events) {
  // Events are taken in the given order. Each one closes the stretch since the previous event
  // under the activity in force before it applies.
  bool ready = false;
  std::int64_t in_progress = 0;
  Clock::time_point from = run.start;
  // Any task in progress means processing; otherwise readiness means waiting, and neither means
  // merely up.
  const auto activity = [&] {
    if (in_progress > 0) return Activity::kProcessing;
    return ready ? Activity::kWaiting : Activity::kUp;
  };
  for (const RunEvent& event : events) {
    // Event times are clamped into the run. The max keeps the upper bound no lower than the start,
    // as std::clamp needs.
    const Clock::time_point at = std::clamp(event.at, run.start, std::max(run.start, run.end));
    add_span(from, at, activity());
    from = at;
    switch (event.kind) {
      case RunEvent::Kind::kState:
        // Each state event sets readiness afresh: accepting or a status of "ready" makes it true,
        // and anything else makes it false.
        ready = event.accepting || event.status == "ready";
        break;
      case RunEvent::Kind::kTaskAccepted:
        ++in_progress;
        // Task counts use the event's unclamped time, so a task outside every bucket is not
        // counted, though it still changes in_progress.
        if (auto index = bucket_of(event.at)) ++buckets_[*index].tasks_accepted;
        break;
      case RunEvent::Kind::kTaskSettled:
        // A settle with nothing in progress leaves the count at zero instead of letting it go
        // negative.
        in_progress = std::max<std::int64_t>(0, in_progress - 1);
        if (auto index = bucket_of(event.at)) ++buckets_[*index].tasks_settled;
        break;
    }
  }
  // The last stretch runs to the run's end. A crash counts in the bucket holding the end time, so
  // a crash exactly at the last edge is not counted.
  add_span(from, run.end, activity());
  if (run.crashed) {
    if (auto index = bucket_of(run.end)) ++buckets_[*index].crashes;
  }
}

void BucketTally::add_gpu_sample(const GpuSample& sample) {
  const auto index = bucket_of(sample.at);
  if (!index) return;
  GpuSums& sums = gpu_[*index];
  // Utilization is weighted by its reading count: an average of 50 over 2 readings and 80 over 1
  // give 180 over 3, which is 60.
  if (sample.utilization_avg_percent && sample.utilization_readings > 0) {
    sums.utilization_sum += *sample.utilization_avg_percent * sample.utilization_readings;
    sums.utilization_readings += sample.utilization_readings;
  }
  if (sample.utilization_peak_percent) raise_to(sums.utilization_peak, *sample.utilization_peak_percent);
  // Each of the other metrics counts as one sample, whatever the sample's reading count.
  if (sample.vram_used_bytes) {
    sums.vram_sum += static_cast<double>(*sample.vram_used_bytes);
    ++sums.vram_samples;
    raise_to(sums.vram_peak, *sample.vram_used_bytes);
  }
  if (sample.temperature_c) {
    sums.temperature_sum += *sample.temperature_c;
    ++sums.temperature_samples;
    raise_to(sums.temperature_peak, *sample.temperature_c);
  }
  if (sample.power_w) {
    sums.power_sum += *sample.power_w;
    ++sums.power_samples;
    raise_to(sums.power_peak, *sample.power_w);
  }
}

std::vector<StatisticsBucket> BucketTally::buckets() const {
  // The method works on a copy, so repeated calls agree, and later adds still go into the stored
  // sums.
  std::vector<StatisticsBucket> buckets = buckets_;
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const GpuSums& sums = gpu_[i];
    StatisticsBucket& bucket = buckets[i];
    // An average stays unset when its bucket had no reading; peaks are copied as they are and stay
    // unset when nothing arrived.
    if (sums.utilization_readings > 0)
      bucket.gpu_utilization_avg_percent =
          sums.utilization_sum / static_cast<double>(sums.utilization_readings);
    bucket.gpu_utilization_peak_percent = sums.utilization_peak;
    if (sums.vram_samples > 0)
      bucket.vram_used_avg_bytes =
          static_cast<std::uint64_t>(std::llround(sums.vram_sum / static_cast<double>(sums.vram_samples)));
    bucket.vram_used_peak_bytes = sums.vram_peak;
    if (sums.temperature_samples > 0)
      bucket.temperature_avg_c = sums.temperature_sum / static_cast<double>(sums.temperature_samples);
    bucket.temperature_peak_c = sums.temperature_peak;
    if (sums.power_samples > 0) bucket.power_avg_w = sums.power_sum / static_cast<double>(sums.power_samples);
    bucket.power_peak_w = sums.power_peak;
  }
  return buckets;
}

}  // namespace orvane::history
