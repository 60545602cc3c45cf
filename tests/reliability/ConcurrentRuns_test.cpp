// Two runs of one deployment started together: one does the work, the other ends at once without touching
// anything, and every promise holds afterwards without a further run.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"

namespace reliability {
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

}  // namespace
}  // namespace reliability
