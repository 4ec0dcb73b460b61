// Line cleaning throughput (image redaction + length cap). Each iteration includes copying the input line,
// as the reader hands over a fresh string per line.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/log_events.h"

namespace {

using orvane::agent::clean_log_line;

void run(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    std::string out = clean_log_line(line);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}

std::string plain(std::size_t size) {
  std::string line = "2026-12-15T06:00:00.000Z INFO task.settled {\"taskId\":\"t-1\",\"remainingActive\":0} ";
  while (line.size() < size) line += "lorem ipsum dolor sit amet ";
  line.resize(size);
  return line;
}

void BM_CleanPlain200(benchmark::State& state) { run(state, plain(200)); }
void BM_CleanPlain20k(benchmark::State& state) { run(state, plain(std::size_t{20} * 1024)); }
void BM_CleanImage1MB(benchmark::State& state) {
  run(state, "model output data:image/png;base64," + std::string(1 << 20, 'Q') + "== end");
}

BENCHMARK(BM_CleanPlain200);
BENCHMARK(BM_CleanPlain20k);
BENCHMARK(BM_CleanImage1MB);

}  // namespace
