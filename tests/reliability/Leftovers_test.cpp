// The hidden files a run makes (the archive's copies, the new file that replaces the RCD file) stay behind
// when it is killed. Under the deployment's lock no other run of it is under way, so each is a leftover,
// whatever process id it carries: a run in a container is process 1, alive outside it. The run removes them
// before it reads the first raw file. Where the file system cannot lock, another run may be writing them:
// only a gone process's go. The preferences file is shared by every deployment and saved before the lock:
// the new file of a live other process beside it stays. Names of no form the run makes stay with their bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Dataset.h"
#include "Site.h"
#include "support/GoneProcess.h"
#include "support/Traced.h"

namespace reliability {
namespace {

using testsupport::holds;

TEST(LeftoverFiles, UnderTheLockEveryLeftoverGoesWithoutItOnlyThoseOfAGoneProcess) {
  ASSERT_TRUE(::kill(1, 0) == 0 || errno == EPERM) << "process 1 must be alive";
  const Dataset data = makeDataset(1, 5);
  const std::string raw = data.files[0].name;
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "under the lock" : "on a file system that cannot lock");
    Site site;
    site.setUp(data);
    fs::create_directories(site.archive());
    const std::string gone = std::to_string(testsupport::goneProcessId());
    const std::string archive = site.archive() + "/", dep = site.dep() + "/";
    const std::string prefs = fs::path(site.prefsFile()).parent_path().string() + "/.Tesvu5Apps.pref.new";
    // Of process 1: also the copy of a raw file this run does not move.
    const std::vector<std::string> live = {archive + ".raw.0003.part1", archive + "." + raw + ".part1",
                                           dep + ".alpha.rcd.new1.aB3xyz"};
    const std::vector<std::string> dead = {archive + ".raw.0003.part" + gone,
                                           dep + ".alpha.rcd.new" + gone + ".aB3xyz",
                                           prefs + gone + ".aB3xyz"};
    const std::vector<std::string> kept = {archive + ".raw.1.part" + gone + ".DAT",
                                           archive + ".raw.0003.part", dep + ".alpha.rcd.old" + gone,
                                           dep + ".alpha.rcd.new" + gone + "-keep", prefs + "1.aB3xyz"};
    for (const auto* paths : {&live, &dead, &kept})
      for (const std::string& path : *paths) writeFile(path, "bytes of " + path);

    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = testsupport::tracedWith(
        trace, locked ? std::vector<std::string>{} : std::vector<std::string>{"SYNCTRACE_FAIL_FLOCK=ENOLCK"});
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    const std::string traced = readFile(trace);
    ASSERT_EQ(holds(traced, "flockfail\t"), !locked) << "the lock was not taken or refused as the row asks";
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t firstRead = traced.find("\t" + site.downloads() + "/" + raw + "\n");
    ASSERT_NE(firstRead, std::string::npos) << "the raw file was never opened";

    std::vector<std::string> removed = dead, stay = kept;
    std::vector<std::string>& ofLive = locked ? removed : stay;
    ofLive.insert(ofLive.end(), live.begin(), live.end());
    for (const std::string& path : removed) {
      EXPECT_FALSE(fs::exists(path)) << path;
      EXPECT_LT(traced.find("unlink\t" + path + "\n"), firstRead) << path << " not removed before the read";
    }
    for (const std::string& path : stay) EXPECT_EQ(readFile(path), "bytes of " + path);
  }
}

}  // namespace
}  // namespace reliability
