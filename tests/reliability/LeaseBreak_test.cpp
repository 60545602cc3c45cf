// A run checks for writers of a raw file with a read lease. A writer that opens the file while the lease
// stands breaks it, and the kernel signals the holder: by SIGIO, which ends a process that named no other
// signal. The SyncTrace library holds the run's first lease until a writer of its own has opened the file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "support/EnvVar.h"

namespace reliability {
namespace {

using testsupport::EnvVar;

TEST(LeaseBreak, AWriterThatOpensDuringTheProbeDoesNotEndTheRun) {
  Site site;
  const Dataset data = makeDataset(1, 20);
  site.setUp(data);
  const std::string raw = site.downloads() + "/" + data.files.front().name;
  const std::string trace = site.base() + "/sync.trace";
  RunResult run;
  {
    const EnvVar preload("LD_PRELOAD", SYNCTRACE_PRELOAD);
    const EnvVar log("SYNCTRACE_LOG", trace);
    const EnvVar writer("SYNCTRACE_LEASE_WRITER", raw);
    run = site.run({"-d", "alpha", "-f"});
  }
  // The writer's open waited on the run's lease, and returned once the run gave it up.
  std::vector<std::string> lease;
  std::istringstream lines(readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("lease", 0) == 0) lease.push_back(line);
  }
  EXPECT_EQ(lease, (std::vector<std::string>{"leasebroken\t" + raw, "leasewriter\t" + raw}));

  EXPECT_EQ(run.status, 0) << "157: ended by SIGIO\n" << run.err;
  EXPECT_EQ(problems(snapshot(site), data, true), "") << "the writer wrote nothing and is gone: archived";
}

}  // namespace
}  // namespace reliability
