/*
 * Tests RecordLog, which keeps received record numbers as sorted, merged ranges, together with the
 * gaps between them and the first and last record. It reads them from an RCD text file and writes
 * them back by replacing that file. Fixed cases pin down merging, the tolerant read format, file
 * URLs and each way reading or writing can fail. BruteForceLog recomputes the expected state from
 * scratch and is compared with the real log after every step of random files and additions.
 * Failure tests check the printed text, the errno in the IOException, and that no temporary file
 * remains.
 */
#include "recovery/RecordLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"
#include "platform/Text.h"
#include "support/IOFailure.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace RecordRecoveryUtils {
// Lets gtest print ranges as "a-b".
void PrintTo(const RangeEntry& r, std::ostream* os) {
  *os << r.min << "-" << r.max;
}
}  // namespace RecordRecoveryUtils

namespace {

using RecordRecoveryUtils::RangeEntry;
using RecordRecoveryUtils::RecordLog;
using Ranges = std::vector<RangeEntry>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted names, so comparisons do not depend on directory order.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------------------------------------
// The log as first described: an unordered list rebuilt number by number from a linear membership test.
// The fast log must give the same ranges, gaps, first and last record after every operation.
class BruteForceLog {
 public:
  Ranges received, missing;
  int32_t first = 0, last = 0;

  // A linear scan, so its result does not depend on the ranges being sorted or merged.
  bool inRange(int64_t n) const {
    for (const auto& r : received)
      if (r.min <= n && n <= r.max) return true;
    return false;
  }

  void add(int32_t n) {
    // Negative numbers, INT32_MAX and numbers already held are ignored.
    if (n < 0 || n == INT32_MAX || inRange(n)) return;
    if (received.empty()) {
      received.push_back({n, n});
      last = n;
    } else if (n == last + 1) {
      received.back().max = n;
      last = n;
    } else if (n > last + 1) {
      received.push_back({n, n});
      last = n;
    } else {
      // Any order the ranges take after this branch does not matter, because cleanup rebuilds
      // them.
      for (auto& r : received) {
        if (n == r.min - 1) {
          r.min = n;
          break;
        }
        if (n < r.min) {
          received.push_back({n, n});
          break;
        }
        if (n == r.max + 1) {
          r.max = n;
          break;
        }
      }
    }
    cleanup();
  }

  // The read form: tokens at ",", parts at "-", a part is a number in 0..2147483646 or the token adds
  // nothing.
  void read(const std::string& text) {
    received.clear();
    missing.clear();
    for (const std::string& line : platform::Split(platform::ReplaceLineEndings(text), "\n")) {
      for (const std::string& token : platform::Split(line, ",")) {
        const auto parts = platform::Split(token, "-");
        // A token with three or more parts, such as "1-2-3", adds nothing.
        if (parts.size() > 2) continue;
        int32_t bounds[2] = {0, 0};
        bool ok = true;
        for (std::size_t i = 0; i < parts.size(); ++i) ok = ok && ToNumber(parts[i], bounds[i]);
        if (!ok) continue;
        // A single number n becomes the range {n, n}. A reversed pair such as "5-4" is dropped by
        // the check below.
        const int32_t min = bounds[0], max = bounds[parts.size() - 1];
        if (min <= max) received.push_back({min, max});
      }
    }
    cleanup();
  }

  std::string written() const {
    std::string text;
    for (const auto& r : received) text += std::to_string(r.min) + "-" + std::to_string(r.max) + "\n";
    return text;
  }

 private:
  // A part is a number when Val finds one at its start; what Val reads must lie in 0..2147483646.
  static bool ToNumber(const std::string& part, int32_t& out) {
    // Skips leading spaces and tabs, then allows one '+' and one '.' before the first digit. Val
    // still reads the whole part.
    std::string rest = part.substr(std::min(part.size(), part.find_first_not_of(" \t")));
    if (!rest.empty() && rest[0] == '+') rest.erase(0, 1);
    if (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
    if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) return false;
    const double value = platform::Val(part);
    // Also rejects a value that is not a number, since every comparison with one fails. 2147483647
    // itself is out.
    if (!(value >= 0 && value < 2147483647.0)) return false;
    // Truncates fractions: "1.9" gives 1.
    out = static_cast<int32_t>(value);
    return true;
  }

