/*
 * Builds a throwaway home for end-to-end runs of the program and reads back what a run leaves in
 * it. Home owns a TempDir, and every path it hands out is derived from that folder. A test first
 * lays out files with writePrefs, makeDeployment and addRaw, then calls run, then inspects the
 * results with readFile, listDir and query. frame fills a rawgen::Frame that RawFileBuilder turns
 * into raw-file bytes.
 */
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "rawgen/RawFileGenerator.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace e2e {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

// A fresh home with a preferences folder, a project root "Tesvu5" under <home>/projects and a Documents
// folder: a run that falls back to the default root then makes it in here, never at "/Tesvu5".
class Home {
 public:
  Home() {
    fs::create_directories(prefsDir());
    fs::create_directories(projects());
    fs::create_directories(home() + "/Documents");
  }
  std::string home() const { return mDir.path(); }
  std::string configHome() const { return home() + "/config"; }
  std::string prefsDir() const { return configHome() + "/Tesvu5Apps"; }
  std::string prefsFile() const { return prefsDir() + "/Tesvu5Apps.pref"; }
  std::string projects() const { return home() + "/projects"; }
  std::string root() const { return projects() + "/Tesvu5"; }
  std::string dep(const std::string& name) const { return root() + "/" + name; }

  // The JSON sets ProjectRootPath to projects() and ProjectRootFolder to "Tesvu5", so the run's
  // root is root(). logLevel is inserted without escaping, so "DEBUG" gives "LogLevel":"DEBUG".
  void writePrefs(const std::string& logLevel = "INFO") const {
    writeFile(prefsFile(),
              "{\n  \"ProjectRootPath\":\"" + projects() +
                  "\",\n  \"ProjectRootFolder\":\"Tesvu5\",\n  \"PathDelimiter\":\"/\",\n  \"LogLevel\":\"" +
                  logLevel + "\"\n}");
  }

  // A deployment with its cfg folder and configuration.
  void makeDeployment(const std::string& name, const std::string& timeFormat = "ISO8061") const {
    // ExtractReceivedRecordFile is the name plus ".rcd", so "alpha" gives "alpha.rcd". Tests then
    // read that file at dep("alpha") + "/alpha.rcd".
    writeFile(dep(name) + "/cfg/deployment.cfg",
              "{\"Name\":\"" + name + "\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"" + name +
                  ".rcd\",\"TimeFormat\":\"" + timeFormat + "\"}");
  }

  void addRaw(const std::string& depName, const std::string& file,
              const rawgen::RawFileBuilder& bytes) const {
    // The raw file goes into the deployment's downloads folder, where it stays until a run
    // archives it.
    writeFile(dep(depName) + "/downloads/" + file, bytes.Bytes());
  }

  RunResult run(const std::vector<std::string>& args, const testsupport::RunOptions& options = {}) const {
    // mDir's path is passed twice, once as the home and once as the last argument, next to the
    // config home.
    return testsupport::runProgram(args, home(), configHome(), mDir.path(), options);
  }

 private:
  // Owns the temporary folder on which every path of this Home rests.
  TempDir mDir;
};

// Rows of a query, each row's columns joined with "|".
inline std::vector<std::string> query(const std::string& dbPath, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // Opened read-only, so a query cannot change a database that a test compares byte for byte. A
  // failed open can still leave a handle, hence the close. The single marker row makes a
  // comparison fail with readable text.
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"<cannot open>"};
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      // A NULL column is rendered as "NULL", so columns 3 and NULL give the row "3|NULL".
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        auto t = sqlite3_column_text(st, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(row);
    }
  } else {
    // A statement that does not prepare yields one "<error> " row carrying SQLite's message
    // instead of an empty result.
    rows.push_back(std::string("<error> ") + sqlite3_errmsg(db));
  }
  // Finalizing a null statement is a no-op in SQLite, so this also runs after a failed prepare.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

inline std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  // A missing folder gives the same empty list as an empty one, so comparing with {} holds either
  // way.
  if (!fs::exists(path)) return names;
  for (auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Sorted, so comparisons do not depend on the order in which the directory is read.
  std::sort(names.begin(), names.end());
  return names;
}

// recordType defaults to 0; tests pass 2 where they want records of that type.
inline rawgen::Frame frame(const std::string& instrument, uint32_t number, uint32_t timestamp,
                           const std::string& payload, uint16_t type = 0) {
  rawgen::Frame f;
  f.instrument = instrument;
  f.recordNumber = number;
  f.timestamp = timestamp;
  f.payload = payload;
  f.recordType = type;
  return f;
}

}  // namespace e2e
