/*
 * Tests the node's history store in layers. bucket_edges cuts a range into local calendar days or
 * real hours. NodeHistory writes runs, run events and GPU samples to an SQLite file and sums them
 * into StatisticsBucket values. HistoryRecorder turns agent listener calls into those writes on
 * the statistics lane, and the node_statistics command turns buckets into JSON. Every write and
 * read is given an explicit instant, so only TZ, fixed per test by ScopedTimeZone, decides where
 * days begin. Each failure case (a file that is not a database, damaged pages, a held lock, a full
 * disk, a full backlog) ends in records that are dropped and counted or a file moved aside.
 */
#include "history/node_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_supervisor.h"
#include "core/app_services.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/lanes.h"
#include "core/rfc3339.h"
#include "harness_client.h"
#include "history/history_recorder.h"
#include "history/history_rows.h"
#include "history/node_statistics.h"
#include "platform/platform.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace orvane::history {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Every test that builds Lanes uses this table, so the recorder's writes, the command's reads and
// the test's own blocking task all share kStatisticsLane.
constexpr LaneDefinition kHistoryLanes[] = {{kStatisticsLane, 1}};

// The local time zone for one scope; the C library reads it anew on both sides.
class ScopedTimeZone {
 public:
  // tzset is needed after TZ changes so that mktime and the history's local-day edges use the new
  // zone and not the one read earlier.
  explicit ScopedTimeZone(const char* zone)
      : env_(std::make_unique<testing::ScopedEnv>(
            std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
                {"TZ", std::string(zone)}})) {
    tzset();
  }
  // env_ is reset before tzset, so the C library rereads the restored TZ; calling tzset first
  // would leave the test's zone in force after the scope.
  ~ScopedTimeZone() {
    env_.reset();
    tzset();
  }
  // A copy would restore TZ twice, so copying is forbidden.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::unique_ptr<testing::ScopedEnv> env_;
};

// A local wall-clock time in the current time zone.
Clock::time_point local(int year, int month, int day, int hour, int minute = 0) {
  // Value-initialised, so the seconds are zero and each result falls on a whole minute.
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // A value of -1 lets mktime decide from the zone whether summer time applies, so 30 March 12:00
  // in Berlin is read as CEST and 28 March 22:00 as CET.
  parts.tm_isdst = -1;
  return Clock::from_time_t(mktime(&parts));
}

// Any nonzero exit code counts as a crash; exit 0 does not.
agent::AgentRunEnded exited(int code) {
  agent::AgentRunEnded end;
  end.exit_code = code;
  end.crashed = code != 0;
  return end;
}

// A run ended by a signal always counts as a crash.
agent::AgentRunEnded killed(int signal) {
  agent::AgentRunEnded end;
  end.signal = signal;
  end.crashed = true;
  return end;
}

// One reading, so this sample's average weighs as a single observation.
GpuSample utilization_sample(Clock::time_point at, double percent) {
  GpuSample sample;
  sample.at = at;
  sample.utilization_avg_percent = percent;
  sample.utilization_readings = 1;
  return sample;
}

// Builds one NVIDIA GPU's reading. A sample's VRAM and power are summed over its GPUs, and its
// temperature is the hottest GPU's (see the recorder test).
telemetry::GpuReading gpu(unsigned utilization, std::uint64_t vram, double temperature, double power) {
  telemetry::GpuReading reading;
  reading.vendor = telemetry::GpuVendor::kNvidia;
  reading.utilization_percent = utilization;
  reading.vram_used_bytes = vram;
  reading.temperature_c = temperature;
  reading.power_w = power;
  return reading;
}

// Rows of `table` in the database at `file`, read through a connection of the test's own.
std::int64_t count_rows(const fs::path& file, const std::string& table) {
  // Opens a separate connection, so it sees only what the history has committed. The table name is
  // pasted into the SQL, so callers can append a WHERE clause. It returns -1 when no row comes
  // back.
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(
      sqlite3_prepare_v2(connection, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &statement, nullptr),
      SQLITE_OK);
  std::int64_t count = -1;
  if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return count;
}