  void cleanup() {
    if (received.empty()) return;
    // first and last are updated only when there are ranges, so an empty log keeps their old
    // values.
    int32_t lowest = INT32_MAX, highest = -1;
    for (const auto& r : received) {
      if (r.min < lowest) lowest = r.min;
      if (r.max > highest) highest = r.max;
    }
    first = lowest;
    last = highest;
    Ranges fresh;
    int32_t runStart = INT32_MAX;
    // Visits every number from first to last, which is why the random test keeps its numbers at 40
    // or below. int64_t keeps i + 1 from overflowing at the top.
    for (int64_t i = first; i <= last; ++i) {
      if (inRange(i)) {
        if (i < runStart) runStart = static_cast<int32_t>(i);
      } else if (runStart < INT32_MAX) {
        fresh.push_back({runStart, static_cast<int32_t>(i - 1)});
        runStart = INT32_MAX;
      }
    }
    if (runStart < INT32_MAX) fresh.push_back({runStart, last});
    received = fresh;
    missing.clear();
    // Gaps start at 0. For {{0, 0}, {3, 8}}, the first branch does not apply and the second adds
    // {1, 2}. For {{1, 3}, {9, 12}}, it adds {0, 0} and then {4, 8}. No gap is added after the
    // last range.
    int32_t next = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
      const auto& r = received[i];
      if (next < r.min) {
        missing.push_back({next, r.min - 1});
        next = r.max + 1;
      } else if (i + 1 < received.size() && next <= r.max) {
        missing.push_back({r.max + 1, received[i + 1].min - 1});
        next = received[i + 1].max + 1;
      }
    }
  }
};

void ExpectSameState(const RecordLog& log, const BruteForceLog& reference, int domain,
                     const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(log.receivedRanges(), reference.received);
  EXPECT_EQ(log.missingRanges(), reference.missing);
  EXPECT_EQ(log.mFirstRecord, reference.first);
  EXPECT_EQ(log.mLastRecord, reference.last);
  // Checks from two below zero to two above the domain to cover the edges.
  for (int n = -2; n <= domain + 2; ++n) ASSERT_EQ(log.isInRange(n), reference.inRange(n)) << n;
}

class RecordLogTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Each test gets its own folder, so the file starts absent.
  std::string rcd = dir.file("received.rcd");
};

// ---------------------------------------------------------------------------------------------------------

struct AddStep {
  int32_t number;
  Ranges ranges;
  int32_t first, last;
  Ranges gaps;
};

TEST_F(RecordLogTest, AddingNumbersMergesRangesAndTracksGaps) {
  const std::vector<AddStep> steps = {
      {5, {{5, 5}}, 5, 5, {{0, 4}}},
      {6, {{5, 6}}, 5, 6, {{0, 4}}},
      {8, {{5, 6}, {8, 8}}, 5, 8, {{0, 4}, {7, 7}}},
      {7, {{5, 8}}, 5, 8, {{0, 4}}},
      {3, {{3, 3}, {5, 8}}, 3, 8, {{0, 2}, {4, 4}}},
      {4, {{3, 8}}, 3, 8, {{0, 2}}},
      {0, {{0, 0}, {3, 8}}, 0, 8, {{1, 2}}},
      {5, {{0, 0}, {3, 8}}, 0, 8, {{1, 2}}},          // already received
      {-1, {{0, 0}, {3, 8}}, 0, 8, {{1, 2}}},         // negative
      {INT32_MIN, {{0, 0}, {3, 8}}, 0, 8, {{1, 2}}},  // a record number from 2147483648 upward
      {INT32_MAX, {{0, 0}, {3, 8}}, 0, 8, {{1, 2}}},  // outside the log
  };
  RecordLog log(rcd);
  // The file does not exist yet, so this starts the log empty.
  log.readRCD();
  for (const auto& s : steps) {
    SCOPED_TRACE("after adding " + std::to_string(s.number));
    log.addRecordToRanges(s.number);
    EXPECT_EQ(log.receivedRanges(), s.ranges);
    EXPECT_EQ(log.mFirstRecord, s.first);
    EXPECT_EQ(log.mLastRecord, s.last);
    EXPECT_EQ(log.missingRanges(), s.gaps);
  }

  // Disk content differing from the log shows that writeRCD replaces the file with the log's
  // ranges without merging in what the file held.
  std::ofstream(rcd) << "0-100\n200-300\n400-500\n600-700\n";
  log.writeRCD();
  EXPECT_EQ(ReadFile(rcd), "0-0\n3-8\n");
  // No temporary file is left beside the written one.
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("received.rcd"));
}

