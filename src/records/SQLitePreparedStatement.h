#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3_stmt;

class SQLiteConnection;

// A compiled statement with "?" parameters, run again and again with new values. Failures are recorded on
// the connection, never raised.
class SQLitePreparedStatement {
 public:
  // The type codes of BindType: SQLite's INTEGER and TEXT datatypes.
  static constexpr int kInteger = 1;
  static constexpr int kText = 3;
  // A parameter value; it need only live for the call that binds it.
  using Value = std::variant<int64_t, std::string_view>;

  SQLitePreparedStatement(std::shared_ptr<SQLiteConnection> connection, sqlite3_stmt* statement);
  ~SQLitePreparedStatement();
  SQLitePreparedStatement(const SQLitePreparedStatement&) = delete;
  SQLitePreparedStatement& operator=(const SQLitePreparedStatement&) = delete;

  // Sets the type with which the parameter at position (from 0) is bound; unset parameters are bound as
  // their values come.
  void BindType(int position, int type);
  // Binds the values in parameter order and runs the statement to its end.
  void SQLExecute(std::initializer_list<Value> values);

 private:
  std::shared_ptr<SQLiteConnection> mConnection;
  sqlite3_stmt* mStatement;
  std::vector<int> mTypes;
};