// Another process's connection holding the database's write lock until it is destroyed.
class LockHolder {
 public:
  // BEGIN EXCLUSIVE takes the write lock at once. A database in WAL mode still lets other
  // connections read, while a rollback-mode one blocks them (see the locked-before-open test).
  explicit LockHolder(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &connection_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection_);
  }
  // COMMIT ends the transaction and releases the lock, so the history's later writes succeed.
  ~LockHolder() {
    sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(connection_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  sqlite3* connection() const { return connection_; }

 private:
  sqlite3* connection_ = nullptr;
};

class NodeHistoryTest : public ::testing::Test {
 protected:
  // A 10 ms busy timeout makes each write blocked by a LockHolder fail quickly instead of waiting.
  // The report callback collects every line the history reports, so tests can count them.
  NodeHistoryOptions options() {
    NodeHistoryOptions options;
    options.file = file;
    options.busy_timeout = milliseconds(10);
    options.report = [this](const std::string& line) { reports.push_back(line); };
    return options;
  }

  // Counts only the moved-aside database files. Their -wal and -shm companions are skipped, so
  // each move counts once.
  std::vector<fs::path> corrupt_copies() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("node-history.sqlite3.corrupt-") && !name.ends_with("-wal") &&
          !name.ends_with("-shm"))
        found.push_back(entry.path());
    }
    return found;
  }

  testing::TempDir dir;
  // The data folder does not exist at first; the tests that need it before the history writes
  // create it themselves.
  fs::path file = dir / "data" / std::string(kHistoryFileName);
  std::vector<std::string> reports;
};

// With k7Days, 8 edges bound 7 buckets, from the local midnight six days back to the midnight that
// ends today.
TEST(NodeStatisticsEdgesTest, DaysAreLocalCalendarDaysSoADaylightSavingChangeMakesA23Or25HourDay) {
  const ScopedTimeZone berlin("Europe/Berlin");
  // Summer time starts on Sunday 29 March 2026 and ends on Sunday 25 October.
  auto edges = bucket_edges(StatisticsRange::k7Days, local(2026, 3, 30, 9, 15));
  ASSERT_EQ(edges.size(), 8U);
  EXPECT_EQ(rfc3339_utc(edges.front()), "2026-03-23T23:00:00.000Z");  // Tuesday 24 March, 00:00 CET
  EXPECT_EQ(rfc3339_utc(edges.back()), "2026-03-30T22:00:00.000Z");   // Tuesday 31 March, 00:00 CEST
  // Bucket 5 is Sunday 29 March, the day clocks go forward, so it lasts 23 hours.
  for (std::size_t day = 0; day + 1 < edges.size(); ++day)
    EXPECT_EQ(edges[day + 1] - edges[day], day == 5 ? hours(23) : hours(24)) << day;

  // 25 October is the last of the 30 days, and clocks go back that night, so edges[30] - edges[29]
  // is 25 hours.
  edges = bucket_edges(StatisticsRange::k30Days, local(2026, 10, 25, 23, 59));
  ASSERT_EQ(edges.size(), 31U);
  EXPECT_EQ(edges[30] - edges[29], hours(25));
  EXPECT_EQ(edges[29] - edges[28], hours(24));

  // Hours are real hours: the 24 of the range end with the current one, across the switch.
  edges = bucket_edges(StatisticsRange::k24Hours, local(2026, 3, 29, 12, 34));
  ASSERT_EQ(edges.size(), 25U);
  EXPECT_EQ(rfc3339_utc(edges.back()), "2026-03-29T11:00:00.000Z");  // 13:00 CEST
  EXPECT_EQ(edges.back() - edges.front(), hours(24));
  EXPECT_EQ(bucket_edges(StatisticsRange::k90Days, local(2026, 3, 30, 9)).size(), 91U);
}

