/*
 * Steps through a query's rows, recording each step's result on the shared connection.
 */
#include "records/RecordSet.h"

#include <sqlite3.h>

#include "records/SQLiteConnection.h"

RecordSet::RecordSet(std::shared_ptr<SQLiteConnection> connection, sqlite3_stmt* statement, int lastResult)
    : mConnection(std::move(connection)), mStatement(statement), mOnRow(lastResult == SQLITE_ROW) {}

RecordSet::~RecordSet() {
  sqlite3_finalize(mStatement);
}

void RecordSet::MoveNext() {
  // After a step gives anything but a row, no further step runs, so Eof stays true.
  if (!mOnRow) return;
  const int rc = sqlite3_step(mStatement);
  mConnection->Record(rc);
  mOnRow = rc == SQLITE_ROW;
}

int64_t RecordSet::ColumnInt64(int column) const {
  return mOnRow ? sqlite3_column_int64(mStatement, column) : 0;
}

std::string RecordSet::ColumnText(int column) const {
  if (!mOnRow) return {};
  // The byte count keeps text with embedded zero bytes whole. It is read after
  // sqlite3_column_text, in that order.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mStatement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(mStatement, column)))
              : std::string();
}
