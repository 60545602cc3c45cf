// The program killed with SIGKILL at moments spread over a whole run, then run again to completion: no
// record lost, each stored once, every raw file archived whole, no partial line, a sound database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"
#include "support/EnvVar.h"
#include "support/Traced.h"

namespace reliability {
namespace {

using testsupport::EnvVar;

// TESVU_KILL_CYCLES, when set, runs more kill/rerun cycles than the 50 of a suite run, to hunt a rare fault.
int killCycles() {
  const char* cycles = std::getenv("TESVU_KILL_CYCLES");
  return cycles && std::atoi(cycles) > 0 ? std::atoi(cycles) : 50;
}

TEST(CrashConsistency, KilledAtAnyMomentTheNextRunCompletesTheWork) {
  // Large enough that a kill lands mid-run: 40 raw files of 200 records, both outputs.
  const Dataset data = makeDataset(40, 200);
  const std::vector<std::string> args = {"-d", "alpha", "-f"};

  // The quickest of three whole runs: one timed while the machine is busy with other tests would put most
  // kills after the end of the runs that follow.
  double fullRun = 0;
  for (int i = 0; i < 3; ++i) {
    Site site;
    site.setUp(data);
    const RunResult r = site.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(problems(snapshot(site), data, true), "");
    fullRun = i == 0 ? r.seconds : std::min(fullRun, r.seconds);
  }

  const int kCycles = killCycles();
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int kills = 0, midRun = 0, strays = 0;
  int64_t repeated = 0;
  std::vector<int> archivedAtKill(data.files.size() + 1, 0);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Site site;
    site.setUp(data);
    // Every third cycle the run after the kill is killed as well, so that a recovery is interrupted too.
    const int killsThisCycle = cycle % 3 == 2 ? 2 : 1;
    for (int k = 0; k < killsThisCycle; ++k) {
      // Uniform over the time the work left in downloads takes.
      const double left = static_cast<double>(detail::filesIn(site.downloads()).size()) / data.files.size();
      const double at = unit(random) * fullRun * left;
      const RunResult r = site.run(args, RunOptions::KilledAfter(at));
      ++kills;
      if (r.killed) {
        ++midRun;
      } else {
        ASSERT_EQ(r.status, 0) << "not killed at " << at << " s:\n" << r.err;
      }
      const Snapshot s = snapshot(site);
      ASSERT_EQ(problems(s, data, false), "") << "after a kill at " << at << " s";
      ++archivedAtKill[s.archive.size()];
    }
    const RunResult done = site.run(args);
    ASSERT_EQ(done.status, 0) << done.err;
    const Snapshot s = snapshot(site);
    ASSERT_EQ(problems(s, data, true), "");
    repeated += repeatedLines(s);
    strays += static_cast<int>(s.strays.size());
  }

  // The figures of the README: where the kills landed, and what the reruns had to repeat.
  std::ostringstream spread;
  for (std::size_t from = 0; from < archivedAtKill.size(); from += 10) {
    int n = 0;
    for (std::size_t i = from; i < std::min(from + 10, archivedAtKill.size()); ++i) n += archivedAtKill[i];
    spread << (from ? ", " : "") << n << " with " << from << "-"
           << std::min(from + 9, archivedAtKill.size() - 1);
  }
  std::cout << "[ FIGURES  ] " << kills << " kills in " << kCycles << " kill/rerun cycles over a " << fullRun
            << " s run of " << data.records().size() << " records; " << midRun
            << " landed mid-run; files archived at "
            << "the kill: " << spread.str()
            << "; every rerun completed; flat-file lines written again: " << repeated
            << "; stray files in the deployment folder: " << strays << std::endl;
  EXPECT_GE(midRun, kills / 2) << "kills should land while the program runs";
}

// The first run makes the schema one statement at a time, each a commit of its own: a kill between two of
// them leaves the first tables without the rest. The SyncTrace library stops the run just after its Nth
// commit (the removal of the rollback journal that ends it), or before its first write for no commit at all.
// The objects each commit makes, in order; the eighth inserts the process row and makes none.
const std::vector<std::vector<std::string>> kMadeByCommit = {
    {"table Record"},
    {"index idxUniqueRecordIdTimestamp"},
    {"index idxRecordTimestamp"},
    {"index idxRecordInstrumentId"},
    {"index idxRecordTimestampInstrumentId"},
    {"table RecordProcess", "index sqlite_autoindex_RecordProcess_1"},
    {"table Process", "index sqlite_autoindex_Process_1", "table sqlite_sequence"},
    {},
    {"trigger Delete_Record_RecordProcess_Trigger"},
};

std::vector<std::string> schemaAfter(std::size_t commits) {
  std::vector<std::string> schema;
  for (std::size_t i = 0; i < commits; ++i)
    schema.insert(schema.end(), kMadeByCommit[i].begin(), kMadeByCommit[i].end());
  return schema;
}

class AKillWhileTheSchemaIsMade : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AKillWhileTheSchemaIsMade, LeavesASoundDatabaseThatTheNextRunCompletes) {
  const std::size_t commits = GetParam();
  const Dataset data = makeDataset(2, 10);
  const std::vector<std::string> args = {"-d", "alpha", "-f"};
  Site site;
  site.setUp(data);

