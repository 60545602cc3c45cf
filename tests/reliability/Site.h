#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Dataset.h"

// A home with preferences and one deployment, "alpha", in a folder of its own, and runs of the built program
// on it: to its end, killed after a delay, or as the unprivileged user 65534.
namespace reliability {

namespace fs = std::filesystem;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A memory file system where there is one: a killed process leaves the same files there as on a disk (what
// it handed to the system survives it), and runs that wait for no disk allow many kills in little time.
inline std::string fastScratchParent() {
  if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path().string();
}

struct RunOptions {
  double killAfterSeconds = -1;    // SIGKILL this long after the start; never when negative
  std::function<bool()> killWhen;  // else SIGKILL as soon as this holds (asked every 50 microseconds)
  bool unprivileged = false;       // as uid/gid 65534 when we are root

  static RunOptions KilledAfter(double seconds) {
    RunOptions o;
    o.killAfterSeconds = seconds;
    return o;
  }
  static RunOptions KilledWhen(std::function<bool()> condition) {
    RunOptions o;
    o.killWhen = std::move(condition);
    return o;
  }
  static RunOptions Unprivileged() {
    RunOptions o;
    o.unprivileged = true;
    return o;
  }
};

struct RunResult {
  int status = -1;          // exit status; 128 + signal for a signal
  bool killed = false;      // ended by our SIGKILL before it exited
  bool cannotDrop = false;  // could not become uid/gid 65534
  double seconds = 0;
  std::string out;
  std::string err;
  std::vector<std::string> log;  // standard error after the banner, time stamps cut off
};

class Site {
 public:
  explicit Site(const std::string& parent = fastScratchParent()) {
    std::string pattern = parent + "/tesvu5reliability.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    mBase = pattern;
    fs::create_directories(configHome() + "/Tesvu5Apps");
    fs::create_directories(dep() + "/cfg");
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

  // Preferences, configuration and the raw files in downloads.
  void setUp(const Dataset& data) const {
    writeFile(configHome() + "/Tesvu5Apps/Tesvu5Apps.pref",
              "{\"ProjectRootPath\":\"" + projects() +
                  "\",\"ProjectRootFolder\":\"Tesvu5\",\"PathDelimiter\":\"/\",\"LogLevel\":\"INFO\"}");
    writeFile(dep() + "/cfg/deployment.cfg",
              "{\"Name\":\"alpha\",\"Status\":\"Active\",\"ExtractReceivedRecordFile\":\"alpha.rcd\","
              "\"TimeFormat\":\"ISO8061\"}");
    fs::create_directories(downloads());
    for (const RawFile& f : data.files) writeFile(downloads() + "/" + f.name, f.bytes);
  }

  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    constexpr int kCannotDrop = 126;
    RunResult r;
    const std::string outPath = mBase + "/.stdout", errPath = mBase + "/.stderr";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (options.unprivileged && geteuid() == 0) {
        (void)setgroups(0, nullptr);
        if (setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0) _exit(kCannotDrop);
      }
      setenv("HOME", home().c_str(), 1);
      setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
      setenv("TZ", "UTC", 1);
      std::vector<std::string> copy = args;
      std::string program = TESVU5EXTRACT_PATH;
      std::vector<char*> argv{program.data()};
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (options.killAfterSeconds >= 0) {
      // A child that has already exited stays a zombie until waited for, so its pid cannot be reused here.
      std::this_thread::sleep_until(start + std::chrono::duration<double>(options.killAfterSeconds));
      kill(pid, SIGKILL);
    }
    int status = 0;
    bool waited = false;
    if (options.killWhen) {
      while (!waited) {
        if (options.killWhen()) {
          kill(pid, SIGKILL);
          break;
        }
        waited = waitpid(pid, &status, WNOHANG) == pid;
        if (!waited) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    if (!waited) waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.cannotDrop = WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    std::istringstream lines(r.err);
    std::string line;
    int n = 0;
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: )");
    while (std::getline(lines, line)) {
      if (++n <= 2) continue;
      r.log.push_back(std::regex_replace(line, stamp, ""));
    }
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
  }

 private:
  std::string mBase;
};

}  // namespace reliability
