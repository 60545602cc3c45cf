#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Dataset.h"
#include "support/ProgramRun.h"

// A home with preferences and one deployment, "alpha", in a folder of its own, and runs of the built program
// on it: to its end, killed after a delay, or as the unprivileged user 65534. The home has a Documents
// folder, so that a run that falls back to the default root makes it in here, never at "/Tesvu5".
namespace reliability {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::writeFile;

// A memory file system where there is one: a killed process leaves the same files there as on a disk (what
// it handed to the system survives it), and runs that wait for no disk allow many kills in little time.
inline std::string fastScratchParent() {
  if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path().string();
}

class Site {
 public:
  explicit Site(const std::string& parent = fastScratchParent()) {
    std::string pattern = parent + "/tesvu5reliability.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    mBase = pattern;
    fs::create_directories(configHome() + "/Tesvu5Apps");
    fs::create_directories(dep() + "/cfg");
    fs::create_directories(home() + "/Documents");
  }
  ~Site() {
    std::error_code ec;
    fs::remove_all(mBase, ec);
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  const std::string& base() const { return mBase; }
  std::string home() const { return mBase; }
  std::string configHome() const { return mBase + "/config"; }
  std::string projects() const { return mBase + "/projects"; }
  std::string dep() const { return projects() + "/Tesvu5/alpha"; }
  std::string downloads() const { return dep() + "/downloads"; }
  std::string archive() const { return dep() + "/archive"; }
  std::string data() const { return dep() + "/data"; }
  std::string database() const { return dep() + "/database"; }
  std::string databaseFile() const { return database() + "/alpha.sqlite"; }
  std::string rcdFile() const { return dep() + "/alpha.rcd"; }
  std::string prefsFile() const { return configHome() + "/Tesvu5Apps/Tesvu5Apps.pref"; }
  std::string cfgFile() const { return dep() + "/cfg/deployment.cfg"; }

  // Preferences, configuration and the raw files in downloads.
  void setUp(const Dataset& data) const {
    writeFile(prefsFile(),
              "{\"ProjectRootPath\":\"" + projects() +
                  "\",\"ProjectRootFolder\":\"Tesvu5\",\"PathDelimiter\":\"/\",\"LogLevel\":\"INFO\"}");
    writeFile(cfgFile(),
              "{\"Name\":\"alpha\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"alpha.rcd\","
              "\"TimeFormat\":\"ISO8061\"}");
    fs::create_directories(downloads());
    for (const RawFile& f : data.files) writeFile(downloads() + "/" + f.name, f.bytes);
  }

  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return testsupport::runProgram(args, home(), configHome(), mBase, options);
  }

 private:
  std::string mBase;
};

}  // namespace reliability