TEST_F(RecordLogTest, NumbersAtTheTopOfTheRangeCostNothingSpecial) {
  RecordLog log(rcd);
  // Additions far apart stay separate ranges, and the gap between them is held as a single range.
  log.addRecordToRanges(2147483646);
  log.addRecordToRanges(0);
  log.addRecordToRanges(2147483645);
  EXPECT_EQ(log.receivedRanges(), (Ranges{{0, 0}, {2147483645, 2147483646}}));
  EXPECT_EQ(log.missingRanges(), (Ranges{{1, 2147483644}}));
  EXPECT_EQ(log.mFirstRecord, 0);
  EXPECT_EQ(log.mLastRecord, 2147483646);
  EXPECT_TRUE(log.isInRange(2147483646));
  // INT32_MAX is never a received number.
  EXPECT_FALSE(log.isInRange(INT32_MAX));
  EXPECT_FALSE(log.isInRange(1));
}

TEST_F(RecordLogTest, IsInRangeHoldsBothBoundsAndNothingOutside) {
  RecordLog log(rcd);
  for (int32_t n : {3, 4, 5, 6, 7, 8, 10, 2147483640}) log.addRecordToRanges(n);
  const std::vector<std::pair<int32_t, bool>> cases = {
      {INT32_MIN, false}, {-1, false},         {0, false},         {2, false},  {3, true},
      {8, true},          {9, false},          {10, true},         {11, false}, {2147483639, false},
      {2147483640, true}, {2147483641, false}, {INT32_MAX, false},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(log.isInRange(n), expected) << n;
}

struct FileCase {
  const char* name;
  std::string text;
  Ranges ranges;
  int32_t first, last;
  Ranges gaps;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordLogFileTest : public RecordLogTest, public ::testing::WithParamInterface<FileCase> {};

// Each FileCase is written byte for byte, then read into a fresh log.
TEST_P(RecordLogFileTest, ReadsRangesOfTheFile) {
  const FileCase& c = GetParam();
  std::ofstream(rcd, std::ios::binary) << c.text;
  RecordLog log(rcd);
  log.readRCD();
  EXPECT_EQ(log.receivedRanges(), c.ranges);
  EXPECT_EQ(log.mFirstRecord, c.first);
  EXPECT_EQ(log.mLastRecord, c.last);
  EXPECT_EQ(log.missingRanges(), c.gaps);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordLogFileTest,
    ::testing::Values(
        FileCase{"Empty", "", {}, 0, 0, {}},
        FileCase{"UnorderedWithDropped", "9-12\n3\n1-2\n5-4\n", {{1, 3}, {9, 12}}, 1, 12, {{0, 0}, {4, 8}}},
        FileCase{"SeveralTokensOnALine",
                 "1-5,7,9-12\n",
                 {{1, 5}, {7, 7}, {9, 12}},
                 1,
                 12,
                 {{0, 0}, {6, 6}, {8, 8}}},
        FileCase{"ThreePartTokenFirst", "1-2-3,4\n6-7\n", {{4, 4}, {6, 7}}, 4, 7, {{0, 3}, {5, 5}}},
        FileCase{"OverlapsAndRepeats",
                 "10-20\n15-25\n26-30\n1-1\n15-25\n",
                 {{1, 1}, {10, 30}},
                 1,
                 30,
                 {{0, 0}, {2, 9}}},
        FileCase{"WrittenForm", "0-0\n3-8\n", {{0, 0}, {3, 8}}, 0, 8, {{1, 2}}},
        FileCase{"WindowsLineEnds", " 7 \r\n8-9\r\n", {{7, 9}}, 7, 9, {{0, 6}}},
        FileCase{"NoLineEndAtTheEnd", "4-6", {{4, 6}}, 4, 6, {{0, 3}}},
        FileCase{"FractionsTruncated", "1.9-3.2\n", {{1, 3}}, 1, 3, {{0, 0}}},
        // A part without a number says nothing about record 0, so its token adds nothing.
        FileCase{"BlankLinesAndEmptyTokens", "\n\n4\n,,\n5-\n-6\n", {{4, 4}}, 4, 4, {{0, 3}}},
        FileCase{"TextInsteadOfNumbers", "abc,2\nx-9\n", {{2, 2}}, 2, 2, {{0, 1}}},
        // Numbers outside 0..2147483646 drop their token.
        FileCase{"OutOfRange", "2147483647\n0-2147483647\n99999999999,3\n1e400\n", {{3, 3}}, 3, 3, {{0, 2}}},
        FileCase{"WholeRange", "0-2147483646\n", {{0, 2147483646}}, 0, 2147483646, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordLogTest, MissingFileLeavesTheLogEmptyAndWritesNothing) {
  RecordLog log(rcd);
  log.readRCD();
  EXPECT_TRUE(log.receivedRanges().empty());
  EXPECT_TRUE(log.missingRanges().empty());
  EXPECT_EQ(log.mFirstRecord, 0);
  EXPECT_EQ(log.mLastRecord, 0);
  // With no ranges, not even record 0 counts as received.
  EXPECT_FALSE(log.isInRange(0));
  log.writeRCD();
  // An empty log creates no file.
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// Only a file that is not there holds no history: one that cannot be looked at (here links that loop) raises,
// so that no run goes on to replace it with its own numbers alone.
TEST_F(RecordLogTest, FileThatCannotBeLookedAtRaises) {
  // The link points at its own name, so resolving it fails with ELOOP.
  ASSERT_EQ(::symlink("received.rcd", rcd.c_str()), 0);
  RecordLog log(rcd);
  const platform::IOException e = testsupport::IOFailureOf([&] { log.readRCD(); });
  EXPECT_EQ(e.ErrorNumber, ELOOP);
  EXPECT_NE(e.Reason.find(rcd), std::string::npos) << e.Reason;
}

TEST_F(RecordLogTest, EmptyLogLeavesAnExistingFileAlone) {
  dir.write("received.rcd", "garbage only\n");
  RecordLog log(rcd);
  log.readRCD();
  ASSERT_TRUE(log.receivedRanges().empty());
  log.writeRCD();
  EXPECT_EQ(ReadFile(rcd), "garbage only\n");
}

TEST_F(RecordLogTest, FirstAndLastRecordKeepTheirValuesWhileTheLogIsEmpty) {
  RecordLog log(rcd);
  log.addRecordToRanges(5);
  log.addRecordToRanges(9);
  // An empty file clears the ranges, while mFirstRecord and mLastRecord keep 5 and 9 until the
  // next addition sets both to 2.
  dir.write("received.rcd", "");
  log.readRCD();
  EXPECT_TRUE(log.receivedRanges().empty());
  EXPECT_EQ(log.mFirstRecord, 5);
  EXPECT_EQ(log.mLastRecord, 9);
  log.addRecordToRanges(2);
  EXPECT_EQ(log.mFirstRecord, 2);
  EXPECT_EQ(log.mLastRecord, 2);
}

TEST_F(RecordLogTest, WrittenFormReadsBackTheSame) {
  RecordLog log(rcd);
  for (int32_t n : {7, 1, 2, 3, 2147483646, 40, 41}) log.addRecordToRanges(n);
  log.writeRCD();
  // Every range is written as min-max on its own line, even a single number such as 7-7.
  EXPECT_EQ(ReadFile(rcd), "1-3\n7-7\n40-41\n2147483646-2147483646\n");
  RecordLog again(rcd);
  again.readRCD();
  EXPECT_EQ(again.receivedRanges(), log.receivedRanges());
}

TEST_F(RecordLogTest, PathHoldingFileColonIsAFileURL) {
  std::filesystem::create_directory(dir.file("with space"));
  const std::string native = dir.file("with space/log.rcd");
  std::ofstream(native) << "3-4\n";
  // %20 in the URL is decoded to the space in the folder name, for both reading and writing.
  RecordLog log("file://" + dir.path() + "/with%20space/log.rcd");
  log.readRCD();
  EXPECT_EQ(log.receivedRanges(), (Ranges{{3, 4}}));
  log.addRecordToRanges(5);
  log.writeRCD();
  EXPECT_EQ(ReadFile(native), "3-5\n");
  EXPECT_THAT(Entries(dir.file("with space")), ::testing::ElementsAre("log.rcd"));

  // "file:" anywhere makes the whole path a URL, which this one is not.
  RecordLog notAURL(dir.file("file:log.rcd"));
  EXPECT_THROW(notAURL.readRCD(), platform::UnsupportedFormatException);
}

// The failure is printed and raised, so that no raw file is archived without its numbers in the file.
TEST_F(RecordLogTest, MissingFolderIsReportedRaisedAndTheNextWriteTriesAgain) {
  const std::string inMissingFolder = dir.file("later/received.rcd");
  RecordLog log(inMissingFolder);
  log.addRecordToRanges(1);
  ::testing::internal::CaptureStdout();
  const platform::IOException e = testsupport::IOFailureOf([&] { log.writeRCD(); });
  EXPECT_EQ(e.ErrorNumber, ENOENT);
  EXPECT_NE(e.Reason.find(inMissingFolder), std::string::npos) << e.Reason;
  // The message comes from the failure to create the temporary file beside the target.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "couldnt create tmp file 2\n");
  EXPECT_EQ(log.receivedRanges(), (Ranges{{1, 1}}));
  // The failed write leaves the received ranges unchanged and creates nothing, so the next write
  // can still succeed.
  EXPECT_TRUE(Entries(dir.path()).empty());

  std::filesystem::create_directory(dir.file("later"));
  log.writeRCD();
  EXPECT_EQ(ReadFile(inMissingFolder), "1-1\n");
}

TEST_F(RecordLogTest, PathWithoutANameForTheNewFileIsReportedAndRaised) {
  RecordLog log("/");  // the root: no file name to put a new file beside
  log.addRecordToRanges(1);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(log.writeRCD(), platform::IOException);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "couldnt create tmp file\n");
  EXPECT_EQ(log.receivedRanges(), (Ranges{{1, 1}}));
}

TEST_F(RecordLogTest, FailedReplacementRaisesAndLeavesNothingBehind) {
  // The write goes to a temporary file that then replaces the target. With a folder as the target,
  // the replacement fails.
  std::filesystem::create_directory(rcd);  // nothing can be renamed over a folder
  RecordLog log(rcd);
  log.addRecordToRanges(1);
  EXPECT_THROW(log.writeRCD(), platform::IOException);
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("received.rcd"));
  // The temporary file is removed and the folder stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(rcd));
}

TEST_F(RecordLogTest, UnreadableFileRaises) {
  dir.write("received.rcd", "1-2\n");
  // 0755 lets another user enter the folder, and 0200 leaves the file writable but not readable.
  chmod(dir.path().c_str(), 0755);
  chmod(rcd.c_str(), 0200);
  // The body runs unprivileged, because a privileged process ignores permission bits and could
  // read the file anyway.
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    RecordLog log(rcd);
    try {
      log.readRCD();
      checks.Expect(false, "readRCD of an unreadable file did not raise");
    } catch (const platform::IOException&) {
    }
    return checks.Result();
  });
}

TEST_F(RecordLogTest, FolderWithoutWriteAccessIsReportedRaisedAndTheOldFileStays) {
  dir.write("received.rcd", "1-2\n");
  chmod(rcd.c_str(), 0666);
  // The file itself is writable, but no new file can be created in a read-only folder.
  chmod(dir.path().c_str(), 0555);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    RecordLog log(rcd);
    log.readRCD();
    log.addRecordToRanges(3);
    ::testing::internal::CaptureStdout();
    try {
      log.writeRCD();
      checks.Expect(false, "writeRCD into a folder without write access did not raise");
    } catch (const platform::IOException& e) {
      checks.Expect(e.ErrorNumber == EACCES, "not EACCES: " + e.Message);
    }
    checks.ExpectEq(::testing::internal::GetCapturedStdout(), "couldnt create tmp file 2\n",
                    "standard output");
    checks.ExpectEq(ReadFile(rcd), "1-2\n", "RCD file");
    checks.Expect(Entries(dir.path()).size() == 1, "a file was left behind");
    return checks.Result();
  });
  // Gives the folder back its write access so its files can be deleted afterwards.
  chmod(dir.path().c_str(), 0700);
}

