/*
 * Turns supervisor events and GPU snapshots into prometheus-cpp gauges and counters held in one
 * NodeMetricFamilies registry. The families' constructor registers every family. run_started and
 * run_ended keep node_up as a count of live runs and count restarts and crashes. state_reported
 * moves the 1 to the series labelled with the newest state. set_gpus reconciles the per-GPU series
 * with each snapshot, so a GPU or member that is not reported has no series at all.
 */
#include "metrics/node_metrics.h"

#include <iterator>
#include <optional>
#include <string>

#include "node_metric_families.h"

namespace orvane::metrics {

namespace {

using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;

// Registers a family with no series yet; callers Add a labelled series to it.
Family<Gauge>& gauge_family(prometheus::Registry& registry, const std::string& name,
                            const std::string& help) {
  return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

// Registers a counter family and returns its one unlabelled series.
Counter& counter(prometheus::Registry& registry, const std::string& name, const std::string& help) {
  return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({});
}

// Keeps `series` in step with one member of a GPU: a series with the value when the GPU reports it, none
// when it does not.
template <class Value>
void show(Family<Gauge>& family, Gauge*& series, const prometheus::Labels& labels,
          const std::optional<Value>& value, double scale = 1.0) {
  // Remove drops the series from the exposition, and the null pointer makes the next value add it
  // again.
  if (!value) {
    if (series != nullptr) family.Remove(series);
    series = nullptr;
    return;
  }
  if (series == nullptr) series = &family.Add(labels);
  // Example: utilization_percent 37 with scale 0.01 sets 0.37.
  series->Set(static_cast<double>(*value) * scale);
}

}  // namespace

// registry is declared before the reference members, so it is constructed before these
// initializers register into it.
NodeMetricFamilies::NodeMetricFamilies()
    : node_up(
          gauge_family(*registry, "orvane_node_up", "Whether the node's agent runs (1) or not (0).").Add({})),
      node_state(
          gauge_family(*registry, "orvane_node_state",
                       "The state the agent last reported: 1 for the current one, 0 for earlier ones.")),
      restarts(counter(*registry, "orvane_agent_restarts_total",
                       "Agent runs started after the first one of this process.")),
      crashes(counter(
          *registry, "orvane_agent_crashes_total",
          "Agent runs that ended by a signal or with a non-zero status without being asked to stop.")),
      tasks_accepted(counter(*registry, "orvane_tasks_accepted_total", "Tasks the agent accepted.")),
      tasks_settled(counter(*registry, "orvane_tasks_settled_total", "Tasks the agent settled.")),
      log_lines(counter(*registry, "orvane_log_lines_total", "Lines the agent wrote to its output.")),
      log_lines_skipped(counter(*registry, "orvane_log_lines_skipped_total",
                                "Lines left out of the window's live log because they came too fast.")),
      gpu_vram_used(gauge_family(*registry, "orvane_gpu_vram_used_bytes", "GPU memory in use.")),
      gpu_vram_total(gauge_family(*registry, "orvane_gpu_vram_total_bytes", "GPU memory in all.")),
      gpu_gtt_used(gauge_family(*registry, "orvane_gpu_gtt_used_bytes",
                                "System memory the GPU maps as its own (GTT), in use.")),
      gpu_gtt_total(gauge_family(*registry, "orvane_gpu_gtt_total_bytes",
                                 "System memory the GPU maps as its own (GTT), in all.")),
      gpu_utilization(gauge_family(*registry, "orvane_gpu_utilization_ratio",
                                   "How busy the GPU was over its last sample period, from 0 to 1.")),
      gpu_temperature(gauge_family(*registry, "orvane_gpu_temperature_celsius", "GPU temperature.")),
      gpu_power(gauge_family(*registry, "orvane_gpu_power_watts", "GPU power draw.")) {}

NodeMetrics::NodeMetrics() : families_(std::make_unique<NodeMetricFamilies>()) {}

NodeMetrics::~NodeMetrics() = default;

void NodeMetrics::run_started(std::uint32_t /*pid*/) {
  // A count rather than a flag: the next run may start just before the last one's end is told.
  families_->node_up.Increment();
  // fetch_add returns the earlier count: the first run sees 0 and is not a restart, the second
  // sees 1 and is.
  if (families_->runs_started.fetch_add(1) > 0) families_->restarts.Increment();
}

void NodeMetrics::state_reported(std::string_view status, bool /*accepting_requests*/) {
  // prometheus-cpp's Add returns the existing series for labels already seen, so each state keeps
  // one series, and states left behind stay at 0.
  Gauge& now = families_->node_state.Add({{"state", std::string(status)}});
  now.Set(1);
  Gauge* before = families_->current_state.exchange(&now);
  // Reporting the same state twice gives before == &now; setting it to 0 then would clear the 1
  // just set.
  if (before != nullptr && before != &now) before->Set(0);
}

void NodeMetrics::task(agent::TaskChange change) {
  (change == agent::TaskChange::kAccepted ? families_->tasks_accepted : families_->tasks_settled).Increment();
}

void NodeMetrics::lines_read(std::size_t count) {
  families_->log_lines.Increment(static_cast<double>(count));
}

void NodeMetrics::lines_skipped(std::size_t count) {
  families_->log_lines_skipped.Increment(static_cast<double>(count));
}

void NodeMetrics::run_ended(const agent::AgentRunEnded& end) {
  // Start, start, end leaves 1, because the second run is still up.
  families_->node_up.Decrement();
  if (end.crashed) families_->crashes.Increment();
}

void NodeMetrics::set_gpus(const telemetry::GpuSnapshot& snapshot) {
  NodeMetricFamilies& f = *families_;
  // Without the GPU's series: for a GPU gone, or one whose labels changed before it gets new ones.
  auto remove_series = [&f](GpuSeries& series) {
    const std::optional<double> none;
    show(f.gpu_vram_used, series.vram_used, series.labels, none);
    show(f.gpu_vram_total, series.vram_total, series.labels, none);
    show(f.gpu_gtt_used, series.gtt_used, series.labels, none);
    show(f.gpu_gtt_total, series.gtt_total, series.labels, none);
    show(f.gpu_utilization, series.utilization, series.labels, none);
    show(f.gpu_temperature, series.temperature, series.labels, none);
    show(f.gpu_power, series.power, series.labels, none);
  };
  // The map is ordered by index, so this drops GPUs past the snapshot's count from the highest
  // down; 3 stored and 2 reported removes index 2.
  while (!f.gpus.empty() && f.gpus.rbegin()->first >= snapshot.gpus.size()) {
    remove_series(f.gpus.rbegin()->second);
    f.gpus.erase(std::prev(f.gpus.end()));
  }
  for (std::size_t index = 0; index < snapshot.gpus.size(); ++index) {
    const telemetry::GpuReading& gpu = snapshot.gpus[index];
    // An unknown name becomes an empty label, so the GPU still gets series.
    const prometheus::Labels labels{{"gpu", std::to_string(index)},
                                    {"name", gpu.name.value_or("")},
                                    {"vendor", std::string(telemetry::vendor_name(gpu.vendor))}};
    // operator[] creates an empty entry for a new index; its empty labels never match, and
    // remove_series on null pointers does nothing.
    GpuSeries& series = f.gpus[index];
    // Series are keyed by their label set, so a renamed GPU's old series must be removed, or they
    // would stay exported with stale values.
    if (series.labels != labels) {
      remove_series(series);
      series.labels = labels;
    }
    show(f.gpu_vram_used, series.vram_used, labels, gpu.vram_used_bytes);
    show(f.gpu_vram_total, series.vram_total, labels, gpu.vram_total_bytes);
    show(f.gpu_gtt_used, series.gtt_used, labels, gpu.gtt_used_bytes);
    show(f.gpu_gtt_total, series.gtt_total, labels, gpu.gtt_total_bytes);
    // Prometheus keeps ratios in base units, 0 to 1, as it does bytes and seconds.
    show(f.gpu_utilization, series.utilization, labels, gpu.utilization_percent, 0.01);
    show(f.gpu_temperature, series.temperature, labels, gpu.temperature_c);
    show(f.gpu_power, series.power, labels, gpu.power_w);
  }
}

}  // namespace orvane::metrics
