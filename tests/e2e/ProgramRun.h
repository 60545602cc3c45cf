/*
 * Test scaffolding for end-to-end runs of the extractor. Home builds a throwaway home holding a
 * preferences file, a project root and deployments with raw files. Its run method forks, points
 * HOME, XDG_CONFIG_HOME and TZ at that home, and execs the program at TESVU5EXTRACT_PATH with the
 * child's output sent to files. After waitpid it reads those files back into a RunResult, whose
 * log keeps stderr minus the banner and the time stamps. Tests then inspect what the run left
 * behind through query, listDir and readFile; frame builds the rawgen frames that addRaw writes
 * into downloads.
 */
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rawgen/RawFileGenerator.h"
#include "support/TempDir.h"

namespace e2e {

namespace fs = std::filesystem;

// Reads the whole file through its stream buffer in binary mode, so line ends and NUL bytes come
// back as they were written.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, so callers can write a deep path such as
// <dep>/cfg/deployment.cfg in one call; an existing file is truncated.
inline void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// status stays -1 until run fills it; run sets the exit code, or 128 plus the signal number when
// the child was killed.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  // Standard error after the two banner lines, with each log line's time stamp cut off.
  std::vector<std::string> log;
};

// A fresh home with a preferences folder and a project root "Tesvu5" under <home>/projects.
class Home {
 public:
  // Only the preferences folder and the projects folder are made here. The root folder appears
  // when makeDeployment writes beneath it, and the preferences file appears only once writePrefs
  // is called.
  Home() {
    fs::create_directories(prefsDir());
    fs::create_directories(projects());
  }
  // Every path hangs off the temp dir, so two Home objects never share files.
  std::string home() const { return mDir.path(); }
  std::string configHome() const { return home() + "/config"; }
  std::string prefsDir() const { return configHome() + "/Tesvu5Apps"; }
  std::string prefsFile() const { return prefsDir() + "/Tesvu5Apps.pref"; }
  std::string projects() const { return home() + "/projects"; }
  std::string root() const { return projects() + "/Tesvu5"; }
  std::string dep(const std::string& name) const { return root() + "/" + name; }

  // ProjectRootPath is projects() and ProjectRootFolder is "Tesvu5", so the program resolves its
  // root to root(). logLevel is spliced into the JSON unescaped.
  void writePrefs(const std::string& logLevel = "INFO") const {
    writeFile(prefsFile(), "{\n  \"ProjectRootPath\":\"" + projects() +
                               "\",\n  \"ProjectRootFolder\":\"Tesvu5\",\n  \"PathDelimiter\":\"/\",\n  \"LogLevel\":\"" +
                               logLevel + "\"\n}");
  }

  // A deployment with its cfg folder and configuration.
  void makeDeployment(const std::string& name, const std::string& timeFormat = "ISO8061") const {
    // Name matches the folder name and the record file is named after it: "alpha" gives
    // "alpha.rcd". Only cfg is created, not downloads, archive, data or database.
    writeFile(dep(name) + "/cfg/deployment.cfg",
              "{\"Name\":\"" + name + "\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"" + name +
                  ".rcd\",\"TimeFormat\":\"" + timeFormat + "\"}");
  }

  // writeFile creates downloads if it is missing, so the first raw file makes the folder.
  void addRaw(const std::string& depName, const std::string& file, const rawgen::RawFileBuilder& bytes) const {
    writeFile(dep(depName) + "/downloads/" + file, bytes.Bytes());
  }

  RunResult run(const std::vector<std::string>& args) const {
    RunResult r;
    // The capture paths are fixed, and O_TRUNC below means each run in the same Home overwrites
    // the previous run's stdout and stderr.
    const std::string outPath = mDir.file("stdout"), errPath = mDir.file("stderr");
    pid_t pid = fork();
    // Child branch. stdin comes from /dev/null so the program can never wait for terminal input;
    // stdout and stderr go to the capture files.
    if (pid == 0) {
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // The variables are set only in the child. HOME and XDG_CONFIG_HOME steer the program to the
      // preferences under configHome(), and TZ=UTC fixes the time zone used to format times.
      setenv("HOME", home().c_str(), 1);
      setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
      setenv("TZ", "UTC", 1);
      std::vector<char*> argv;
      std::string program = TESVU5EXTRACT_PATH;
      argv.push_back(program.data());
      // execv needs non-const char*, so the arguments are copied; the copy outlives the execv
      // call.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only if execv fails. _exit skips the parent's atexit and test-framework handlers
      // in the child and leaves status 127.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 11, for example, yields 128 + 11 = 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    std::istringstream lines(r.err);
    std::string line;
    int n = 0;
    // The stamp regex is static, so it is compiled once for all runs.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: )");
    while (std::getline(lines, line)) {
      // The first two stderr lines are the banner (the echoed command line and the version line)
      // and are skipped. A line without a leading stamp is kept unchanged.
      if (++n <= 2) continue;
      r.log.push_back(std::regex_replace(line, stamp, ""));
    }
    return r;
  }

 private:
  TempDir mDir;
};

// Rows of a query, each row's columns joined with "|".
inline std::vector<std::string> query(const std::string& dbPath, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // On failure the handle is still closed, and a single "<cannot open>" row is returned in place
  // of results.
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"<cannot open>"};
  }
  sqlite3_stmt* st = nullptr;
  // A prepare error gives one "<error> message" row. Stepping stops at the first result other than
  // SQLITE_ROW, so a step error simply ends the rows.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        auto t = sqlite3_column_text(st, i);
        // A NULL column is written as "NULL". With the "|" separator a row reads like
        // "1500|1|1500".
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(row);
    }
  } else {
    rows.push_back(std::string("<error> ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

inline std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  // A missing folder gives an empty list rather than an exception from directory_iterator.
  if (!fs::exists(path)) return names;
  for (auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // directory_iterator order is unspecified, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

inline rawgen::Frame frame(const std::string& instrument, uint32_t number, uint32_t timestamp,
                           const std::string& payload, uint16_t type = 0) {
  // recordType defaults to 0 when callers leave it out.
  rawgen::Frame f;
  f.instrument = instrument;
  f.recordNumber = number;
  f.timestamp = timestamp;
  f.payload = payload;
  f.recordType = type;
  return f;
}

}  // namespace e2e
