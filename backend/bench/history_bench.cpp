// What the node's history costs: the time of one record (each its own transaction, as the recorder writes
// them), the file a typical day leaves (a task accepted and settled every 5 s, a GPU sample and a heartbeat
// a minute), and reading that day back as statistics.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "history/node_history.h"

namespace {

namespace fs = std::filesystem;
using orvane::agent::TaskChange;
using orvane::history::Clock;
using orvane::history::GpuSample;
using orvane::history::NodeHistory;
using orvane::history::NodeHistoryOptions;
using orvane::history::StatisticsRange;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvane-history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  fs::path file() const { return path_ / "node-history.sqlite3"; }

 private:
  fs::path path_;
};

NodeHistoryOptions options_for(const fs::path& file) {
  NodeHistoryOptions options;
  options.file = file;
  return options;
}

GpuSample sample_at(Clock::time_point at) {
  GpuSample sample;
  sample.at = at;
  sample.utilization_avg_percent = 87;
  sample.utilization_readings = 1;
  sample.utilization_peak_percent = 87;
  sample.vram_used_bytes = std::uint64_t{18} << 30;
  sample.temperature_c = 71;
  sample.power_w = 285.5;
  return sample;
}

// One day of a node that settles a task every 5 s.
void record_day(NodeHistory& history, Clock::time_point start) {
  history.run_started(start, 4711);
  history.state_reported(start, "booting", false);
  history.state_reported(start + std::chrono::seconds(20), "ready", true);
  for (int second = 30; second < 24 * 3600; second += 5) {
    const Clock::time_point at = start + std::chrono::seconds(second);
    history.task(at, TaskChange::kAccepted);
    history.task(at + std::chrono::seconds(3), TaskChange::kSettled);
    if (second % 60 == 0) {
      history.heartbeat(at);
      history.gpu_sample(sample_at(at));
    }
  }
  history.run_ended(start + std::chrono::hours(24), {});
}

void BM_HistoryRecordTask(benchmark::State& state) {
  ScratchFolder folder;
  NodeHistory history(options_for(folder.file()));
  Clock::time_point at = Clock::now();
  history.run_started(at, 4711);
  for (auto _ : state) {
    at += std::chrono::milliseconds(5000);
    history.task(at, TaskChange::kAccepted);
  }
  state.counters["dropped"] = static_cast<double>(history.dropped_records());
}

void BM_HistoryTypicalDay(benchmark::State& state) {
  for (auto _ : state) {
    ScratchFolder folder;
    {
      NodeHistory history(options_for(folder.file()));
      record_day(history, Clock::now() - std::chrono::hours(25));
    }  // closing checkpoints the WAL into the file
    state.counters["file_bytes_per_day"] = static_cast<double>(fs::file_size(folder.file()));
  }
}

void BM_HistoryStatisticsOfADay(benchmark::State& state) {
  ScratchFolder folder;
  NodeHistory history(options_for(folder.file()));
  const Clock::time_point now = Clock::now();
  record_day(history, now - std::chrono::hours(25));
  for (auto _ : state) {
    auto buckets = history.statistics(static_cast<StatisticsRange>(state.range(0)), now);
    benchmark::DoNotOptimize(buckets);
  }
}

BENCHMARK(BM_HistoryRecordTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryTypicalDay)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HistoryStatisticsOfADay)
    ->Arg(static_cast<int>(StatisticsRange::k24Hours))
    ->Arg(static_cast<int>(StatisticsRange::k90Days))
    ->Unit(benchmark::kMillisecond);

}  // namespace