TEST_F(NodeHistoryTest, ARunIsCutAtLocalDayEdgesAndReadAgainInAnotherTimeZone) {
  auto berlin = std::make_unique<ScopedTimeZone>("Europe/Berlin");
  const Clock::time_point start = local(2026, 3, 28, 22);  // Saturday 22:00 CET
  const Clock::time_point end = local(2026, 3, 30, 1);     // Monday 01:00 CEST
  const Clock::time_point now = local(2026, 3, 30, 12);
  NodeHistory history(options());
  history.run_started(start, 4711);
  history.state_reported(start, "ready", true);
  history.run_ended(end, exited(0));

  // The buckets are 24 to 30 March, so index 4 is 28 March (22:00 to 24:00, 2 h) and index 5 is
  // the 23-hour 29 March. Index 6 is 30 March, up to the 01:00 end (1 h).
  auto buckets = history.statistics(StatisticsRange::k7Days, now);
  ASSERT_TRUE(buckets);
  ASSERT_EQ(buckets->size(), 7U);
  // 24 March ... 30 March.
  EXPECT_EQ((*buckets)[4].uptime, hours(2));
  // The run reported "ready" and accepting at its start and took no tasks, so all of that day's
  // uptime counts as waiting.
  EXPECT_EQ((*buckets)[4].waiting, hours(2));
  EXPECT_EQ((*buckets)[5].uptime, hours(23));
  EXPECT_EQ((*buckets)[6].uptime, hours(1));
  EXPECT_EQ((*buckets)[3].uptime, hours(0));
  EXPECT_EQ((*buckets)[6].crashes, 0);

  // The same history read where the days begin eight hours earlier: 21:00 UTC to 23:00 UTC the next day.
  berlin.reset();
  const ScopedTimeZone tokyo("Asia/Tokyo");
  buckets = history.statistics(StatisticsRange::k7Days, now);
  ASSERT_TRUE(buckets);
  EXPECT_EQ(rfc3339_utc((*buckets)[5].start), "2026-03-28T15:00:00.000Z");  // 29 March, 00:00 JST
  // In JST the run lasts from 06:00 on 29 March to 08:00 on 30 March: 18 h, then 8 h.
  EXPECT_EQ((*buckets)[5].uptime, hours(18));
  EXPECT_EQ((*buckets)[6].uptime, hours(8));
  EXPECT_EQ((*buckets)[4].uptime, hours(0));
}

