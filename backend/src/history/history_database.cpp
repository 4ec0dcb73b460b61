/*
 * Opens the history's SQLite file for HistoryDatabase::open. open_file sets the busy timeout, WAL
 * mode and optional page limit, runs a quick integrity check and creates or checks the schema,
 * flagging the failure as corruption when the file itself is at fault. Only then does open rename
 * the file and its WAL companions aside under a UTC stamp, report once and open a fresh file; any
 * other failure goes to the caller. Connection closes the handle on any throw on the way, and
 * release hands it to the HistoryDatabase, whose destructor closes it.
 */
#include "history_database.h"

#include <time.h>

#include <filesystem>
#include <string>

#include "core/translation.h"
#include "sqlite_statement.h"

namespace orvane::history {
namespace {

namespace fs = std::filesystem;

// The schema of version 1; create_or_check_schema runs it whole in one transaction together with
// setting user_version, so a half-made schema never carries the current version.
constexpr const char* kSchema = R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,   -- milliseconds since the epoch, as every time here
  last_seen_at INTEGER NOT NULL, -- the last heartbeat: the end of a run whose end was never written
  ended_at INTEGER,
  pid INTEGER,
  exit_code INTEGER,
  signal INTEGER,
  crashed INTEGER NOT NULL DEFAULT 0,
  stop_reason TEXT
);
CREATE INDEX runs_by_end ON runs(COALESCE(ended_at, last_seen_at));
-- What the agent told during a run: kind 0 = a state report (status, accepting), 1 = a task accepted,
-- 2 = a task settled. Kept in the key's order and without a second index, which would double its size:
-- reading and pruning go by run, then time.
CREATE TABLE run_events(
  run_id INTEGER NOT NULL,
  at INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  status TEXT,
  accepting INTEGER,
  PRIMARY KEY(run_id, at, sequence)
) WITHOUT ROWID;
-- At most one a minute, summarised over the GPUs.
CREATE TABLE gpu_samples(
  at INTEGER PRIMARY KEY,
  utilization_avg REAL,
  utilization_readings INTEGER NOT NULL,
  utilization_peak INTEGER,
  vram_used_bytes INTEGER,
  temperature_c REAL,
  power_w REAL
);
)sql";

// "20261216T183012Z".
std::string utc_stamp(Clock::time_point now) {
  const time_t seconds = Clock::to_time_t(now);
  tm parts{};
  // gmtime_r gives UTC, so the stamp does not depend on the local time zone.
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Holds the handle while open_file configures it, so a throw on the way closes it; release gives
// up ownership.
struct Connection {
  sqlite3* handle = nullptr;
  ~Connection() { sqlite3_close_v2(handle); }
  sqlite3* release() { return std::exchange(handle, nullptr); }
};

void configure(sqlite3* connection, const NodeHistoryOptions& options) {
  check(connection, sqlite3_busy_timeout(connection, static_cast<int>(options.busy_timeout.count())));
  {
    Statement mode(connection, "PRAGMA journal_mode=WAL");
    mode.run();
  }
  execute(connection, "PRAGMA synchronous=NORMAL");
  // A max_pages of 0 leaves the database unlimited.
  if (options.max_pages > 0) {
    Statement limit(connection, "PRAGMA max_page_count=" + std::to_string(options.max_pages));
    limit.run();
  }
}

// True when the file's pages read back sound.
bool passes_quick_check(sqlite3* connection) {
  Statement check_pages(connection, "PRAGMA quick_check");
  // The check answers "ok" only when it finds nothing; no row or any other text counts as failing.
  return check_pages.step() && check_pages.text(0) == "ok";
}

void create_or_check_schema(sqlite3* connection) {
  Statement version_query(connection, "PRAGMA user_version");
  // A new, empty file reads version 0 and gets the schema; a file already at the current version
  // is left untouched.
  const std::int64_t version = version_query.step() ? version_query.integer(0) : 0;
  if (version == kHistorySchemaVersion) return;
  // A later schema is not migrated down; the open fails with that version in the message.
  if (version > kHistorySchemaVersion) {
    throw SqliteError(SQLITE_ERROR, fill(tr("it was written by a later version of the app (schema %s)"),
                                         {std::to_string(version)}));
  }
  // Takes the write lock up front so the tables and the version land together or not at all.
  execute(connection, "BEGIN IMMEDIATE");
  try {
    execute(connection, kSchema);
    execute(connection, ("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str());
    execute(connection, "COMMIT");
  } catch (...) {
    // The rollback's own result is ignored so the original error is the one rethrown.
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Opens and configures the file. Throws SqliteError; `corrupt` says whether the file itself is at fault.
sqlite3* open_file(const NodeHistoryOptions& options, bool& corrupt) {
  Connection connection;
  const int opened =
      sqlite3_open_v2(options.file.c_str(), &connection.handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  check(connection.handle, opened);
  try {
    configure(connection.handle, options);
    // The flag is set before throwing so open moves the file aside; other errors set it only when
    // means_corrupt blames the file.
    if (!passes_quick_check(connection.handle)) {
      corrupt = true;
      throw SqliteError(SQLITE_CORRUPT, "the integrity check failed");
    }
    create_or_check_schema(connection.handle);
  } catch (const SqliteError& error) {
    // The `corrupt ||` keeps the flag already set by a failed quick check.
    corrupt = corrupt || error.means_corrupt();
    throw;
  }
  return connection.release();
}

// Moves the file and its WAL files aside under one stamp. Answers the new name of the database file.
fs::path move_aside(const fs::path& file, Clock::time_point now) {
  const std::string suffix = ".corrupt-" + utc_stamp(now);
  fs::path moved = file;
  moved += suffix;
  // A failed rename of the database itself throws out of open; the companions are moved only when
  // present, and their failures are ignored.
  fs::rename(file, moved);
  for (const char* companion : {"-wal", "-shm"}) {
    fs::path from = file;
    from += companion;
    fs::path to = moved;
    to += companion;
    std::error_code ignored;
    if (fs::exists(from, ignored)) fs::rename(from, to, ignored);
  }
  return moved;
}

}  // namespace

std::unique_ptr<HistoryDatabase> HistoryDatabase::open(const NodeHistoryOptions& options,
                                                       Clock::time_point now) {
  // The folder comes first, since creating the database file does not create the folders above it.
  fs::create_directories(options.file.parent_path());
  bool corrupt = false;
  try {
    return std::unique_ptr<HistoryDatabase>(new HistoryDatabase(open_file(options, corrupt)));
  } catch (const SqliteError&) {
    // Only a failure blamed on the file leads to moving it aside; a lock held elsewhere or any
    // other error goes to the caller to retry later.
    if (!corrupt) throw;
  }
  const fs::path moved = move_aside(options.file, now);
  options.report(
      fill(tr("The node's history %s could not be read; it was moved to %s and a new one started."),
           {options.file.string(), moved.string()}));
  // The second attempt starts with a clear flag; if it fails too, its error goes to the caller
  // without another move.
  corrupt = false;
  return std::unique_ptr<HistoryDatabase>(new HistoryDatabase(open_file(options, corrupt)));
}

HistoryDatabase::~HistoryDatabase() { sqlite3_close_v2(connection_); }

}  // namespace orvane::history