  RunResult killed;
  {
    const EnvVar preload("LD_PRELOAD", SYNCTRACE_PRELOAD);
    const EnvVar at("SYNCTRACE_KILL_AT", commits == 0 ? "write" : "unlinked");
    const EnvVar path("SYNCTRACE_KILL_PATH", site.databaseFile());
    const EnvVar skip("SYNCTRACE_KILL_SKIP", std::to_string(commits == 0 ? 0 : commits - 1));
    killed = site.run(args);
  }
  ASSERT_TRUE(killed.killed) << "the run was not stopped while it made the schema:\n" << killed.err;
  Snapshot s = snapshot(site);
  ASSERT_TRUE(s.hasDatabase);
  ASSERT_EQ(s.schema, schemaAfter(commits)) << "the kill landed after another statement";
  ASSERT_TRUE(s.rows.empty()) << "the kill landed after a record's commit";
  EXPECT_EQ(problems(s, data, false), "");

  const RunResult again = site.run(args);
  ASSERT_EQ(again.status, 0) << again.err;
  s = snapshot(site);
  EXPECT_EQ(s.schema, schemaAfter(kMadeByCommit.size()));
  EXPECT_EQ(problems(s, data, true), "");
}

INSTANTIATE_TEST_SUITE_P(CrashConsistency, AKillWhileTheSchemaIsMade,
                         ::testing::Range(std::size_t{0}, kMadeByCommit.size() + 1),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return "AfterCommit" + std::to_string(info.param);
                         });

// An archive on another file system receives a copy of each raw file, under a hidden name until it is whole
// and on disk. A kill during the move must leave no partial file under the raw file's name: the next run
// would meet that as a name conflict, the whole file would stay in downloads and the archive would keep a
// truncated raw file. The SyncTrace library stops the run at one step of the move, every time.
struct CopyKill {
  const char* name;
  const char* at;  // the traced call that kills: "write", "rename" (before it) or "renamed" (after it)
  int skip;        // calls of that kind on a file in the archive that go through first
  enum { PartCopy, WholeCopy, Named } left;  // what the archive holds at the kill
};

void PrintTo(const CopyKill& kill, std::ostream* out) {
  *out << kill.name;
}

class AKillWhileARawFileIsCopiedToTheArchive : public ::testing::TestWithParam<CopyKill> {};