TEST_F(NodeHistoryTest, TheRecorderTurnsARunsStatesTasksAndGpuSamplesIntoBuckets) {
  const ScopedTimeZone utc("UTC");
  Clock::time_point now = local(2026, 6, 1, 10);
  telemetry::GpuSnapshot snapshot;
  auto history = std::make_shared<NodeHistory>(options());
  Lanes lanes(kHistoryLanes);
  HistoryRecorderSettings settings;
  // The recorder reads the time and the GPUs only through these settings, so the test controls
  // both. The snapshot is delivered at once.
  settings.now = [&now] { return now; };
  settings.read_gpus = [&snapshot](const std::function<void(telemetry::GpuSnapshot)>& deliver) {
    deliver(snapshot);
  };
  // The test calls tick() itself at chosen times.
  settings.tick_interval = milliseconds(0);
  auto recorder = std::make_shared<HistoryRecorder>(lanes, history, settings);
  agent::AgentActivityListener& listener = *recorder;
  // Moves the clock and stamps the snapshot with the same instant.
  const auto at = [&](int hour, int minute, int second = 0) {
    now = local(2026, 6, 1, hour, minute) + seconds(second);
    snapshot.sampled_at = now;
  };

  at(10, 0);
  snapshot.gpus = {gpu(10, 1000, 40, 50)};
  listener.run_started(4711);  // and a first GPU sample at once
  lanes.wait_idle();           // the reading is taken on the lane and comes back to it
  // "booting" is not accepting, so 10:00 to 10:10 counts as uptime but neither as waiting nor as
  // processing.
  listener.state_reported("booting", false);
  at(10, 10);
  listener.state_reported("ready", true);
  at(10, 20);
  // While at least one task is open, the time counts as processing: one open task from 10:20, two
  // from 10:25, one again at 10:30 and none at 10:40.
  listener.task(agent::TaskChange::kAccepted);
  snapshot.gpus = {gpu(50, 1000, 60, 100), gpu(70, 2000, 70, 150)};
  recorder->tick();
  lanes.wait_idle();
  at(10, 20, 30);
  snapshot.gpus = {gpu(100, 9000, 99, 999)};  // the same minute: left out
  recorder->tick();
  lanes.wait_idle();
  at(10, 25);
  listener.task(agent::TaskChange::kAccepted);
  at(10, 30);
  listener.task(agent::TaskChange::kSettled);
  at(10, 40);
  listener.task(agent::TaskChange::kSettled);
  listener.task(agent::TaskChange::kSettled);  // never below zero
  at(11, 30);
  listener.run_ended(killed(9));
  at(11, 40);
  recorder->tick();  // no run: no heartbeat, no sample
  lanes.wait_idle();
  EXPECT_EQ(history->dropped_records(), 0U);
  EXPECT_EQ(recorder->records_dropped_waiting(), 0U);
  // Two samples were kept, those of 10:00 and 10:20. The 10:20:30 sample fell in the same minute,
  // and the 11:40 tick came with no run.
  EXPECT_EQ(count_rows(file, "gpu_samples"), 2);

  at(12, 30);
  const auto buckets = history->statistics(StatisticsRange::k24Hours, now);
  ASSERT_TRUE(buckets);
  ASSERT_EQ(buckets->size(), 24U);
  // At 12:30 the 24 hour buckets end with 12:00 to 13:00 at index 23, so index 21 is 10:00 and
  // index 22 is 11:00.
  const StatisticsBucket& ten = (*buckets)[21];
  EXPECT_EQ(rfc3339_utc(ten.start), "2026-06-01T10:00:00.000Z");
  EXPECT_EQ(ten.uptime, hours(1));
  EXPECT_EQ(ten.waiting, minutes(10 + 20));  // 10:10-10:20, 10:40-11:00
  EXPECT_EQ(ten.processing, minutes(20));    // 10:20-10:40
  EXPECT_EQ(ten.tasks_accepted, 2);
  // All three settles are counted, although only two tasks were open.
  EXPECT_EQ(ten.tasks_settled, 3);
  EXPECT_EQ(ten.crashes, 0);
  // Utilisation over every GPU of every sample: (10 + 50 + 70) / 3.
  ASSERT_TRUE(ten.gpu_utilization_avg_percent);
  EXPECT_DOUBLE_EQ(*ten.gpu_utilization_avg_percent, 130.0 / 3);
  // The peak is the highest single GPU reading (70), not a per-sample figure.
  EXPECT_EQ(ten.gpu_utilization_peak_percent, 70U);
  EXPECT_EQ(ten.vram_used_avg_bytes, 2000U);  // (1000 + 3000) / 2
  EXPECT_EQ(ten.vram_used_peak_bytes, 3000U);
  EXPECT_EQ(ten.temperature_avg_c, 55.0);  // the hottest GPU of each sample: 40, 70
  EXPECT_EQ(ten.temperature_peak_c, 70.0);
  EXPECT_EQ(ten.power_avg_w, 150.0);  // 50, 250
  EXPECT_EQ(ten.power_peak_w, 250.0);

  const StatisticsBucket& eleven = (*buckets)[22];
  // After 11:00 the run waited until the kill at 11:30, and the crash counts in the hour it ended.
  EXPECT_EQ(eleven.uptime, minutes(30));
  EXPECT_EQ(eleven.waiting, minutes(30));
  EXPECT_EQ(eleven.processing, minutes(0));
  EXPECT_EQ(eleven.crashes, 1);
  // No GPU sample fell in this hour, so the GPU figures are absent rather than zero.
  EXPECT_FALSE(eleven.gpu_utilization_avg_percent);
  EXPECT_FALSE(eleven.power_peak_w);
  EXPECT_EQ((*buckets)[23].uptime, minutes(0));
}

TEST_F(NodeHistoryTest, ARunWhoseEndWasNeverWrittenEndsAtItsLastHeartbeat) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point start = local(2026, 6, 1, 10);
  {
    NodeHistory history(options());
    history.run_started(start, 4711);
    history.state_reported(start, "ready", true);
    history.heartbeat(start + minutes(1));
    history.heartbeat(start + minutes(7));
    // This one is read up to now while it goes on.
    const auto buckets = history.statistics(StatisticsRange::k24Hours, start + minutes(9));
    ASSERT_TRUE(buckets);
    EXPECT_EQ(buckets->back().uptime, minutes(9));
  }  // the recorder dies without the run's end
  // A new NodeHistory on the same file does not see the run as live. It ends the run at its last
  // heartbeat, 10:07, and does not count a crash.
  NodeHistory later(options());
  const auto buckets = later.statistics(StatisticsRange::k24Hours, start + hours(2));
  ASSERT_TRUE(buckets);
  EXPECT_EQ((*buckets)[21].uptime, minutes(7));
  EXPECT_EQ((*buckets)[21].waiting, minutes(7));
  EXPECT_EQ((*buckets)[21].crashes, 0);
}

