/*
 * Keeps the node's history in SQLite and answers statistics from it. Every record goes through
 * write, which opens the database on demand (pruning it daily), runs the record in one IMMEDIATE
 * transaction and counts failures as dropped, dropping the connection on corruption so the next
 * use reopens it. A run's row is inserted by run_row in whichever write first needs it, and its id
 * enters active_run_ only once that write commits, so a rolled-back insert is tried again by the
 * next record. statistics reads runs, their events and GPU samples in one read transaction and
 * folds them into a BucketTally.
 */
#include "history/node_history.h"

#include <cstdio>
#include <exception>

#include "bucket_tally.h"
#include "core/translation.h"
#include "history_database.h"
#include "sqlite_statement.h"

namespace orvane::history {
namespace {

using std::chrono::milliseconds;

// Checked by open on each use, so pruning happens on the first use after each full day.
constexpr std::chrono::hours kPruneInterval{24};

std::int64_t millis(Clock::time_point at) {
  return std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count();
}

Clock::time_point from_millis(std::int64_t value) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(milliseconds(value)));
}

void write_to_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // A failing BEGIN throws from the constructor, so no destructor runs and nothing is rolled back.
  Transaction(sqlite3* connection, const char* begin) : connection_(connection) {
    execute(connection_, begin);
  }
  ~Transaction() {
    // If commit throws, committed_ stays false and this rolls the transaction back.
    if (!committed_) sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    execute(connection_, "COMMIT");
    committed_ = true;
  }

 private:
  sqlite3* connection_;
  bool committed_ = false;
};

