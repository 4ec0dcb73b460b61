#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_activity.h"
#include "history/gpu_sample.h"
#include "history/node_statistics.h"

// The node's history: its runs, the agent's states, its tasks and the GPUs, in an SQLite database in the
// data folder, kept for 90 days.
namespace orvane::history {

inline constexpr std::string_view kHistoryFileName = "node-history.sqlite3";
inline constexpr std::chrono::hours kHistoryRetention{24 * 90};

class HistoryDatabase;

struct NodeHistoryOptions {
  std::filesystem::path file;
  // How long a write or read waits for another process's lock before it gives up (and is retried later).
  std::chrono::milliseconds busy_timeout{200};
  // Tests only: the pages the database may grow to (0: no limit), beyond which writes fail as on a full disk.
  std::uint32_t max_pages = 0;
  // Where the notices for people go (a history moved aside, writes failing); standard error unless given.
  std::function<void(const std::string&)> report;
};

// The database, opened at the first use and again after a failure. Every method but the constructor and
// destructor belongs to one thread at a time (the statistics lane's): that thread alone owns the connection.
// No fault reaches the caller: a record that cannot be written is dropped and counted, and statistics that
// cannot be read are answered empty.
class NodeHistory {
 public:
  // Any thread. Touches nothing yet.
  explicit NodeHistory(NodeHistoryOptions options);
  // Any thread once no method runs.
  ~NodeHistory();
  NodeHistory(const NodeHistory&) = delete;
  NodeHistory& operator=(const NodeHistory&) = delete;

  // Opens the database if it is not open (moving a corrupt one aside) and prunes it once a day.
  // False when it cannot be opened now.
  bool open(Clock::time_point now);

  // An agent's run started; the records that follow belong to it until `run_ended`.
  void run_started(Clock::time_point at, std::uint32_t pid);
  void state_reported(Clock::time_point at, std::string_view status, bool accepting_requests);
  void task(Clock::time_point at, agent::TaskChange change);
  // The run is still going: a run that never records its end is read as ended at its last heartbeat.
  void heartbeat(Clock::time_point at);
  // Kept at most once a minute; later samples of the same minute are left out.
  void gpu_sample(const GpuSample& sample);
  void run_ended(Clock::time_point at, const agent::AgentRunEnded& end);
  // Whether a run is going on.
  bool run_active() const { return active_run_.has_value(); }

  // The range's buckets as of `now`; empty when the history cannot be read now.
  std::optional<std::vector<StatisticsBucket>> statistics(StatisticsRange range, Clock::time_point now);

  // Records that could not be written.
  std::uint64_t dropped_records() const { return dropped_; }

 private:
  struct ActiveRun {
    Clock::time_point started_at;
    std::uint32_t pid = 0;
    std::optional<std::int64_t> row;  // none until the run is written
  };

  // Runs `write` in one transaction on an open database; counts the record as dropped when it fails.
  void write(Clock::time_point now, const std::function<void(HistoryDatabase&)>& write);
  // The active run's row, inserted in this write's transaction if it is not written yet.
  std::int64_t run_row(HistoryDatabase& database);
  void add_event(Clock::time_point at, int kind, std::optional<std::string_view> status,
                 std::optional<bool> accepting);
  void prune(Clock::time_point now);
  void note_failure(const std::string& reason);

  NodeHistoryOptions options_;
  std::unique_ptr<HistoryDatabase> database_;
  std::optional<ActiveRun> active_run_;
  std::optional<std::int64_t> pending_run_row_;  // inserted by the write under way
  std::optional<Clock::time_point> pruned_at_;
  std::optional<std::int64_t> gpu_minute_;  // the minute of the last GPU sample kept
  std::int64_t event_sequence_ = 0;
  std::uint64_t dropped_ = 0;
  bool failing_ = false;  // the last write failed; told once until one succeeds
};

}  // namespace orvane::history
