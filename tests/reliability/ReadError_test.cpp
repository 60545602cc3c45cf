// A raw file that cannot be read (a bad sector, a broken share) fails the same way on every run: it stays in
// downloads, and the run that leaves it there must say so through its status, or cron never tells anyone.
// The SyncTrace library makes every read of that one file fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "EnvVar.h"
#include "Site.h"

namespace reliability {
namespace {

TEST(ReadError, ARawFileThatCannotBeReadEndsACompleteRunWithStatusThreeAndStays) {
  Site site;
  const Dataset data = makeDataset(3, 20);
  site.setUp(data);
  const std::string bad = data.files[1].name;
  const std::string trace = site.base() + "/sync.trace";
  RunResult run;
  {
    const EnvVar preload("LD_PRELOAD", SYNCTRACE_PRELOAD);
    const EnvVar log("SYNCTRACE_LOG", trace);
    const EnvVar failRead("SYNCTRACE_FAIL_READ", site.downloads() + "/" + bad);
    run = site.run({"-d", "alpha", "-f"});
  }
  ASSERT_NE(readFile(trace).find("readfail\t"), std::string::npos) << "no read of the file failed";

  EXPECT_EQ(run.status, 3) << run.err;
  const auto said = [&](const std::string& line) {
    return std::find(run.log.begin(), run.log.end(), line) != run.log.end();
  };
  EXPECT_TRUE(said("(WARNING) : Read error in file " + bad +
                   ": it stays in the downloads folder to be read again by the next run."))
      << run.err;
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back().rfind("(INFO) : app.run():  Total number of records processed to database:", 0),
            0u)
      << "a complete run, with its totals: " << run.log.back();
  const Snapshot after = snapshot(site);
  EXPECT_EQ(problems(after, data, false), "");
  std::vector<std::string> waiting;
  for (const auto& entry : after.downloads) waiting.push_back(entry.first);
  EXPECT_EQ(waiting, std::vector<std::string>{bad}) << "the other files are archived";

  // Once the file reads again, the next run completes the work and ends with 0.
  const RunResult again = site.run({"-d", "alpha", "-f"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(problems(snapshot(site), data, true), "");
}

}  // namespace
}  // namespace reliability
