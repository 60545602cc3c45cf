// Two runs of one deployment started together: one does the work, the other ends at once without touching
// anything, and every promise holds afterwards without a further run. Also when the archive folder is
// replaced while the first run is under way. And a lock that the file system refuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <regex>
#include <thread>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "support/Traced.h"

namespace reliability {

using testsupport::tracedWith;

namespace {

bool holds(const std::vector<std::string>& log, const std::string& prefix) {
  return std::any_of(log.begin(), log.end(),
                     [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

TEST(ConcurrentRuns, ASecondRunOfTheDeploymentEndsAtOnceAndTouchesNothing) {
  const Dataset data = makeDataset(40, 50);
  constexpr int kTries = 6;
  int collisions = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // Flat files alone, where two runs used to tear lines, and both outputs, where they met a locked
    // database.
    const Outputs outputs{attempt % 2 == 1, true};
    std::vector<std::string> args = {"-d", "alpha", "-f"};
    if (!outputs.database) args.push_back("--nosql");
    SCOPED_TRACE("try " + std::to_string(attempt) + (outputs.database ? ", both outputs" : ", --nosql"));
    Site site;
    site.setUp(data);
    RunResult results[2];
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
      const std::string scratch = site.base() + "/run" + std::to_string(i);
      fs::create_directories(scratch);
      runs.emplace_back([&, i, scratch] {
        results[i] = testsupport::runProgram(args, site.home(), site.configHome(), scratch);
      });
    }
    for (auto& run : runs) run.join();

    EXPECT_EQ(problems(snapshot(site), data, true, outputs), "") << "the run that went on did all the work";
    const int done = results[0].status == 0 ? 0 : 1;
    ASSERT_EQ(results[done].status, 0) << results[done].err;
    const RunResult& other = results[1 - done];
    const std::string lockLine = "(FATAL) : Another run of this deployment is under way:" + site.dep();
    // Only the lock's own line shows that the lock was met; a run that failed otherwise is a fault.
    if (!other.log.empty() && other.log.back() == lockLine) ++collisions;
    if (other.status == 0) continue;  // the first ended before the second began
    EXPECT_EQ(other.status, 1) << other.err;
    ASSERT_FALSE(other.log.empty());
    EXPECT_EQ(other.log.back(), lockLine);
    EXPECT_EQ(
        std::count_if(other.log.begin(), other.log.end(),
                      [](const std::string& line) { return line.find("(FATAL)") != std::string::npos; }),
        1);
    EXPECT_FALSE(holds(other.log, "(INFO) : Getting deployment database file:")) << "no database opened";
    EXPECT_FALSE(holds(other.log, "(INFO) : Accessing RCD file:")) << "no RCD file read";
    EXPECT_FALSE(holds(other.log, "(INFO) : Processing file:")) << "no raw file touched";
    EXPECT_EQ(other.out, "");
  }
  std::cout << "[ FIGURES  ] " << collisions << " of " << kTries
            << " pairs of runs started together met the lock" << std::endl;
  EXPECT_GT(collisions, 0) << "the runs never overlapped, so the lock was never tried";
}

// On a file system that has no locks (some network and FUSE file systems) flock answers that it cannot lock
// there: the run goes on unprotected, with a WARNING. Any other failure of the lock ends the run before the
// database is opened, as for a second run. The SyncTrace library makes every flock fail with one error.
TEST(ConcurrentRuns, AFileSystemWithoutLocksWarnsAndAnyOtherLockFailureEndsTheRun) {
  struct Case {
    const char* error;
    int number;
    const char* text;  // the system's, in the run's line
    bool goesOn;
  };
  const std::vector<Case> cases = {{"ENOLCK", ENOLCK, "No locks available", true},
                                   {"EOPNOTSUPP", EOPNOTSUPP, "Operation not supported", true},
                                   {"EINVAL", EINVAL, "Invalid argument", true},
                                   {"ENOSYS", ENOSYS, "Function not implemented", true},
                                   {"EIO", EIO, "Input/output error", false}};
  const Dataset data = makeDataset(2, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Site site;
    site.setUp(data);
    const Snapshot before = snapshot(site);
    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = tracedWith(trace, {std::string("SYNCTRACE_FAIL_FLOCK=") + c.error});
    const RunResult r = site.run({"-d", "alpha", "-f"}, options);
    const std::regex refused(R"((^|\n)flockfail\t\d+\t)" + std::to_string(c.number) + "\n");
    ASSERT_TRUE(std::regex_search(readFile(trace), refused)) << "the lock was not refused with " << c.error;

    const std::string lock = std::string("Cannot lock the deployment against a second run (") + c.text + ")";
    const Snapshot after = snapshot(site);
    if (c.goesOn) {
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string warning = "(WARNING) : " + lock + ", going on without the lock:" + site.dep();
      EXPECT_TRUE(std::find(r.log.begin(), r.log.end(), warning) != r.log.end()) << r.err;
      EXPECT_EQ(problems(after, data, true), "") << "records stored, raw files archived";
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      ASSERT_FALSE(r.log.empty());
      EXPECT_EQ(r.log.back(), "(FATAL) : " + lock + ":" + site.dep());
      EXPECT_FALSE(after.hasDatabase) << "no database is made";
      EXPECT_FALSE(after.hasRcd);
      EXPECT_EQ(after.downloads, before.downloads) << "no raw file is touched";
    }
  }
}

// The state letter of a process in /proc: "T" while it is stopped; empty once it is gone.
std::string stateOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto name = stat.rfind(')');
  return name == std::string::npos || name + 2 >= stat.size() ? "" : stat.substr(name + 2, 1);
}

bool stoppedWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (stateOf(pid) != "T") {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// A shipping agent takes the archive away and makes a new one while a run is under way: the run goes on,
// and a second run must still find the deployment locked. The first run is stopped once its first raw file
// is archived, so the second runs while the first stands in the middle of its work.
TEST(ConcurrentRuns, ASecondRunAfterTheArchiveWasReplacedStillFindsTheDeploymentLocked) {
  const Dataset data = makeDataset(6, 5000);
  const Outputs outputs{false, true};
  Site site;
  site.setUp(data);
  const std::string shipped = site.base() + "/archive.shipped";

  pid_t first = -1;
  bool tried = false, stopped = false, stillStopped = false;
  std::size_t leftInDownloads = 0;
  RunResult second;
  RunOptions options;
  options.started = [&](pid_t pid) { first = pid; };
  options.killWhen = [&] {
    if (tried || !fs::is_directory(site.archive()) || fs::is_empty(site.archive())) return false;
    tried = true;
    kill(first, SIGSTOP);
    // Resumed whatever happens here: a first run stopped for good would never be reaped.
    const struct Resume {
      pid_t pid;
      ~Resume() { kill(pid, SIGCONT); }
    } resume{first};
    stopped = stoppedWithin(first, std::chrono::seconds(5));
    leftInDownloads = snapshot(site).downloads.size();
    fs::rename(site.archive(), shipped);
    fs::create_directory(site.archive());
    const std::string scratch = site.base() + "/second";
    fs::create_directories(scratch);
    second =
        testsupport::runProgram({"-d", "alpha", "-f", "--nosql"}, site.home(), site.configHome(), scratch);
    stillStopped = stateOf(first) == "T";
    return false;
  };
  const RunResult r = site.run({"-d", "alpha", "-f", "--nosql"}, options);

  ASSERT_TRUE(stopped) << "the first run was not stopped after its first archived file";
  ASSERT_GT(leftInDownloads, 0u) << "the first run had done all its work before it was stopped: more data";
  EXPECT_TRUE(stillStopped) << "the first run went on while the second ran";
  EXPECT_EQ(second.status, 1) << second.err;
  ASSERT_FALSE(second.log.empty());
  EXPECT_EQ(second.log.back(), "(FATAL) : Another run of this deployment is under way:" + site.dep());
  EXPECT_FALSE(holds(second.log, "(INFO) : Processing file:")) << "no raw file touched";

  EXPECT_EQ(r.status, 0) << r.err;
  // The agent's share put back, the deployment holds what one run over the files leaves.
  for (const auto& shippedFile : fs::directory_iterator(shipped))
    fs::rename(shippedFile.path(), site.archive() + "/" + shippedFile.path().filename().string());
  const Snapshot s = snapshot(site);
  EXPECT_EQ(problems(s, data, true, outputs), "");
  EXPECT_EQ(repeatedLines(s), 0);
}

}  // namespace
}  // namespace reliability
