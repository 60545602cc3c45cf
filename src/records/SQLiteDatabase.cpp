/*
 * Opens a SQLite file and runs statements on it, recording each outcome instead of raising. Once
 * connected, the outcome lives on the shared SQLiteConnection, which record sets and statements
 * update too. Before a connection exists, or after a failed open, it lives in this object's own
 * error fields. Error, ErrorCode and ErrorMessage read whichever of the two applies.
 */
#include "records/SQLiteDatabase.h"

#include <sqlite3.h>

#include "records/SQLiteConnection.h"

SQLiteDatabase::SQLiteDatabase() = default;

// The cached statements go before the connection they hold.
SQLiteDatabase::~SQLiteDatabase() {
  mCache.clear();
}

bool SQLiteDatabase::CreateDatabaseFile() {
  // A reopen first drops the cached statements and the old connection, so no statement of the old
  // handle stays in use.
  mCache.clear();
  mConnection.reset();
  mError = false;
  mErrorCode = 0;
  mErrorMessage.clear();
  if (!mFile) {
    mError = true;
    mErrorCode = SQLITE_CANTOPEN;
    mErrorMessage = "no database file";
    return false;
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(mFile->NativePath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Wrapped before the result is checked, so a handle that sqlite3_open_v2 returns together with a
  // failure is still closed when the wrapper goes out of scope.
  auto connection = std::make_shared<SQLiteConnection>(db);
  if (rc != SQLITE_OK) {
    mError = true;
    mErrorCode = rc & 0xff;
    // Without a handle there is no per-handle message, so the generic text for the code is used.
    mErrorMessage = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return false;
  }
  // A colleague's browser or report holding a read transaction would otherwise fail a commit at once: wait
  // for it a while first.
  sqlite3_busy_timeout(db, mBusyTimeout);
  mConnection = std::move(connection);
  return true;
}

void SQLiteDatabase::BusyTimeout(int milliseconds) {
  mBusyTimeout = milliseconds;
  if (mConnection) sqlite3_busy_timeout(mConnection->Handle(), milliseconds);
}

bool SQLiteDatabase::Connected() {
  if (mConnection) return true;
  mError = true;
  mErrorCode = SQLITE_MISUSE;
  mErrorMessage = "database not connected";
  return false;
}

void SQLiteDatabase::SQLExecute(const std::string& sql) {
  if (!Connected()) return;
  mConnection->Record(sqlite3_exec(mConnection->Handle(), sql.c_str(), nullptr, nullptr, nullptr));
}

std::unique_ptr<RecordSet> SQLiteDatabase::SQLSelect(const std::string& sql) {
  if (!Connected()) return nullptr;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(mConnection->Handle(), sql.c_str(), static_cast<int>(sql.size() + 1),
                              &statement, nullptr);
  // Stepped once here so the record set starts on its first row, or already at its end.
  if (rc == SQLITE_OK && statement) rc = sqlite3_step(statement);
  // Text with no statement in it compiles to no statement with SQLITE_OK. The result is no record
  // set while Error stays false.
  if (!mConnection->Record(rc) || !statement) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return std::make_unique<RecordSet>(mConnection, statement, rc);
}

std::unique_ptr<SQLitePreparedStatement> SQLiteDatabase::Prepare(const std::string& sql) {
  if (!Connected()) return nullptr;
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(mConnection->Handle(), sql.c_str(), static_cast<int>(sql.size() + 1),
                                    &statement, nullptr);
  if (!mConnection->Record(rc) || !statement) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return std::make_unique<SQLitePreparedStatement>(mConnection, statement);
}

SQLitePreparedStatement* SQLiteDatabase::PrepareCached(std::string_view sql) {
  // The search is linear, by exact text. The returned pointer stays valid as the vector grows,
  // because each statement lives on the heap. It is invalidated when a reopen or destruction
  // clears the cache.
  for (auto& [text, statement] : mCache) {
    if (text == sql) return statement.get();
  }
  std::unique_ptr<SQLitePreparedStatement> statement = Prepare(std::string(sql));
  if (!statement) return nullptr;
  mCache.emplace_back(std::string(sql), std::move(statement));
  return mCache.back().second.get();
}

int64_t SQLiteDatabase::LastRowID() const {
  return mConnection ? sqlite3_last_insert_rowid(mConnection->Handle()) : 0;
}

bool SQLiteDatabase::Error() const {
  return mConnection ? mConnection->Error() : mError;
}

int32_t SQLiteDatabase::ErrorCode() const {
  return mConnection ? mConnection->ErrorCode() : mErrorCode;
}

std::string SQLiteDatabase::ErrorMessage() const {
  return mConnection ? mConnection->ErrorMessage() : mErrorMessage;
}
