#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::history {

// An SQLite failure with its result code (SQLITE_BUSY, SQLITE_FULL, SQLITE_CORRUPT, ...).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  // The primary code, without the extended bits.
  int primary() const { return code_ & 0xff; }
  // The file is not a sound database.
  bool means_corrupt() const { return primary() == SQLITE_NOTADB || primary() == SQLITE_CORRUPT; }

 private:
  int code_;
};

// Any thread that owns `connection`. Throws SqliteError for `code` unless it is SQLITE_OK, SQLITE_ROW or
// SQLITE_DONE.
void check(sqlite3* connection, int code);

// One prepared statement; the thread that owns the connection alone uses it.
class Statement {
 public:
  Statement(sqlite3* connection, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Bind by position, from 1; an empty optional binds null.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // True when a row is there to read; false when the statement is done.
  bool step();
  // Steps to the end.
  void run();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  std::optional<double> optional_real(int column) const;

 private:
  sqlite3* connection_;
  sqlite3_stmt* statement_ = nullptr;
};

// Runs `sql` (one or more statements without results).
void execute(sqlite3* connection, const char* sql);

}  // namespace orvane::history
