// A raw file that cannot be read, or whose status cannot be read (a bad sector, a broken share), fails the
// same way on every run: it stays in downloads, and the run that leaves it there must say so through its
// status, or cron never tells anyone. A file written over while it is read is no such failure. The SyncTrace
// library makes every read, or every stat (from the start or from the first failed read), of that one file
// fail, or writes it over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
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

TEST(ReadError, ARawFileThatCannotBeReadOrExaminedEndsACompleteRunWithStatusThreeAndStays) {
  struct Case {
    const char* name;
    std::vector<std::string> variables;  // the faults, each aimed at the middle file's path in downloads
    const char* traced;                  // what the trace notes when the fault strikes
    std::string before, after;           // the WARNING's message, before and after the file's name
  };
  const std::string stays = ": it stays in the downloads folder to be read again by the next run.";
  const std::vector<Case> cases = {
      {"every read fails", {"SYNCTRACE_FAIL_READ"}, "readfail\t", "Read error in file ", stays},
      // Neither gone nor a file to read: what it is cannot be told, so it is not opened.
      {"its status cannot be read",
       {"SYNCTRACE_FAIL_STAT"},
       "statfail\t",
       "File ",
       " cannot be examined (Input/output error)" + stays},
      // The disk fails under the open file: a look that fails after the read is no sign of a change.
      {"every read fails, and every look after the first failed read",
       {"SYNCTRACE_FAIL_READ", "SYNCTRACE_FAIL_STAT", "SYNCTRACE_FAIL_STAT_AFTER_READ"},
       "statfail\t",
       "Read error in file ",
       stays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    const Dataset data = makeDataset(3, 20);
    site.setUp(data);
    const std::string bad = data.files[1].name;
    const std::string trace = site.base() + "/sync.trace";
    std::vector<std::string> settings;
    for (const std::string& variable : c.variables)
      settings.push_back(variable + "=" + site.downloads() + "/" + bad);
    RunOptions options;
    options.environment = tracedWith(trace, settings);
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

// A new download copied onto the name of a raw file being read (cp writes over the same file in place) ends
// the read early, or fails it: the file changed, and stays only until the next run, which reads the new
// download. It is no failing disk for a person to mend.
TEST(ReadError, ARawFileWrittenOverInPlaceDuringTheReadChangedAndIsNoReadError) {
  struct Case {
    const char* name;
    bool sameSize;    // else the new download is cut within its first frame, as a copy under way leaves it
    bool readsFail;   // every read of the file fails as well
    std::string met;  // what shows that the read failed
  };
  const std::vector<Case> cases = {
      {"a shorter download: the read ends early", false, false,
       "(WARNING) : IO error while seeking to the trailing sync byte at:"},
      {"a download of the same size, and every read fails", true, true, "readfail\t"},
  };
  const std::string stays = ": it stays in the downloads folder to be read again by the next run.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    const Dataset data = makeDataset(3, 20);
    site.setUp(data);
    const RawFile& raw = data.files[1];
    const std::string path = site.downloads() + "/" + raw.name;
    // Written an hour ago, so that the copy's time differs whatever the clock's grain.
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);
    std::string download = data.files[0].bytes;
    if (c.sameSize) {
      download.resize(raw.bytes.size(), 'x');
    } else {
      download.resize(download.find('\xAA') + 35);
    }
    const std::string copy = site.base() + "/download", trace = site.base() + "/sync.trace";
    writeFile(copy, download);
    std::vector<std::string> settings = {"SYNCTRACE_REWRITE=" + path, "SYNCTRACE_REWRITE_COPY=" + copy};
    if (c.readsFail) settings.push_back("SYNCTRACE_FAIL_READ=" + path);
    RunOptions options;
    options.environment = tracedWith(trace, settings);
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "rewrite\t" + path)) << "the file was never written over";
    ASSERT_TRUE(holds(readFile(trace) + run.err, c.met)) << "the read never failed: " << run.err;

    EXPECT_EQ(run.status, 0) << run.err;
    const std::string changed = "(WARNING) : File " + raw.name + " changed while it was read" + stays;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), changed), run.log.end()) << run.err;
    EXPECT_EQ(
        std::count(run.log.begin(), run.log.end(), "(WARNING) : Read error in file " + raw.name + stays), 0)
        << run.err;
    Snapshot after = snapshot(site);
    EXPECT_EQ(after.downloads, (std::map<std::string, std::string>{{raw.name, download}}));
    EXPECT_EQ(after.archive.size(), 2u) << "the other files are archived";

    // The next run reads the new download and archives it.
    const RunResult again = site.run({"-d", "alpha", "-f"});
    EXPECT_EQ(again.status, 0) << again.err;
    after = snapshot(site);
    EXPECT_TRUE(after.downloads.empty());
    EXPECT_EQ(after.archive[raw.name], download);
  }
}

}  // namespace
}  // namespace reliability