TEST_F(NodeHistoryTest, RecordsOlderThanNinetyDaysArePrunedWhenTheHistoryOpens) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 1, 10);
  {
    NodeHistory history(options());
    // Three runs, written 100, 91 and 89 days before `now`, each with one task and one GPU sample.
    for (const auto age : {hours(24 * 100), hours(24 * 91), hours(24 * 89)}) {
      history.run_started(now - age, 1);
      history.task(now - age, agent::TaskChange::kAccepted);
      history.gpu_sample(utilization_sample(now - age, 5));
      history.run_ended(now - age + minutes(10), exited(0));
    }
    EXPECT_EQ(history.dropped_records(), 0U);
  }
  // Written as time went by, nothing was older than 90 days yet; opened now, the history keeps the last 90.
  EXPECT_EQ(count_rows(file, "runs"), 3);
  NodeHistory history(options());
  // open(now) prunes by `now` and drops the runs 100 and 91 days old, along with their events and
  // samples.
  ASSERT_TRUE(history.open(now));
  EXPECT_EQ(count_rows(file, "runs"), 1);
  EXPECT_EQ(count_rows(file, "run_events"), 1);
  EXPECT_EQ(count_rows(file, "gpu_samples"), 1);
  // And about once a day while it stays open.
  history.heartbeat(now + hours(23));
  EXPECT_EQ(count_rows(file, "runs"), 1);
  // At +25 h that run is 90 days and 1 hour old, and it is gone once this start is written.
  history.run_started(now + hours(25), 2);
  EXPECT_EQ(count_rows(file, "runs"), 1);  // the 89-day-old run went, the new one came
  const auto buckets = history.statistics(StatisticsRange::k90Days, now + hours(26));
  ASSERT_TRUE(buckets);
  std::int64_t tasks = 0;
  for (const auto& bucket : *buckets) tasks += bucket.tasks_accepted;
  // The only task was the pruned run's, so none remains in the 90-day range.
  EXPECT_EQ(tasks, 0);
}

TEST_F(NodeHistoryTest, AFileThatIsNotADatabaseIsMovedAsideAndAFreshOneStarted) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 1, 10);
  fs::create_directories(file.parent_path());
  // 8192 bytes that cannot be an SQLite header, so the first write has to deal with a file that is
  // not a database.
  std::ofstream(file) << std::string(8192, 'x');
  NodeHistory history(options());
  history.run_started(now, 4711);
  history.run_ended(now + minutes(5), exited(0));
  EXPECT_EQ(history.dropped_records(), 0U);
  const auto moved = corrupt_copies();
  ASSERT_EQ(moved.size(), 1U);
  // The suffix is the UTC time of the write that found the damage, 1 June 10:00:00, and the move
  // keeps the old file's full size.
  EXPECT_EQ(moved[0].filename(), "node-history.sqlite3.corrupt-20260601T100000Z");
  EXPECT_EQ(fs::file_size(moved[0]), 8192U);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_NE(reports[0].find(moved[0].string()), std::string::npos) << reports[0];
  const auto buckets = history.statistics(StatisticsRange::k24Hours, now + hours(1));
  ASSERT_TRUE(buckets);
  // The fresh file holds the 5-minute run, in the 10:00 bucket (index 22 at 11:00).
  EXPECT_EQ((*buckets)[22].uptime, minutes(5));
}

