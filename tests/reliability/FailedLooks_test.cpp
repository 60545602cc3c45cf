// A look that fails (an I/O error of a bad disk, a stale handle of a share) is not an absence. A settings
// file whose look fails is opened all the same, and when the open fails too the run ends before anything
// is written over it: no defaults over the preferences, no RCD file of this run's numbers alone. A
// downloads folder that cannot be listed whole is read as far as it was listed, and the run says so. The
// SyncTrace library makes each fault, aimed at one path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "support/Traced.h"

namespace reliability {

using testsupport::holds;
using testsupport::tracedWith;

namespace {

// A path as the rewritten preferences file writes it: every "/" as "\/".
std::string asJson(const std::string& path) {
  std::string json;
  for (const char c : path) json += c == '/' ? std::string("\\/") : std::string(1, c);
  return json;
}

TEST(FailedLooks, ASettingsFileWhoseLookFailsIsReadOrLeftAsItIs) {
  struct Case {
    const char* name;
    std::string (Site::*file)() const;
    bool openFails;  // the open fails too, as the look did
  };
  const std::vector<Case> cases = {
      {"the RCD file", &Site::rcdFile, false},
      {"the RCD file, not to be opened either", &Site::rcdFile, true},
      {"the preferences file", &Site::prefsFile, false},
      {"the preferences file, not to be opened either", &Site::prefsFile, true},
      {"deployment.cfg", &Site::cfgFile, false},
      {"deployment.cfg, not to be opened either", &Site::cfgFile, true},
  };
  const Dataset data = makeDataset(1, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(data);
    // The history of earlier runs, which a run that took the file for missing would replace.
    writeFile(site.rcdFile(), "1000-2000\n");
    const std::string file = (site.*c.file)();
    const std::string before = readFile(file), trace = site.base() + "/sync.trace";
    std::vector<std::string> settings = {"SYNCTRACE_FAIL_STAT=" + file};
    if (c.openFails) settings.push_back("SYNCTRACE_FAIL_OPEN=" + file);
    RunOptions options;
    options.environment = tracedWith(trace, settings);
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "statfail\t" + file)) << "the look never failed";

    if (c.openFails) {
      ASSERT_TRUE(holds(readFile(trace), "openfail\t" + file)) << "the open never failed";
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_TRUE(
          holds(run.err, "Unhandled IOException: Input/output error (TextInputStream.Open " + file + ")"))
          << run.err;
      EXPECT_EQ(readFile(file), before) << "written over";
      EXPECT_FALSE(fs::exists(file + ".unreadable"));
      EXPECT_EQ(readFile(site.rcdFile()), "1000-2000\n");
      EXPECT_EQ(snapshot(site).downloads.size(), data.files.size()) << "nothing is read";
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(site.rcdFile()), "1-5\n1000-2000\n") << "the history and this run's numbers";
    EXPECT_TRUE(holds(readFile(site.prefsFile()), "\"ProjectRootPath\":\"" + asJson(site.projects()) + "\""))
        << "the preferences keep their root";
    EXPECT_FALSE(fs::exists(site.prefsFile() + ".unreadable"));
    EXPECT_TRUE(snapshot(site).downloads.empty());
  }
}

// A day file whose look fails is opened all the same, and made new when the open finds nothing there. (One
// that is there is opened at once, without a look.)
TEST(FailedLooks, ADayFileWhoseLookFailsIsStillWritten) {
  const Dataset data = makeDataset(1, 5);
  Site site;
  site.setUp(data);
  const Record& first = data.files[0].records[0];
  const std::string dayFile = site.data() + "/" + first.flatFile(), trace = site.base() + "/sync.trace";
  RunOptions options;
  options.environment = tracedWith(trace, {"SYNCTRACE_FAIL_STAT=" + dayFile});
  const RunResult run = site.run({"-d", "alpha", "-f", "--nosql"}, options);
  ASSERT_TRUE(holds(readFile(trace), "statfail\t" + dayFile)) << "the look never failed";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dayFile).rfind(first.flatLine(), 0), 0u) << readFile(dayFile);
}

TEST(FailedLooks, ADownloadsFolderThatCannotBeListedWholeIsReadAsFarAsListedAndEndsWithThree) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;  // the downloads folder's path follows the last
    bool partWay;                       // some entries are listed before the failure
  };
  const std::vector<Case> cases = {
      {"it cannot be opened", {"SYNCTRACE_FAIL_OPENDIR="}, false},
      // Six entries, "." and ".." among them in the folder's own order, then a bad block.
      {"its reading fails part-way", {"SYNCTRACE_FAIL_READDIR_SKIP=6", "SYNCTRACE_FAIL_READDIR="}, true},
  };
  const Dataset data = makeDataset(8, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(data);
    const std::string trace = site.base() + "/sync.trace";
    std::vector<std::string> settings = c.settings;
    settings.back() += site.downloads();
    RunOptions options;
    options.environment = tracedWith(trace, settings);
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "dirfail\t" + site.downloads())) << "the listing never failed";

    EXPECT_EQ(run.status, 3) << run.err;
    const std::string warning =
        "(WARNING) : The downloads folder cannot be listed (Input/output error): raw files in it may "
        "stay there unread until it can be.";
    const auto said = std::find(run.log.begin(), run.log.end(), warning);
    ASSERT_NE(said, run.log.end()) << run.err;
    const auto firstEntry = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
      return line.rfind("(INFO) : Processing file:", 0) == 0 ||
             line == "(INFO) : No raw files found to process.";
    });
    EXPECT_LT(said, firstEntry) << "the warning comes before the loop's first entry";
    const Snapshot s = snapshot(site);
    EXPECT_EQ(problems(s, data, false), "");
    const std::size_t listed =
        static_cast<std::size_t>(std::count_if(run.log.begin(), run.log.end(), [](const std::string& line) {
          return holds(line, "Processing file:");
        }));
    EXPECT_EQ(s.archive.size(), listed) << "every file listed is read and archived";
    EXPECT_EQ(s.downloads.size(), data.files.size() - listed) << "the others stay";
    if (c.partWay) {
      EXPECT_GT(listed, 0u) << "some entries were listed before the failure";
    }

    const RunResult again = site.run({"-d", "alpha", "-f"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(problems(snapshot(site), data, true), "");
  }
}

}  // namespace
}  // namespace reliability
