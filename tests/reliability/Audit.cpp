#include "Audit.h"

#include <sqlite3.h>

#include <cstdlib>

namespace reliability {

namespace {

// A query's rows, each one's columns joined by "|". A failure ends them and is kept in errors with its text:
// the audit reports what it cannot read, it never stops on it.
std::vector<std::string> column(sqlite3* db, const char* sql, std::vector<std::string>& errors) {
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    errors.push_back(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    return rows;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      if (i) row += "|";
      const unsigned char* t = sqlite3_column_text(st, i);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    rows.push_back(row);
  }
  if (rc != SQLITE_DONE) errors.push_back(std::string(sqlite3_errmsg(db)) + " in: " + sql);
  sqlite3_finalize(st);
  return rows;
}

// A kill while the first run makes the schema leaves only its first statements' tables, a sound state that
// the next run completes. A table the audit reads that is not made yet holds no rows: an empty one stands in.
void standInForMissingTables(sqlite3* db, std::vector<std::string>& errors) {
  column(db, "CREATE TABLE IF NOT EXISTS record (id, recordnumber, timestamp, instrumentid, payload)",
         errors);
  column(db, "CREATE TABLE IF NOT EXISTS recordprocess (rid)", errors);
}

void readTables(sqlite3* db, Snapshot& s) {
  const auto before = s.databaseErrors.size();
  const auto check = column(db, "PRAGMA integrity_check", s.databaseErrors);
  s.integrity = check.size() == 1 ? check[0] : "<" + std::to_string(check.size()) + " lines>";
  s.schema = column(db, "select type || ' ' || name from sqlite_master order by rowid", s.databaseErrors);
  // Stand-ins in a database that cannot even be read would only add errors of their own.
  if (s.databaseErrors.size() > before) return;
  standInForMissingTables(db, s.databaseErrors);
  s.rows = column(db, "select recordnumber,timestamp,instrumentid,payload from record", s.databaseErrors);
  const auto unlinked =
      column(db,
             "select (select count(*) from record where id not in (select rid from recordprocess))"
             " + (select count(*) from recordprocess where rid not in (select id from record))",
             s.databaseErrors);
  if (unlinked.size() == 1) s.unlinked = std::strtoll(unlinked[0].c_str(), nullptr, 10);
}

// Reads the database from a copy of its files, so that a journal left by a killed run is rolled back there
// and not here: the program's next run must meet it as it was left.
void readDatabase(const Site& site, Snapshot& s) {
  if (!fs::exists(site.databaseFile())) return;
  s.hasDatabase = true;
  const std::string copy = site.base() + "/.audit";
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(site.database())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("alpha.sqlite", 0) == 0) fs::copy_file(e.path(), copy + "/" + name);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((copy + "/alpha.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    s.integrity = std::string("<cannot open> ") + sqlite3_errmsg(db);
  } else {
    readTables(db, s);
  }
  sqlite3_close(db);
  fs::remove_all(copy);
}

void readFlatFiles(const Site& site, Snapshot& s) {
  if (!fs::is_directory(site.data())) return;
  for (const auto& instrument : fs::directory_iterator(site.data())) {
    if (!instrument.is_directory()) continue;  // a test may block an instrument folder with a file
    for (const auto& day : fs::directory_iterator(instrument.path())) {
      s.flat[instrument.path().filename().string() + "/" + day.path().filename().string()] =
          readFile(day.path().string());
    }
  }
}

}  // namespace

namespace detail {

std::map<std::string, std::string> filesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = readFile(e.path().string());
  return files;
}

bool parseRcd(const std::string& text, std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(pos, end - pos);
    const std::size_t dash = line.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == line.size() ||
        line.find_first_not_of("0123456789-") != std::string::npos ||
        line.find('-', dash + 1) != std::string::npos) {
      return false;
    }
    const int64_t a = std::stoll(line.substr(0, dash)), b = std::stoll(line.substr(dash + 1));
    if (a > b || (!ranges.empty() && a <= ranges.back().second + 1)) return false;
    ranges.emplace_back(a, b);
    pos = end + 1;
  }
  return true;
}

}  // namespace detail

Snapshot snapshot(const Site& site) {
  Snapshot s;
  readDatabase(site, s);
  s.hasRcd = fs::exists(site.rcdFile());
  if (s.hasRcd) s.rcd = readFile(site.rcdFile());
  readFlatFiles(site, s);
  s.downloads = detail::filesIn(site.downloads());
  s.archive = detail::filesIn(site.archive());
  static const std::set<std::string> kExpected = {"cfg",  "downloads", "archive",
                                                  "data", "database",  "alpha.rcd"};
  for (const auto& e : fs::directory_iterator(site.dep())) {
    const std::string name = e.path().filename().string();
    if (!kExpected.count(name)) s.strays.push_back(name);
  }
  return s;
}