// ---------------------------------------------------------------------------------------------------------

std::string RandomToken(std::mt19937& rng, int domain) {
  auto number = [&] { return std::to_string(std::uniform_int_distribution<int>(0, domain)(rng)); };
  // Cases 0 to 9 produce malformed or out-of-range tokens. Cases 10 to 15 produce plain numbers
  // and pairs, which appear more often.
  switch (std::uniform_int_distribution<int>(0, 15)(rng)) {
    case 0:
      return "";
    case 1:
      return number() + "-" + number() + "-" + number();
    case 2:
      return " " + number();
    case 3:
      return number() + "-";
    case 4:
      return "-" + number();
    case 5:
      return "x" + number();
    case 6:
      return "2147483647";
    case 7:
      return number() + "-2147483647";
    case 8:
      return number() + ".5";
    case 9:
      return "+" + number();
    case 10:
    case 11:
      return number();
    default:
      return number() + "-" + number();
  }
}

std::string RandomFile(std::mt19937& rng, int domain) {
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int l = 0; l < lines; ++l) {
    const int tokens = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int t = 0; t < tokens; ++t) text += (t ? "," : "") + RandomToken(rng, domain);
    // About one line in five ends with CR LF.
    text += std::uniform_int_distribution<int>(0, 4)(rng) ? "\n" : "\r\n";
  }
  return text;
}

