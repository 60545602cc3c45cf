/*
 * Binds one call's values to a compiled statement, runs it to its end and records the result on
 * the connection. BindType stores a type per position, which BindAs uses to convert a value; 0
 * means the value is bound as it comes. SQLExecute then resets the statement and clears its
 * bindings, so each call starts fresh.
 */
#include "records/SQLitePreparedStatement.h"

#include <sqlite3.h>

#include <string>

#include "platform/Text.h"
#include "records/SQLiteConnection.h"

namespace {

int BindAs(sqlite3_stmt* statement, int index, int type, const SQLitePreparedStatement::Value& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) {
    if (type == SQLitePreparedStatement::kText) {
      // The converted text is a local, so SQLite is told to copy it.
      const std::string text = platform::CStr(*number);
      return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    }
    return sqlite3_bind_int64(statement, index, *number);
  }
  const std::string_view text = std::get<std::string_view>(value);
  if (type == SQLitePreparedStatement::kInteger) {
    return sqlite3_bind_int64(statement, index, static_cast<int64_t>(platform::Val(text)));
  }
  // The text lives until the statement has run and its bindings are cleared.
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

}  // namespace

SQLitePreparedStatement::SQLitePreparedStatement(std::shared_ptr<SQLiteConnection> connection,
                                                 sqlite3_stmt* statement)
    : mConnection(std::move(connection)), mStatement(statement) {}

SQLitePreparedStatement::~SQLitePreparedStatement() {
  sqlite3_finalize(mStatement);
}

void SQLitePreparedStatement::BindType(int position, int type) {
  if (position < 0) return;
  if (static_cast<std::size_t>(position) >= mTypes.size()) mTypes.resize(position + 1, 0);
  mTypes[position] = type;
}

void SQLitePreparedStatement::SQLExecute(std::initializer_list<Value> values) {
  int rc = SQLITE_OK;
  int position = 0;
  for (const Value& value : values) {
    const int type = static_cast<std::size_t>(position) < mTypes.size() ? mTypes[position] : 0;
    // SQLite numbers parameters from 1. The first failed binding stops the binding, and the
    // statement is then not stepped.
    rc = BindAs(mStatement, position + 1, type, value);
    if (rc != SQLITE_OK) break;
    ++position;
  }
  if (rc == SQLITE_OK) {
    do {
      rc = sqlite3_step(mStatement);
    } while (rc == SQLITE_ROW);
  }
  mConnection->Record(rc);
  // Reset and cleared after every run, whether it succeeded or not, so no binding points at caller
  // text that is gone after the call. Parameters a call leaves unbound are NULL.
  sqlite3_reset(mStatement);
  sqlite3_clear_bindings(mStatement);
}
