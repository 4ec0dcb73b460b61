#pragma once

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvane::metrics {

// One GPU's series: those of the members it reported at the last sample.
struct GpuSeries {
  prometheus::Labels labels;
  prometheus::Gauge* vram_used = nullptr;
  prometheus::Gauge* vram_total = nullptr;
  prometheus::Gauge* gtt_used = nullptr;
  prometheus::Gauge* gtt_total = nullptr;
  prometheus::Gauge* utilization = nullptr;
  prometheus::Gauge* temperature = nullptr;
  prometheus::Gauge* power = nullptr;
};

// The registry and its metric families. prometheus-cpp's values are atomic and its families lock their own
// series, so the supervisor's threads, the sampling thread and civetweb's need nothing more.
struct NodeMetricFamilies {
  NodeMetricFamilies();

  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  prometheus::Gauge& node_up;
  prometheus::Family<prometheus::Gauge>& node_state;
  prometheus::Counter& restarts;
  prometheus::Counter& crashes;
  prometheus::Counter& tasks_accepted;
  prometheus::Counter& tasks_settled;
  prometheus::Counter& log_lines;
  prometheus::Counter& log_lines_skipped;
  prometheus::Family<prometheus::Gauge>& gpu_vram_used;
  prometheus::Family<prometheus::Gauge>& gpu_vram_total;
  prometheus::Family<prometheus::Gauge>& gpu_gtt_used;
  prometheus::Family<prometheus::Gauge>& gpu_gtt_total;
  prometheus::Family<prometheus::Gauge>& gpu_utilization;
  prometheus::Family<prometheus::Gauge>& gpu_temperature;
  prometheus::Family<prometheus::Gauge>& gpu_power;

  // The runs started so far: every one after the first is a restart.
  std::atomic<std::uint64_t> runs_started{0};
  // The series of the state last reported, set to 1; only the run's standard output reader changes it.
  std::atomic<prometheus::Gauge*> current_state{nullptr};
  // The sampling thread's own: each GPU's series by its index.
  std::map<std::size_t, GpuSeries> gpus;
};

}  // namespace orvane::metrics