TEST_F(NodeHistoryTest, ADatabaseWithDamagedPagesFailsItsCheckAndIsMovedAside) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 1, 10);
  {
    NodeHistory history(options());
    history.run_started(now, 4711);
    // 2000 task events make the file larger than 8 pages of 4096 bytes, so the middle lies well
    // past the header.
    for (int i = 0; i < 2000; ++i) history.task(now + seconds(i), agent::TaskChange::kAccepted);
  }
  ASSERT_GT(fs::file_size(file), 8U * 4096U);
  {
    // Garbage over the middle of the file, past the header: the pages of a table's tree.
    std::fstream damaged(file, std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    const std::string garbage(std::size_t{3} * 4096, '\x5a');
    damaged.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  NodeHistory history(options());
  // Opening the file runs the check, which fails on the damaged pages. The file is moved aside and
  // reported once, and open still succeeds with a fresh, empty database.
  ASSERT_TRUE(history.open(now + hours(1)));
  EXPECT_EQ(corrupt_copies().size(), 1U);
  EXPECT_EQ(reports.size(), 1U);
  EXPECT_EQ(count_rows(file, "run_events"), 0);
}

TEST_F(NodeHistoryTest, WritesWhileAnotherProcessHoldsTheLockAreDroppedAndTheHistoryGoesOn) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 1, 10);
  NodeHistory history(options());
  history.run_started(now, 4711);
  {
    const LockHolder lock(file);
    // This write meets the lock, waits out the 10 ms busy timeout and is dropped. Only the first
    // drop is reported.
    history.task(now + minutes(1), agent::TaskChange::kAccepted);
    EXPECT_EQ(history.dropped_records(), 1U);
    ASSERT_EQ(reports.size(), 1U);  // told once
    history.task(now + minutes(2), agent::TaskChange::kAccepted);
    EXPECT_EQ(history.dropped_records(), 2U);
    EXPECT_EQ(reports.size(), 1U);
    // WAL lets the statistics read beside the writer.
    EXPECT_TRUE(history.statistics(StatisticsRange::k24Hours, now + minutes(3)));
  }
  // With the lock gone, writing resumes, so the last bucket holds only this one task.
  history.task(now + minutes(4), agent::TaskChange::kAccepted);
  EXPECT_EQ(history.dropped_records(), 2U);
  const auto buckets = history.statistics(StatisticsRange::k24Hours, now + minutes(5));
  ASSERT_TRUE(buckets);
  EXPECT_EQ(buckets->back().tasks_accepted, 1);
  // A held lock is not taken for damage, so no file is moved aside.
  EXPECT_TRUE(corrupt_copies().empty());
}

TEST_F(NodeHistoryTest, AHistoryLockedBeforeItOpensIsUnavailableUntilTheLockGoes) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 1, 10);
  fs::create_directories(file.parent_path());
  NodeHistory history(options());
  {
    // A database in rollback mode, locked: nothing of it can be read.
    const LockHolder lock(file);
    // Creating a table makes the file a database in the default rollback mode, under the exclusive
    // lock, so the history can neither open nor read it.
    ASSERT_EQ(sqlite3_exec(lock.connection(), "CREATE TABLE other(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(history.statistics(StatisticsRange::k7Days, now));
    history.run_started(now, 4711);
    EXPECT_EQ(history.dropped_records(), 1U);
    // Without buckets the JSON answer says unavailable and has an empty array rather than zeroed
    // buckets.
    const Json answer = node_statistics_json(StatisticsRange::k7Days, now, std::nullopt);
    EXPECT_EQ(answer["available"], false);
    EXPECT_EQ(answer["buckets"], Json::array());
  }
  EXPECT_TRUE(history.statistics(StatisticsRange::k7Days, now));
  EXPECT_TRUE(corrupt_copies().empty());
  // The run's start is written with its next record.
  history.heartbeat(now + minutes(1));
  EXPECT_EQ(count_rows(file, "runs"), 1);
}

TEST_F(NodeHistoryTest, OnAFullDiskRecordsAreDroppedAndTheStatisticsStillAnswer) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 1, 10);
  NodeHistoryOptions full = options();
  // Twelve pages bound the file, so some of the 3000 writes fail and are dropped while earlier
  // ones stay. The one report names the disk as full.
  full.max_pages = 12;  // the schema and a little more: SQLite then fails writes with SQLITE_FULL
  NodeHistory history(full);
  history.run_started(now, 4711);
  for (int i = 0; i < 3000; ++i) history.task(now + seconds(i), agent::TaskChange::kAccepted);
  EXPECT_GT(history.dropped_records(), 0U);
  EXPECT_LT(history.dropped_records(), 3000U);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_NE(reports[0].find("full"), std::string::npos) << reports[0];
  const auto buckets = history.statistics(StatisticsRange::k24Hours, now + hours(1));
  ASSERT_TRUE(buckets);
  // The tasks span 50 minutes from 10:00, so those that were kept land in bucket 22 (10:00) at
  // 11:00.
  EXPECT_GT((*buckets)[22].tasks_accepted, 0);
  EXPECT_TRUE(corrupt_copies().empty());
}

