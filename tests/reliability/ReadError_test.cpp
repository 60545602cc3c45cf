// A raw file that cannot be read, or whose status cannot be read (a bad sector, a broken share), fails the
// same way on every run: it stays in downloads, and the run that leaves it there must say so through its
// status, or cron never tells anyone. The SyncTrace library makes every read, or every stat, of that one
// file fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Faults.h"
#include "Site.h"

namespace reliability {
namespace {

TEST(ReadError, ARawFileThatCannotBeReadOrExaminedEndsACompleteRunWithStatusThreeAndStays) {
  struct Case {
    const char* name;
    const char* variable;       // the fault, aimed at the middle file's path in downloads
    const char* traced;         // what the trace notes when the fault strikes
    std::string before, after;  // the WARNING's message, before and after the file's name
  };
  const std::string stays = ": it stays in the downloads folder to be read again by the next run.";
  const std::vector<Case> cases = {
      {"every read fails", "SYNCTRACE_FAIL_READ", "readfail\t", "Read error in file ", stays},
      // Neither gone nor a file to read: what it is cannot be told, so it is not opened.
      {"its status cannot be read", "SYNCTRACE_FAIL_STAT", "statfail\t", "File ",
       " cannot be examined (Input/output error)" + stays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    const Dataset data = makeDataset(3, 20);
    site.setUp(data);
    const std::string bad = data.files[1].name;
    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = tracedWith(trace, {std::string(c.variable) + "=" + site.downloads() + "/" + bad});
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_NE(readFile(trace).find(c.traced), std::string::npos) << "the fault never struck";

    EXPECT_EQ(run.status, 3) << run.err;
    const std::string warning = "(WARNING) : " + c.before + bad + c.after;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), warning), run.log.end()) << run.err;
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
}

}  // namespace
}  // namespace reliability