TEST_F(RecordLogTest, MatchesTheBruteForceLogOnRandomFilesAndAdditions) {
  // Keeps numbers small so that BruteForceLog's scan of every number from first to last stays
  // cheap.
  constexpr int kDomain = 40;
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    // Every fifth round has no file, so readRCD has to handle a missing file.
    const bool withFile = round % 5 != 0;
    const std::string text = RandomFile(rng, kDomain);
    std::filesystem::remove(rcd);
    if (withFile) dir.write("received.rcd", text);

    RecordLog log(rcd);
    BruteForceLog reference;
    log.readRCD();
    if (withFile) reference.read(text);
    ExpectSameState(log, reference, kDomain, "after reading \"" + text + "\"");

    const int additions = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int a = 0; a < additions; ++a) {
      // About one addition in ten is negative, which both logs must ignore.
      const int32_t n = std::uniform_int_distribution<int>(0, 9)(rng) == 0
                            ? std::uniform_int_distribution<int>(-2, -1)(rng)
                            : std::uniform_int_distribution<int>(0, kDomain)(rng);
      log.addRecordToRanges(n);
      reference.add(n);
      ExpectSameState(log, reference, kDomain,
                      "after adding " + std::to_string(n) + " to file \"" + text + "\"");
      // ASSERT inside ExpectSameState only leaves that helper, so the test stops here instead of
      // running on from a wrong state.
      if (HasFatalFailure()) return;
    }

    // Multiples of 10 are always rounds without a file, so the written text comes only from this
    // round's additions. An empty log writes no file, which matches the empty written().
    if (round % 10 == 0) {
      std::filesystem::remove(rcd);
      log.writeRCD();
      EXPECT_EQ(std::filesystem::exists(rcd) ? ReadFile(rcd) : "", reference.written());
    }
  }
}

}  // namespace
