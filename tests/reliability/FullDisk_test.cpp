// The deployment on a small file system that fills up during a run: the run ends with one clear line and a
// failure status, nothing stored before is lost or damaged, and a run on a disk with room completes the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"

namespace reliability {
namespace {

constexpr uint64_t kRoomy = 64ull << 20;

struct FullDiskCase {
  const char* name;
  uint64_t headroom;  // free bytes when the second batch of raw files is run
  bool database;
  bool flatFiles;
};

// A failing case names itself in the test's output, not its bytes.
void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Nothing that the earlier snapshot held is gone: its rows, its RCD numbers, its flat-file bytes.
std::string lostSince(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const std::string& row : before.rows) {
    if (std::find(after.rows.begin(), after.rows.end(), row) == after.rows.end())
      out += "row lost: " + row + "\n";
  }
  if (before.hasRcd && !after.hasRcd) out += "the RCD file is gone\n";
  std::vector<std::pair<int64_t, int64_t>> old, now;
  detail::parseRcd(before.rcd, old);
  detail::parseRcd(after.rcd, now);
  for (const auto& [a, b] : old) {
    const bool covered =
        std::any_of(now.begin(), now.end(), [&](const auto& r) { return r.first <= a && b <= r.second; });
    if (!covered) out += "RCD range lost: " + std::to_string(a) + "-" + std::to_string(b) + "\n";
  }
  for (const auto& [file, text] : before.flat) {
    const auto it = after.flat.find(file);
    if (it == after.flat.end() || it->second.compare(0, text.size(), text) != 0)
      out += file + " lost lines\n";
  }
  return out;
}

TEST_P(FullDisk, RunEndsClearlyLosesNothingAndTheNextRunCompletes) {
  const FullDiskCase c = GetParam();
  const Dataset all = makeDataset(12, 150);
  const Dataset first{{all.files.begin(), all.files.begin() + 6}};
  std::vector<std::string> args = {"-d", "alpha"};
  if (c.flatFiles) args.push_back("-f");
  if (!c.database) args.push_back("--nosql");
  const Outputs outputs{c.database, c.flatFiles};

  Site site;
  fs::create_directories(site.dep());
  SmallDisk disk(site.dep(), kRoomy);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system for the deployment: " << disk.error();

  site.setUp(first);
  const RunResult firstRun = site.run(args);
  ASSERT_EQ(firstRun.status, 0) << firstRun.err;
  const Snapshot before = snapshot(site);
  ASSERT_EQ(problems(before, first, true, outputs), "");

  for (std::size_t i = first.files.size(); i < all.files.size(); ++i) {
    writeFile(site.downloads() + "/" + all.files[i].name, all.files[i].bytes);
  }
  ASSERT_TRUE(disk.resize(disk.used() + c.headroom));
  const RunResult full = site.run(args);
  EXPECT_EQ(full.status, 2) << full.err;
  // One "Unhandled" line, the last but for the rest of its own message, which may hold line ends.
  const auto unhandled = std::find_if(full.log.begin(), full.log.end(),
                                      [](const std::string& l) { return l.rfind("Unhandled ", 0) == 0; });
  ASSERT_NE(unhandled, full.log.end()) << full.err;
  EXPECT_EQ(std::count_if(unhandled + 1, full.log.end(),
                          [](const std::string& l) {
                            return l.find(") : ") != std::string::npos || l.rfind("Unhandled ", 0) == 0;
                          }),
            0)
      << full.err;
  std::string message;
  for (auto line = unhandled; line != full.log.end(); ++line)
    message += (message.empty() ? "" : " / ") + *line;
  EXPECT_TRUE(message.find("No space left on device") != std::string::npos ||
              message.find("database or disk is full") != std::string::npos)
      << message;
  const Snapshot failed = snapshot(site);
  EXPECT_EQ(problems(failed, all, false, outputs), "");
  EXPECT_EQ(lostSince(before, failed), "");
  EXPECT_TRUE(failed.strays.empty()) << failed.strays.front();

  ASSERT_TRUE(disk.resize(kRoomy));
  const RunResult again = site.run(args);
  ASSERT_EQ(again.status, 0) << again.err;
  const Snapshot done = snapshot(site);
  EXPECT_EQ(problems(done, all, true, outputs), "");
  EXPECT_EQ(lostSince(failed, done), "");

  std::cout << "[ FIGURES  ] full disk, " << c.name << ": " << failed.archive.size() - before.archive.size()
            << " of " << all.files.size() - first.files.size() << " new raw files archived, then: " << message
            << "; the run with room completed" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, FullDisk,
    ::testing::Values(FullDiskCase{"NoRoomAtAll", 0, true, true},
                      FullDiskCase{"RoomForAFewRecords", 16 << 10, true, true},
                      FullDiskCase{"RoomForAFile", 96 << 10, true, true},
                      FullDiskCase{"RoomForSeveralFiles", 256 << 10, true, true},
                      // A line that crosses into a page the disk no longer has: part of it reaches the file.
                      FullDiskCase{"FlatFilesFullMidLine", 4 << 10, false, true},
                      FullDiskCase{"FlatFilesFullAtANewDayFile", 16 << 10, false, true},
                      FullDiskCase{"DatabaseOnly", 64 << 10, true, false},
                      // Only the RCD file grows: its replacement cannot be written.
                      FullDiskCase{"RcdFileOnly", 0, false, false}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