// Events come back in the order they were told: by time, then by the run's sequence, which breaks
// ties within one millisecond.
std::vector<RunEvent> read_events(sqlite3* connection, std::int64_t run) {
  Statement query(connection,
                  "SELECT at, kind, status, accepting FROM run_events WHERE run_id = ?1 "
                  "ORDER BY at, sequence");
  query.bind(1, run);
  std::vector<RunEvent> events;
  while (query.step()) {
    RunEvent event;
    event.at = from_millis(query.integer(0));
    event.kind = static_cast<RunEvent::Kind>(query.integer(1));
    event.status = query.text(2);
    event.accepting = query.integer(3) != 0;
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace

NodeHistory::NodeHistory(NodeHistoryOptions options) : options_(std::move(options)) {
  if (!options_.report) options_.report = write_to_stderr;
}

NodeHistory::~NodeHistory() = default;

bool NodeHistory::open(Clock::time_point now) {
  // A failed open is reported once and retried on the next call; an open database goes straight to
  // the prune check.
  if (!database_) {
    try {
      database_ = HistoryDatabase::open(options_, now);
    } catch (const std::exception& error) {
      note_failure(error.what());
      return false;
    }
  }
  // Example: pruned at 09:00, a call at 08:59 the next day skips, one at 09:00 prunes again. A
  // failed prune leaves pruned_at_ as it was, so the next open tries again.
  if (!pruned_at_ || now - *pruned_at_ >= kPruneInterval) prune(now);
  return true;
}

void NodeHistory::note_failure(const std::string& reason) {
  // failing_ keeps a run of failures to one notice; write clears it after its next success.
  if (failing_) return;
  failing_ = true;
  options_.report(
      fill(tr("The node's history cannot be written now (%s); the node goes on without it."), {reason}));
}

void NodeHistory::prune(Clock::time_point now) {
  const std::int64_t cutoff = millis(now - kHistoryRetention);
  try {
    sqlite3* connection = database_->connection();
    Transaction transaction(connection, "BEGIN IMMEDIATE");
    // Only events older than the cutoff go, so a run started more than 90 days ago and still going
    // keeps its recent events.
    Statement(
        connection,
        "DELETE FROM run_events WHERE run_id IN (SELECT id FROM runs WHERE started_at < ?1) AND at < ?1")
        .bind(1, cutoff)
        .run();
    Statement(connection, "DELETE FROM gpu_samples WHERE at < ?1").bind(1, cutoff).run();
    // Runs go by their end, or their last heartbeat when no end was written, so any run reaching
    // into the kept window stays.
    Statement(connection, "DELETE FROM runs WHERE COALESCE(ended_at, last_seen_at) < ?1")
        .bind(1, cutoff)
        .run();
    transaction.commit();
    pruned_at_ = now;
  } catch (const SqliteError& error) {
    note_failure(error.what());
    // Dropping the connection makes the next open reopen the file, where a corrupt one is moved
    // aside.
    if (error.means_corrupt()) database_.reset();
  }
}

void NodeHistory::write(Clock::time_point now, const std::function<void(HistoryDatabase&)>& write) {
  // Cleared first so a row inserted by an earlier, rolled-back write is not adopted by this one.
  pending_run_row_.reset();
  if (!open(now)) {
    ++dropped_;
    return;
  }
  try {
    Transaction transaction(database_->connection(), "BEGIN IMMEDIATE");
    write(*database_);
    transaction.commit();
    // The row is adopted only after the commit, so a rolled-back insert leaves the run unwritten
    // and the next record inserts it again.
    if (pending_run_row_ && active_run_) active_run_->row = pending_run_row_;
    failing_ = false;
  } catch (const SqliteError& error) {
    ++dropped_;
    note_failure(error.what());
    if (error.means_corrupt()) database_.reset();
  } catch (const std::exception& error) {
    // Other exceptions keep the connection: only a SQLite error that means corruption blames the
    // file.
    ++dropped_;
    note_failure(error.what());
  }
}

std::int64_t NodeHistory::run_row(HistoryDatabase& database) {
  // Needs active_run_ set; every caller checks it or has just set it.
  if (active_run_->row) return *active_run_->row;
  const std::int64_t started = millis(active_run_->started_at);
  // last_seen_at starts at the start, so a run with no heartbeat and no end spans nothing.
  Statement(database.connection(), "INSERT INTO runs(started_at, last_seen_at, pid) VALUES (?1, ?1, ?2)")
      .bind(1, started)
      .bind(2, static_cast<std::int64_t>(active_run_->pid))
      .run();
  pending_run_row_ = sqlite3_last_insert_rowid(database.connection());
  return *pending_run_row_;
}

void NodeHistory::run_started(Clock::time_point at, std::uint32_t pid) {
  // A run whose end never came stays in the history up to its last heartbeat.
  active_run_ = ActiveRun{at, pid, std::nullopt};
  // The sequence restarts per run; the key includes run_id, so runs cannot collide.
  event_sequence_ = 0;
  // The run's row is written at once; if that fails, the next record's run_row inserts it.
  write(at, [this](HistoryDatabase& database) { run_row(database); });
}

void NodeHistory::add_event(Clock::time_point at, int kind, std::optional<std::string_view> status,
                            std::optional<bool> accepting) {
  if (!active_run_) return;
  // The sequence is taken before writing, so a dropped event leaves a gap, which only affects
  // ordering.
  const std::int64_t sequence = event_sequence_++;
  write(at, [&](HistoryDatabase& database) {
    Statement insert(database.connection(),
                     "INSERT INTO run_events(run_id, at, sequence, kind, status, accepting) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, run_row(database)).bind(2, millis(at)).bind(3, sequence).bind(4, std::int64_t{kind});
    // Task events store a null status and accepting; state events store accepting as 1 or 0.
    insert.bind(5, status).bind(6,
                                accepting ? std::optional<std::int64_t>(*accepting ? 1 : 0) : std::nullopt);
    insert.run();
  });
}

void NodeHistory::state_reported(Clock::time_point at, std::string_view status, bool accepting_requests) {
  add_event(at, static_cast<int>(RunEvent::Kind::kState), status, accepting_requests);
}

void NodeHistory::task(Clock::time_point at, agent::TaskChange change) {
  const auto kind =
      change == agent::TaskChange::kAccepted ? RunEvent::Kind::kTaskAccepted : RunEvent::Kind::kTaskSettled;
  add_event(at, static_cast<int>(kind), std::nullopt, std::nullopt);
}

void NodeHistory::heartbeat(Clock::time_point at) {
  if (!active_run_) return;
  write(at, [&](HistoryDatabase& database) {
    // MAX keeps last_seen_at from moving back when an earlier time arrives after a later one.
    Statement(database.connection(), "UPDATE runs SET last_seen_at = MAX(last_seen_at, ?1) WHERE id = ?2")
        .bind(1, millis(at))
        .bind(2, run_row(database))
        .run();
  });
}

void NodeHistory::gpu_sample(const GpuSample& sample) {
  // Example: samples at 12:00:10 and 12:00:50 share a minute, so the second is skipped.
  const std::int64_t minute = millis(sample.at) / 60000;
  if (gpu_minute_ == minute) return;
  bool written = false;
  write(sample.at, [&](HistoryDatabase& database) {
    Statement insert(
        database.connection(),
        "INSERT OR REPLACE INTO gpu_samples(at, utilization_avg, utilization_readings, "
        "utilization_peak, vram_used_bytes, temperature_c, power_w) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, millis(sample.at)).bind(2, sample.utilization_avg_percent);
    insert.bind(3, static_cast<std::int64_t>(sample.utilization_readings));
    insert.bind(4, sample.utilization_peak_percent
                       ? std::optional<std::int64_t>(*sample.utilization_peak_percent)
                       : std::nullopt);
    insert.bind(5, sample.vram_used_bytes
                       ? std::optional<std::int64_t>(static_cast<std::int64_t>(*sample.vram_used_bytes))
                       : std::nullopt);
    insert.bind(6, sample.temperature_c).bind(7, sample.power_w);
    insert.run();
    written = true;
  });
  // The minute is marked only when the write ran, so after a failed write a later sample of that
  // minute is tried.
  if (written) gpu_minute_ = minute;
}

void NodeHistory::run_ended(Clock::time_point at, const agent::AgentRunEnded& end) {
  if (!active_run_) return;
  write(at, [&](HistoryDatabase& database) {
    Statement update(database.connection(),
                     "UPDATE runs SET ended_at = ?1, last_seen_at = MAX(last_seen_at, ?1), exit_code = ?2, "
                     "signal = ?3, crashed = ?4, stop_reason = ?5 WHERE id = ?6");
    const auto as_integer = [](std::optional<int> value) {
      return value ? std::optional<std::int64_t>(*value) : std::nullopt;
    };
    update.bind(1, millis(at)).bind(2, as_integer(end.exit_code)).bind(3, as_integer(end.signal));
    update.bind(4, std::int64_t{end.crashed ? 1 : 0})
        .bind(5, std::string_view(end.crashed ? "crashed" : "stopped"));
    update.bind(6, run_row(database)).run();
  });
  // The run ends here even if the write failed; it then stays in the history up to its last
  // written heartbeat, and later records no longer attach to it.
  active_run_.reset();
}

std::optional<std::vector<StatisticsBucket>> NodeHistory::statistics(StatisticsRange range,
                                                                     Clock::time_point now) {
  if (!open(now)) return std::nullopt;
  const std::vector<Clock::time_point> edges = bucket_edges(range, now);
  BucketTally tally(edges);
  // When the active run has no row yet, -1 is bound for ?3, so only the time test selects runs.
  const std::int64_t active = active_run_ && active_run_->row ? *active_run_->row : -1;
  try {
    sqlite3* connection = database_->connection();
    // A deferred transaction, so runs, events and samples are all read from one snapshot.
    Transaction transaction(connection, "BEGIN");
    Statement runs(
        connection,
        "SELECT id, started_at, ended_at, last_seen_at, crashed FROM runs WHERE started_at < ?2 AND "
        "(COALESCE(ended_at, last_seen_at) >= ?1 OR id = ?3) ORDER BY started_at");
    // Example: for the range's edges, a run is selected when it started before the last edge and
    // ended, or was last seen, at or after the first; the active run is kept even if its last
    // heartbeat is older.
    runs.bind(1, millis(edges.front())).bind(2, millis(edges.back())).bind(3, active);
    while (runs.step()) {
      const std::int64_t id = runs.integer(0);
      RunSpan span;
      span.start = from_millis(runs.integer(1));
      // This process's run goes on now; another's, or one whose end was never written, ends at its heartbeat.
      if (const auto ended = runs.optional_integer(2)) {
        span.end = from_millis(*ended);
        span.crashed = runs.integer(4) != 0;
      } else {
        // An unended run keeps crashed false, so it adds no crash.
        span.end = id == active ? now : from_millis(runs.integer(3));
      }
      tally.add_run(span, read_events(connection, id));
    }
    Statement samples(connection,
                      "SELECT at, utilization_avg, utilization_readings, utilization_peak, vram_used_bytes, "
                      "temperature_c, power_w FROM gpu_samples WHERE at >= ?1 AND at < ?2");
    // Samples are taken from the first edge up to but not including the last.
    samples.bind(1, millis(edges.front())).bind(2, millis(edges.back()));
    while (samples.step()) {
      GpuSample sample;
      sample.at = from_millis(samples.integer(0));
      sample.utilization_avg_percent = samples.optional_real(1);
      sample.utilization_readings = static_cast<unsigned>(samples.integer(2));
      if (const auto peak = samples.optional_integer(3))
        sample.utilization_peak_percent = static_cast<unsigned>(*peak);
      if (const auto vram = samples.optional_integer(4))
        sample.vram_used_bytes = static_cast<std::uint64_t>(*vram);
      sample.temperature_c = samples.optional_real(5);
      sample.power_w = samples.optional_real(6);
      tally.add_gpu_sample(sample);
    }
    transaction.commit();
  } catch (const SqliteError& error) {
    // A read failure is neither counted nor reported; only corruption drops the connection.
    if (error.means_corrupt()) database_.reset();
    return std::nullopt;
  }
  return tally.buckets();
}

}  // namespace orvane::history