TEST_F(NodeHistoryTest, RecordsBeyondTheLanesBacklogAreDroppedAndCounted) {
  auto history = std::make_shared<NodeHistory>(options());
  Lanes lanes(kHistoryLanes);
  std::promise<void> release;
  // This task blocks the only lane until the promise is set, so every record the recorder posts
  // waits in its backlog. The shared_future keeps the lambda copyable.
  lanes.post(kStatisticsLane, [gate = release.get_future().share()] { gate.wait(); });
  HistoryRecorderSettings settings;
  settings.backlog_limit = 3;
  settings.tick_interval = milliseconds(0);
  HistoryRecorder recorder(lanes, history, settings);
  // The run's start and its heartbeat wait as two of three; one task joins them.
  recorder.run_started(4711);
  for (int i = 0; i < 5; ++i) recorder.task(agent::TaskChange::kAccepted);
  // Of the 3 backlog places, the start and its heartbeat take two and the first task takes the
  // third; the other 4 tasks are dropped.
  EXPECT_EQ(recorder.records_dropped_waiting(), 4U);
  release.set_value();
  lanes.wait_idle();
  EXPECT_EQ(count_rows(file, "runs"), 1);
  EXPECT_EQ(count_rows(file, "run_events"), 1);
}

TEST_F(NodeHistoryTest, TheCommandAnswersTheRangesBuckets) {
  const ScopedTimeZone utc("UTC");
  const Clock::time_point now = local(2026, 6, 3, 15, 30);
  auto history = std::make_shared<NodeHistory>(options());
  history->run_started(local(2026, 6, 2, 23), 4711);
  history->state_reported(local(2026, 6, 2, 23), "ready", true);
  // Exit code 1 makes this run a crash, counted in the 3 June bucket where it ended.
  history->run_ended(local(2026, 6, 3, 1), exited(1));
  Lanes lanes(kHistoryLanes);
  // The command reads the clock through this lambda, so generatedAt and the bucket edges come from
  // the fixed `now`.
  const CommandTable table(history_command_rows(history, [now] { return now; }), lanes);
  std::promise<CommandReply> replied;
  const Json args = {{"request", {{"range", "7d"}}}};
  table.dispatch("node_statistics", &args,
                 Answer([&replied](CommandReply reply) { replied.set_value(std::move(reply)); }));
  // The reply is answered from the lane, so the test waits on the promise for it.
  const CommandReply reply = replied.get_future().get();
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json answer = Json::parse(reply.body);
  EXPECT_EQ(answer["range"], "7d");
  EXPECT_EQ(answer["generatedAt"], "2026-06-03T15:30:00.000Z");
  EXPECT_EQ(answer["available"], true);
  ASSERT_EQ(answer["buckets"].size(), 7U);
  const Json& today = answer["buckets"][6];
  EXPECT_EQ(today["start"], "2026-06-03T00:00:00.000Z");
  EXPECT_EQ(today["end"], "2026-06-04T00:00:00.000Z");
  // 00:00 to 01:00 on 3 June, and bucket 5 holds 23:00 to 24:00 on 2 June.
  EXPECT_EQ(today["uptimeSeconds"], 3600);
  EXPECT_EQ(today["waitingSeconds"], 3600);
  EXPECT_EQ(today["processingSeconds"], 0);
  EXPECT_EQ(today["crashes"], 1);
  EXPECT_EQ(answer["buckets"][5]["uptimeSeconds"], 3600);
  for (const char* member : {"tasksAccepted", "tasksSettled"}) EXPECT_EQ(today[member], 0) << member;
  for (const char* member :
       {"gpuUtilizationAvgPercent", "gpuUtilizationPeakPercent", "vramUsedAvgBytes", "vramUsedPeakBytes",
        "temperatureAvgC", "temperaturePeakC", "powerAvgW", "powerPeakW"})
    EXPECT_TRUE(today.contains(member) && today[member].is_null()) << member;
  // 8 time and count members plus 8 GPU members, so the bucket carries no extra member, and every
  // GPU member is present as null.
  EXPECT_EQ(today.size(), 16U);
}

