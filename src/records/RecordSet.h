#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3_stmt;

class SQLiteConnection;

// The rows of a query, read one at a time. Failures are recorded on the connection, never raised.
class RecordSet {
 public:
  // Takes a statement that has been stepped once; lastResult is that step's result code.
  RecordSet(std::shared_ptr<SQLiteConnection> connection, sqlite3_stmt* statement, int lastResult);
  ~RecordSet();
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  // The EOF test (EOF itself is a C macro): no row is current, the query gave no (more) rows.
  bool Eof() const { return !mOnRow; }
  void MoveNext();
  int64_t ColumnInt64(int column) const;
  std::string ColumnText(int column) const;

 private:
  std::shared_ptr<SQLiteConnection> mConnection;
  sqlite3_stmt* mStatement;
  bool mOnRow;
};
