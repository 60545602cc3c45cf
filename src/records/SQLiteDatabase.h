#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FolderItem.h"
#include "records/RecordSet.h"
#include "records/SQLitePreparedStatement.h"

class SQLiteConnection;

// A connection to one SQLite database file. Nothing here raises: after each operation Error, ErrorCode and
// ErrorMessage describe its outcome (SQLite's primary result code and message), also for an operation run
// by a statement or record set of this connection.
class SQLiteDatabase {
 public:
  SQLiteDatabase();
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  void DatabaseFile(platform::FolderItemPtr file) { mFile = std::move(file); }
  const platform::FolderItemPtr& DatabaseFile() const { return mFile; }

  // How long a step waits by default for another connection's lock before it fails as busy.
  static constexpr int kBusyTimeoutMilliseconds = 10000;
  // Sets that wait for this connection and the ones it opens later.
  void BusyTimeout(int milliseconds);

  // Opens the named file for reading and writing, creating an empty database when it does not exist; true
  // when the connection is usable.
  bool CreateDatabaseFile();

  // Runs one or more statements; their rows, if any, are dropped.
  void SQLExecute(const std::string& sql);
  // The rows of a query, positioned on the first; no record set when the query fails.
  std::unique_ptr<RecordSet> SQLSelect(const std::string& sql);
  // A compiled statement; none when it cannot be compiled.
  std::unique_ptr<SQLitePreparedStatement> Prepare(const std::string& sql);
  // Like Prepare, but compiled once per connection and kept for reuse; owned by the connection.
  SQLitePreparedStatement* PrepareCached(std::string_view sql);
  // The row id of the row most recently inserted on this connection.
  int64_t LastRowID() const;

  bool Error() const;
  int32_t ErrorCode() const;
  std::string ErrorMessage() const;

 private:
  // Records the failure of an operation tried without an open handle.
  bool Connected();

  platform::FolderItemPtr mFile;
  std::shared_ptr<SQLiteConnection> mConnection;
  std::vector<std::pair<std::string, std::unique_ptr<SQLitePreparedStatement>>> mCache;
  int mBusyTimeout = kBusyTimeoutMilliseconds;
  // The outcome of an operation that found no connection to record it on.
  bool mError = false;
  int32_t mErrorCode = 0;
  std::string mErrorMessage;
};