// Tells when a run has ended; added after the recorder, so the recorder has heard the end by then.
class RunEndWaiter final : public agent::AgentActivityListener {
 public:
  // Set once per promise, so a second run end would throw; these tests end a single run.
  void run_ended(const agent::AgentRunEnded& /*end*/) override { ended_.set_value(); }
  // False when no run end arrived within kWaitLimit.
  bool wait() { return future_.wait_for(testing::kWaitLimit) == std::future_status::ready; }

 private:
  std::promise<void> ended_;
  // Declared after ended_, so the promise exists before its future is taken.
  std::future<void> future_ = ended_.get_future();
};

// The data folder is the fixture's temp dir, so the history file the supervisor's recorder writes
// is the fixture's `file`. The build's bin dir stands as the executable folder.
class SimulatedAgentPaths final : public PathService {
 public:
  explicit SimulatedAgentPaths(fs::path data) : data_(std::move(data)) {}
  Result<fs::path> app_data_dir() const override { return data_; }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  std::optional<fs::path> executable_dir() const override { return fs::path(ORVANE_BIN_DIR); }
  std::optional<fs::path> development_dir() const override { return std::nullopt; }

 private:
  fs::path data_;
};

// The whole path: the simulated agent under a real supervisor, heard by the recorder, written on the lane.
TEST_F(NodeHistoryTest, ASimulatedAgentsRunReachesTheHistoryThroughTheSupervisor) {
  // Points the supervisor at the simulated agent for the length of this test.
  const testing::ScopedEnv agent{{"ORVANE_DEV_AGENT", std::string(ORVANE_SIM_AGENT)}};
  const SimulatedAgentPaths paths(dir.path());
  EventQueue events;
  const AppServices app(paths, events);
  const auto processes = platform::create_process_inspector();
  agent::AgentSupervisor supervisor(app, *processes);
  Lanes lanes(kHistoryLanes);
  auto history = std::make_shared<NodeHistory>(options());
  supervisor.add_activity_listener(std::make_shared<HistoryRecorder>(lanes, history));
  auto waiter = std::make_shared<RunEndWaiter>();
  supervisor.add_activity_listener(waiter);

  agent::ProviderStartRequest request;
  request.args = {"start", "--supervisor-control-path", "c.json"};
  // Fast mode, no tasks and exit code 3, so the run ends on its own and counts as a crash.
  request.env = {{"KESTRUNE_SIM_FAST", "1"}, {"KESTRUNE_SIM_TASKS", "0"}, {"KESTRUNE_SIM_EXIT_CODE", "3"}};
  request.control_path = "c.json";
  const auto started = supervisor.start(request);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(waiter->wait());
  // The recorder has heard the end by now, but its writes may still wait on the lane, so the
  // counts follow only once it is idle.
  lanes.wait_idle();

  EXPECT_EQ(history->dropped_records(), 0U);
  // Appended as a WHERE clause: exactly one finished run with exit 3, marked crashed, with the pid
  // the supervisor reported.
  EXPECT_EQ(count_rows(file, "runs WHERE ended_at IS NOT NULL AND exit_code = 3 AND crashed = 1 AND pid = " +
                                 std::to_string((*started)["pid"].get<std::uint32_t>())),
            1);
  EXPECT_GE(count_rows(file, "run_events WHERE kind = 0 AND status = 'ready' AND accepting = 1"), 1);
  const auto buckets = history->statistics(StatisticsRange::k24Hours, Clock::now());
  ASSERT_TRUE(buckets);
  std::int64_t crashes = 0;
  // The run may cross an hour edge, so crashes are summed over all buckets.
  for (const auto& bucket : *buckets) crashes += bucket.crashes;
  EXPECT_EQ(crashes, 1);
}

}  // namespace
}  // namespace orvane::history