TEST_P(AKillWhileARawFileIsCopiedToTheArchive, LeavesNoPartialCopy) {
  const CopyKill& kill = GetParam();
  Site site;
  fs::create_directories(site.archive());
  SmallDisk otherDisk(site.archive(), 64ull << 20);
  if (!otherDisk.mounted()) GTEST_SKIP() << "no second file system for the archive: " << otherDisk.error();
  // 1 MB without a sync byte before its frames: a copy of several writes.
  Dataset data = makeDataset(1, 20);
  RawFile& raw = data.files.front();
  raw.bytes = std::string(1u << 20, '\x01') + raw.bytes;
  site.setUp(data);
  const std::vector<std::string> args = {"-d", "alpha", "--nosql"};
  const std::string hidden = "." + raw.name + ".part";

  RunResult killed;
  {
    const EnvVar preload("LD_PRELOAD", SYNCTRACE_PRELOAD);
    const EnvVar at("SYNCTRACE_KILL_AT", kill.at);
    const EnvVar path("SYNCTRACE_KILL_PATH", site.archive() + "/");
    const EnvVar skip("SYNCTRACE_KILL_SKIP", std::to_string(kill.skip));
    killed = site.run(args);
  }
  ASSERT_TRUE(killed.killed) << "the run was not stopped at its step of the move:\n" << killed.err;

  // The state at the kill: the source whole in downloads, and in the archive exactly what that step leaves.
  Snapshot s = snapshot(site);
  ASSERT_EQ(s.downloads.count(raw.name), 1u) << "the source went before its copy was on disk";
  EXPECT_TRUE(s.downloads.at(raw.name) == raw.bytes);
  std::string part;
  std::vector<std::string> archived;
  for (const auto& [name, bytes] : s.archive) {
    archived.push_back(name);
    if (name.rfind(hidden, 0) == 0) part = bytes;
  }
  ASSERT_EQ(archived.size(), 1u) << ::testing::PrintToString(archived);
  switch (kill.left) {
    case CopyKill::PartCopy:
      EXPECT_NE(archived[0], raw.name);
      EXPECT_GT(part.size(), 0u) << "the copy was stopped mid-way";
      EXPECT_LT(part.size(), raw.bytes.size()) << "the copy was stopped mid-way";
      EXPECT_EQ(raw.bytes.compare(0, part.size(), part), 0);
      break;
    case CopyKill::WholeCopy:
      EXPECT_NE(archived[0], raw.name);
      EXPECT_TRUE(part == raw.bytes) << "the hidden copy holds " << part.size() << " bytes";
      break;
    case CopyKill::Named:
      EXPECT_EQ(archived[0], raw.name);
      EXPECT_TRUE(s.archive.at(raw.name) == raw.bytes);
      break;
  }

  const RunResult again = site.run(args);
  ASSERT_EQ(again.status, 0) << again.err;
  s = snapshot(site);
  archived.clear();
  for (const auto& entry : fs::directory_iterator(site.archive()))
    archived.push_back(entry.path().filename());
  EXPECT_EQ(archived, std::vector<std::string>{raw.name}) << "the killed run's part-copy is removed";
  ASSERT_EQ(s.archive.count(raw.name), 1u);
  EXPECT_TRUE(s.archive.at(raw.name) == raw.bytes)
      << "the archive holds " << s.archive.at(raw.name).size() << " bytes";
  EXPECT_EQ(s.downloads.count(raw.name), 0u) << "the next run finishes the move";
  if (kill.left == CopyKill::Named) {
    // Killed between the copy and the removal of the source: the same bytes in the archive end the move,
    // where a name conflict would keep the source in downloads to be read again on every run.
    EXPECT_NE(again.err.find("(INFO) : Archive already holds file:" + raw.name + " with the same bytes"),
              std::string::npos)
        << again.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CrashConsistency, AKillWhileARawFileIsCopiedToTheArchive,
    ::testing::Values(CopyKill{"MidCopy", "write", 7, CopyKill::PartCopy},
                      CopyKill{"CopyWholeNotYetNamed", "rename", 0, CopyKill::WholeCopy},
                      CopyKill{"NamedSourceNotYetRemoved", "renamed", 0, CopyKill::Named}),
    [](const ::testing::TestParamInfo<CopyKill>& info) { return std::string(info.param.name); });

// In a process namespace of its own (a container started for each run) every run has the same process id,
// 1, which is alive outside it. A run killed while it replaced the RCD file or the preferences leaves its new
// file, named with that id and random letters: the next run, of the same id, removes it before it writes its
// own.
TEST(CrashConsistency, ANewFileLeftByAKilledRunOfTheSameProcessIdIsRemoved) {
  struct Case {
    const char* name;
    std::string (Site::*replaced)() const;  // the file whose new file the killed run left beside it
  };
  const std::vector<Case> cases = {{"the new preferences file", &Site::prefsFile},
                                   {"the new RCD file", &Site::rcdFile}};
  const Dataset data = makeDataset(1, 5);
  const std::string pid = "1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(data);
    const fs::path replaced = (site.*c.replaced)();
    const std::string folder = replaced.parent_path(),
                      prefix = "." + replaced.filename().string() + ".new" + pid + ".";
    const auto leftovers = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
      }
      return names;
    };
    const std::string trace = site.base() + "/sync.trace";
    const std::vector<std::string> args = {"-d", "alpha", "-f", "--nosql"};
    RunOptions options;
    options.environment = testsupport::tracedWith(trace, {"SYNCTRACE_PID=" + pid, "SYNCTRACE_KILL_AT=write",
                                                          "SYNCTRACE_KILL_PATH=" + folder + "/" + prefix});
    const RunResult killed = site.run(args, options);
    ASSERT_TRUE(killed.killed) << "the run was not stopped as it wrote the new file:\n" << killed.err;
    ASSERT_EQ(leftovers().size(), 1u) << "the killed run left no new file";

    options.environment = testsupport::tracedWith(trace, {"SYNCTRACE_PID=" + pid});
    const RunResult next = site.run(args, options);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the killed run's new file stays";
    EXPECT_EQ(problems(snapshot(site), data, true, {false, true}), "");
  }
}

}  // namespace
}  // namespace reliability
