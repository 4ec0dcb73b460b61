#pragma once

#include <sqlite3.h>

#include <memory>

#include "history/node_history.h"

namespace orvane::history {

// The history's SQLite connection with its schema, in WAL mode. Belongs to the thread that opened it.
class HistoryDatabase {
 public:
  // The thread that will use it. Opens `options.file` (creating its folder), moves a file that is not a
  // sound database aside and starts afresh, telling `options.report` once, and creates or checks the schema.
  // Throws SqliteError (or std::filesystem::filesystem_error) when it cannot be opened now, e.g. while
  // another process holds a lock.
  static std::unique_ptr<HistoryDatabase> open(const NodeHistoryOptions& options, Clock::time_point now);

  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  sqlite3* connection() const { return connection_; }

 private:
  explicit HistoryDatabase(sqlite3* connection) : connection_(connection) {}

  sqlite3* connection_;
};

// The schema's version in PRAGMA user_version; a later version migrates from it.
inline constexpr int kHistorySchemaVersion = 1;

}  // namespace orvane::history