std::string problems(const Snapshot& s, const Dataset& data, bool complete, Outputs outputs) {
  std::string out;
  int failures = 0;
  auto fail = [&out, &failures](const std::string& what) {
    if (++failures <= 20) out += what + "\n";
    if (failures == 21) out += "...\n";
  };
  const bool withDatabase = outputs.database;

  // Raw files: each in downloads or in archive, never both, never lost, never changed.
  std::set<std::string> names;
  for (const RawFile& f : data.files) {
    names.insert(f.name);
    const bool down = s.downloads.count(f.name) > 0, arch = s.archive.count(f.name) > 0;
    if (down == arch) fail(f.name + (down ? " is in downloads and in archive" : " is lost"));
    const auto& where = down ? s.downloads : s.archive;
    if (down != arch && where.at(f.name) != f.bytes)
      fail(f.name + " changed (" + std::to_string(where.at(f.name).size()) + " bytes)");
    if (complete && !arch) fail(f.name + " was not archived");
  }
  for (const auto* folder : {&s.downloads, &s.archive}) {
    for (const auto& [name, bytes] : *folder) {
      if (!names.count(name)) fail("unexpected file " + name + " among the raw files");
    }
  }

  // Database: sound, each record at most once and exactly as it was framed, every record linked once.
  std::map<std::string, const Record*> byRow;
  std::map<std::string, const Record*> byKey;  // recordnumber|timestamp
  for (const RawFile& f : data.files) {
    for (const Record& r : f.records) {
      byRow[r.row()] = &r;
      byKey[std::to_string(r.number) + "|" + std::to_string(r.timestamp)] = &r;
    }
  }
  std::set<std::string> stored;
  std::set<int64_t> storedNumbers;
  if (s.hasDatabase) {
    for (const std::string& error : s.databaseErrors) fail("the database cannot be read: " + error);
    if (s.integrity != "ok") fail("integrity_check: " + s.integrity);
    if (s.unlinked != 0)
      fail(std::to_string(s.unlinked) + " record rows and recordprocess rows do not pair up");
    for (const std::string& row : s.rows) {
      if (!byRow.count(row)) fail("a stored row that no raw file holds: " + row.substr(0, 80));
      if (!stored.insert(row).second) fail("a record stored twice: " + row.substr(0, 80));
      storedNumbers.insert(byRow.count(row) ? int64_t{byRow[row]->number} : -1);
    }
  }
  if (withDatabase && complete && stored.size() != byRow.size()) {
    fail(std::to_string(stored.size()) + " records stored of " + std::to_string(byRow.size()));
  }

  // RCD file: always whole, in the written form; it never names a record that is not stored.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (s.hasRcd && !detail::parseRcd(s.rcd, ranges))
    fail("the RCD file is not in the written form: " + s.rcd.substr(0, 80));
  auto inRcd = [&ranges](int64_t n) {
    for (const auto& [a, b] : ranges) {
      if (a <= n && n <= b) return true;
    }
    return false;
  };
  for (const auto& [a, b] : ranges) {
    if (b >= 2147483647) fail("the RCD file holds a number from 2147483647 on");
    for (int64_t n = a; withDatabase && n <= b && n < a + 100000; ++n) {
      if (!storedNumbers.count(n)) {
        fail("the RCD file holds " + std::to_string(n) + ", which is not stored");
        break;
      }
    }
  }

  // Flat files: whole lines only, each one a record's line in its own file; complete: every record's line.
  std::map<std::string, std::set<std::string>> expectedLines;
  for (const auto& [row, r] : byRow) expectedLines[r->flatFile()].insert(r->flatLine());
  std::map<std::string, std::multiset<std::string>> lines;
  for (const auto& [file, text] : s.flat) {
    if (!text.empty() && text.back() != '\n') fail(file + " ends in a partial line");
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size() - 1;
      const std::string line = text.substr(pos, end + 1 - pos);
      if (!expectedLines[file].count(line))
        fail(file + " holds a line no record makes: " + line.substr(0, 80));
      lines[file].insert(line);
      pos = end + 1;
    }
  }

  // Whatever is archived was stored first: its rows, its RCD numbers, its flat-file lines.
  for (const RawFile& f : data.files) {
    const bool archived = s.archive.count(f.name) > 0;
    if (!archived && !complete) continue;
    for (const Record& r : f.records) {
      if (withDatabase && !stored.count(r.row()))
        fail("record " + std::to_string(r.number) + " of " + f.name + " is not stored");
      if (r.number < 2147483647u && !inRcd(r.number))
        fail("record " + std::to_string(r.number) + " is not in the RCD file");
      if (outputs.flatFiles && !lines[r.flatFile()].count(r.flatLine())) {
        fail("record " + std::to_string(r.number) + " of " + f.name + " has no line in " + r.flatFile());
      }
    }
  }
  return out;
}

int64_t repeatedLines(const Snapshot& s) {
  int64_t repeated = 0;
  for (const auto& [file, text] : s.flat) {
    std::multiset<std::string> seen;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find('\n', pos);
      const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (seen.count(line)) ++repeated;
      seen.insert(line);
      pos = end == std::string::npos ? text.size() : end + 1;
    }
  }
  return repeated;
}

}  // namespace reliability
