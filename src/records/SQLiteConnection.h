#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

// One open SQLite handle and the outcome of the most recent operation on it. Shared by a database object
// and its statements and record sets, so the handle stays open while any of them lives; closed by the last.
class SQLiteConnection {
 public:
  explicit SQLiteConnection(sqlite3* db) : mDb(db) {}
  ~SQLiteConnection();
  SQLiteConnection(const SQLiteConnection&) = delete;
  SQLiteConnection& operator=(const SQLiteConnection&) = delete;

  sqlite3* Handle() const { return mDb; }

  // Records the result code of an operation: success clears the error, a failure keeps SQLite's primary
  // code and the handle's message. Returns true on success.
  bool Record(int resultCode);
  void Fail(int resultCode, std::string message);

  bool Error() const { return mError; }
  int32_t ErrorCode() const { return mErrorCode; }
  const std::string& ErrorMessage() const { return mErrorMessage; }

 private:
  sqlite3* mDb;
  bool mError = false;
  int32_t mErrorCode = 0;
  std::string mErrorMessage;
};
