/*
 * Wraps one SQLite handle with its last result and closes the handle when the last owner releases
 * it.
 */
#include "records/SQLiteConnection.h"

#include <sqlite3.h>

SQLiteConnection::~SQLiteConnection() {
  sqlite3_close_v2(mDb);
}

bool SQLiteConnection::Record(int resultCode) {
  if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) {
    mError = false;
    mErrorCode = 0;
    mErrorMessage.clear();
    return true;
  }
  Fail(resultCode, sqlite3_errmsg(mDb));
  return false;
}

void SQLiteConnection::Fail(int resultCode, std::string message) {
  mError = true;
  // Only the low byte is kept, SQLite's primary code: an extended code of 517 becomes 5.
  mErrorCode = resultCode & 0xff;
  mErrorMessage = std::move(message);
}
