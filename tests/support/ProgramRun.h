#pragma once

// The runner is compiled once, in ProgramRun.cpp: what it instantiates of <regex> made every including file
// slow to compile. The headers below are those it always offered; the tests that include it use them.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs of the built program in a home of the test's own: to its end, killed, or as the unprivileged user.
namespace testsupport {

std::string readFile(const std::string& path);
// Creates the parent folders first; replaces the file.
void writeFile(const std::string& path, const std::string& bytes);

struct RunOptions {
  double killAfterSeconds = -1;    // SIGKILL this long after the start; never when negative
  std::function<bool()> killWhen;  // else SIGKILL as soon as this holds (asked every 50 microseconds)
  bool unprivileged = false;       // as uid/gid 65534 when we are root
  // Standard error a pipe whose reader has gone, with SIGPIPE at its default whatever this process does.
  bool closedStandardError = false;
  // Standard input, output and error closed, as a launcher may start it: nothing of the run can be read.
  bool closedStandardDescriptors = false;
  // "NAME=value" settings added to the run's environment alone, such as a library to preload.
  std::vector<std::string> environment;
  // Told the child's pid as soon as it is started, to signal it while it runs.
  std::function<void(pid_t)> started;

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
  static RunOptions ClosedStandardError() {
    RunOptions o;
    o.closedStandardError = true;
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
  std::vector<std::string> log;  // standard error after the two banner lines, time stamps cut off
};

// Runs TESVU5EXTRACT_PATH with args, HOME=home, XDG_CONFIG_HOME=configHome and TZ=UTC; its standard
// output and error go through files in scratch. Adds a test failure when /Tesvu5 appeared during the run.
RunResult runProgram(const std::vector<std::string>& args, const std::string& home,
                     const std::string& configHome, const std::string& scratch,
                     const RunOptions& options = {});

}  // namespace testsupport
