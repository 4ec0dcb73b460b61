#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/worker_pool.h"

namespace orvane {

// Where a piece of work runs: the main loop (inline, on the thread that dispatches page calls), or a named
// worker lane with threads and a queue of its own, so that a slow lane never holds back another.
struct Lane {
  std::string_view name;
  friend bool operator==(Lane, Lane) = default;
};

inline constexpr Lane kMainLoop{"main"};
// The shared worker lane of four threads, for work that waits on nothing outside the process.
inline constexpr Lane kWorkerLane{"workers"};

// The kinds of work that wait on something outside the process, each on a lane of its own so that a peer
// that never answers holds back only its own kind.
// The gateway calls but the model catalog (the desktop version check).
inline constexpr Lane kNetworkLane{"network"};
// The model catalog: a newer call supersedes older ones, so two threads always leave one for the newest.
inline constexpr Lane kCatalogLane{"catalog"};
// The credential store, which may wait on an unlock prompt; one thread keeps loads and stores in order.
inline constexpr Lane kCredentialLane{"credentials"};
// A later launch handing over: the window comes forward even while every other lane is busy.
inline constexpr Lane kActivationLane{"activation"};
// Forced stops, leftover agents and the folder opener: they wait on signals and on other processes, and a
// forced stop must never queue behind a gateway that does not answer. Two threads, so that a stop still runs
// while the folder opener waits.
inline constexpr Lane kAgentControlLane{"agent-control"};
// The launch-at-login entry: a small local file, written at once.
inline constexpr Lane kLoginItemLane = kWorkerLane;
// Checks of the local inference server: a server that hangs for its full time limit never delays the
// gateway calls or the credential store, and two threads always leave one for the newest check.
inline constexpr Lane kProbeLane{"probe"};
// GPU readings: NVIDIA's library may take seconds to answer for a busy or waking card, and that must never
// delay another lane. One thread, so the library's session is only ever used by one thread at a time.
inline constexpr Lane kGpuLane{"gpu"};
// The metrics endpoint: starting one binds a socket and stopping one waits for its server's threads. One
// thread, which alone holds the endpoint.
inline constexpr Lane kMetricsLane{"metrics"};
// The node's history: its one thread alone owns the database connection, so records and the statistics
// that read them need no lock, and a slow or locked disk never delays another lane.
inline constexpr Lane kStatisticsLane{"statistics"};

struct LaneDefinition {
  Lane lane;
  unsigned threads;
};

// The application's worker lanes.
inline constexpr LaneDefinition kWorkerLanes[] = {
    {kWorkerLane, 4}, {kNetworkLane, 4},      {kCatalogLane, 2}, {kCredentialLane, 1}, {kActivationLane, 1},
    {kProbeLane, 2},  {kAgentControlLane, 2}, {kGpuLane, 1},     {kMetricsLane, 1},    {kStatisticsLane, 1},
};

// The executors of a set of worker lanes, created together and joined together.
class Lanes {
 public:
  explicit Lanes(std::span<const LaneDefinition> definitions = kWorkerLanes);
  // Any thread but a lane's own: finishes every queued task (with what they post), then joins.
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  // Any thread.
  bool has(Lane lane) const;
  // Any thread. `lane` must be one of this set's worker lanes (std::logic_error otherwise); the main loop is
  // not reached from here.
  void post(Lane lane, WorkerPool::Task task);
  // Any thread but a lane's own: blocks until every lane is idle.
  void wait_idle();

 private:
  WorkerPool* find(Lane lane) const;

  struct Entry {
    Lane lane;
    std::unique_ptr<WorkerPool> pool;
  };
  std::vector<Entry> entries_;
};

}  // namespace orvane
