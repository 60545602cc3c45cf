/*
 * Opens its own sqlite3 handle on a path for tests. Exec runs SQL, while Rows and Value read
 * results back as text. Any SQLite failure becomes a std::runtime_error that carries the SQL and
 * SQLite's message.
 */
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

// A second, independent connection to a database file, for setting up cases and checking what is stored.
class SqliteFile {
 public:
  explicit SqliteFile(const std::string& path) {
    // SQLITE_OPEN_CREATE makes the file if it is absent, so a test can also set up a database from
    // nothing.
    if (sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
  }
  // sqlite3_close_v2 on a null handle does nothing.
  ~SqliteFile() { sqlite3_close_v2(mDb); }
  // Copies would share mDb and close it twice.
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // sqlite3_exec may give no message text, hence the "?".
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + text);
    }
  }

  // Every row of a query, each column as text ("NULL" for null).
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(mDb));
    }
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        // The length comes from sqlite3_column_bytes, so text with embedded NUL bytes is kept
        // whole.
        row.push_back(text ? std::string(text, sqlite3_column_bytes(statement, i)) : "NULL");
      }
      rows.push_back(std::move(row));
    }
    // Finalized before the error check so that a throw leaks no statement.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(mDb));
    return rows;
  }

  std::string Value(const std::string& sql) {
    const auto rows = Rows(sql);
    // Gives "" when the query returns no row or no column.
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }

 private:
  sqlite3* mDb = nullptr;
};
