/*
 * Drives writeRecordToFile against a temporary data folder and reads back the day files it makes
 * under each instrument folder. Every test runs twice, with one FlatFileFolders shared by the
 * fixture's writes and with none. Records come from Block, given instrument, record type, record
 * number, timestamp and payload. The checks cover line content, day file and folder choice, and
 * each refusal and its FATAL or WARNING log lines. They also check that failures leave no partial
 * line. Permission cases run through EXPECT_UNPRIVILEGED, with their outcomes collected in
 * ChildChecks and handed back as the lambda's result.
 */
#include "records/FlatFileWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"
#include "records/RecordBlocks.h"
#include "recovery/RecordLog.h"
#include "settings/Configuration.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Day file names are the year and the three-digit day of year: 31+28+31+30+31+30 days before July,
// plus 14, gives day 195 of 2017.
constexpr uint32_t kJuly14 = 1500000000;  // 2017-07-14 02:40:00 UTC, day file 2017195

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // Searching backward from position 0 can only match at the start, so this is a prefix test.
  return text.rfind(prefix, 0) == 0;
}

// Every path under root, relative to it.
std::vector<std::string> Tree(const std::string& root) {
  // Sorted so the comparison does not depend on the order the directory iterator yields entries.
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Every case runs with the run's folders kept from record to record, and without.
class FlatFileWriterTest : public ::testing::TestWithParam<bool> {
 protected:
  // Each mkdir is followed by chmod because the process umask may strip bits from the mode mkdir
  // is given.
  void SetUp() override {
    OpenToEveryone(tmp.path());
    ::mkdir(DataPath().c_str(), 0777);
    ::chmod(DataPath().c_str(), 0777);
    // Tests that do not set TimeFormat themselves get the ISO line form.
    config.Set("TimeFormat", "ISO8061");
  }

  std::string DataPath() const { return tmp.file("data"); }
  std::string DayFile(const std::string& instrument, const std::string& day) const {
    return DataPath() + "/" + instrument + "/" + day;
  }

  // With the parameter true, the fixture's folders go into the context, so what one write learns
  // about folders carries into the next. With false, each call finds its folders afresh.
  records::FlatFileResult WriteResult(const platform::MutableMemoryBlock& block,
                                      const RecordRecoveryUtils::RecordLog* recordLog = nullptr,
                                      bool ignoreDuplicates = false, bool text = true) {
    const records::FlatFileContext context{log, config, recordLog, ignoreDuplicates,
                                           GetParam() ? &folders : nullptr};
    return records::writeRecordToFile(context, platform::FolderItem::Make(DataPath()), block, text);
  }
  // True when a line was written.
  bool Write(const platform::MutableMemoryBlock& block,
             const RecordRecoveryUtils::RecordLog* recordLog = nullptr, bool ignoreDuplicates = false) {
    return WriteResult(block, recordLog, ignoreDuplicates) == records::FlatFileResult::Written;
  }

  // tmp is declared first because config is built from tmp.path(), and members are initialised in
  // declaration order.
  TempDir tmp;
  Configuration config{platform::FolderItem::Make(tmp.path()), "deployment.cfg"};
  RecordingLog log;
  records::FlatFileFolders folders;
};

// Unrecognised or empty formats fall back to the ISO form. YRDAYDECIMAL's fraction is 2:40 as part
// of a day: 160 minutes / 1440 = 0.11111.
TEST_P(FlatFileWriterTest, TimeColumnFollowsTheConfiguredFormatInAnyLetterCase) {
  struct Case {
    const char* format;
    const char* column;
  };
  const Case cases[] = {
      {"ISO8061", "2017-07-14T02:40:00Z"},
      {"iso8061", "2017-07-14T02:40:00Z"},
      {"RAW", "2017-07-14 02:40:00"},
      {"Raw", "2017-07-14 02:40:00"},
      {"USEC", "1500000000"},
      {"usec", "1500000000"},
      {"YRDAYDECIMAL", "2017,195.11111"},
      {"yrDayDecimal", "2017,195.11111"},
      {"ISO8601", "2017-07-14T02:40:00Z"},  // the standard's digits are not the configured word
      {"", "2017-07-14T02:40:00Z"},
      {"minutes", "2017-07-14T02:40:00Z"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A fresh instrument per case keeps each day file to that case's single line.
    const std::string instrument = "t" + std::to_string(n++);
    config.Set("TimeFormat", c.format);
    EXPECT_TRUE(Write(Block(instrument, 0, 7, kJuly14, "hello")));
    EXPECT_EQ(ReadFile(DayFile(instrument, "2017195")), std::string(c.column) + ",hello\n");
  }
  EXPECT_TRUE(log.lines.empty());
}

// The low byte of the type chooses the form: 0 writes payload bytes as they are, 1 writes
// upper-case hex, and any other value writes hex with a warning. So 258 warns like 2, and the
// expected warning names type 2 for both.
TEST_P(FlatFileWriterTest, PayloadFormFollowsTheTypeByte) {
  struct Case {
    uint16_t recordType;
    std::string payload;
    std::string text;
    bool warns;
  };
  const std::vector<Case> cases = {
      {0, std::string("a\0\nb", 4), std::string("a\0\nb", 4), false},  // every byte; the LF breaks the line
      {1, "\x0a\xff", "0AFF", false},
      {2, "\x0a\xff", "0AFF", true},
      {256, "text", "text", false},  // the low byte alone decides
      {257, "\x01", "01", false},
      {258, "\x01", "01", true},
      {0, "", "", false},
      {1, "", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordType);
    const std::string instrument = "p" + std::to_string(n++);
    // Cleared per case so only this record's warning is compared.
    log.lines.clear();
    EXPECT_TRUE(Write(Block(instrument, c.recordType, 7, kJuly14, c.payload)));
    EXPECT_EQ(ReadFile(DayFile(instrument, "2017195")), "2017-07-14T02:40:00Z," + c.text + "\n");
    const std::vector<std::string> expected = {
        "WARNING writeRecordToFile() unrecognized recordType in record number:7\ninstrumentID:" + instrument +
        " recordType:2\nRecord written using type binary."};
    EXPECT_EQ(log.lines, c.warns ? expected : std::vector<std::string>{});
  }
}

// A day ends at each multiple of 86400 seconds, and 2016 is a leap year, so its last second lands
// in day 366. The last timestamp goes back to an earlier day and is appended to that day file
// after the line already there.
TEST_P(FlatFileWriterTest, EachRecordGoesToTheDayFileOfItsOwnTimestamp) {
  config.Set("TimeFormat", "USEC");
  for (uint32_t t : {86399u, 86400u, 1483228799u, 1483228800u, 86398u}) {
    EXPECT_TRUE(Write(Block("abc", 0, 1, t, "x")));
  }
  EXPECT_EQ(ReadFile(DayFile("abc", "1970001")), "86399,x\n86398,x\n");
  EXPECT_EQ(ReadFile(DayFile("abc", "1970002")), "86400,x\n");
  EXPECT_EQ(ReadFile(DayFile("abc", "2016366")), "1483228799,x\n");
  EXPECT_EQ(ReadFile(DayFile("abc", "2017001")), "1483228800,x\n");
}

// Upper and lower case identifiers share one folder, so both lines land in one day file in write
// order.
TEST_P(FlatFileWriterTest, InstrumentFolderIsTheLowerCasedIdentifier) {
  EXPECT_TRUE(Write(Block("ABC", 0, 1, kJuly14, "upper")));
  EXPECT_TRUE(Write(Block("abc", 0, 2, kJuly14, "lower")));
  EXPECT_TRUE(Write(Block("ABCDEFGHIJKLMNOP", 0, 3, kJuly14, "sixteen")));  // no 0 byte: all 16 characters
  EXPECT_EQ(Tree(DataPath()),
            (std::vector<std::string>{"abc", "abc/2017195", "abcdefghijklmnop", "abcdefghijklmnop/2017195"}));
  EXPECT_EQ(ReadFile(DayFile("abc", "2017195")), "2017-07-14T02:40:00Z,upper\n2017-07-14T02:40:00Z,lower\n");
}

// The recovery log holds the range 0 to 2147483646. A record is left out only when ignoring is on
// and its number is in that range.
TEST_P(FlatFileWriterTest, IgnoreLeavesOutOnlyNumbersTheRecoveryLogHolds) {
  RecordRecoveryUtils::RecordLog received(tmp.write("received.rcd", "0-2147483646\n"));
  received.readRCD();
  struct Case {
    uint32_t recordNumber;
    bool ignore;
    bool written;
  };
  const Case cases[] = {
      {100, true, false},        {2147483646, true, false},
      {2147483647, true, true},   // never held by the log
      {2147483648u, true, true},  // negative as a signed number: never held
      {4294967295u, true, true}, {100, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordNumber);
    const std::string file = DayFile("abc", "2017195");
    // Read before each write, since the file grows with every written case.
    const std::string before = ReadFile(file);
    EXPECT_EQ(Write(Block("abc", 0, c.recordNumber, kJuly14, "r"), &received, c.ignore), c.written);
    EXPECT_EQ(ReadFile(file), before + (c.written ? "2017-07-14T02:40:00Z,r\n" : ""));
  }
  EXPECT_TRUE(log.lines.empty());
}

// Two lines are logged, one from the folder check and one from opening the day file. The plain
// file keeps its content.
TEST_P(FlatFileWriterTest, DayFileThatCannotBeOpenedOrCreatedLeavesTheRecordOut) {
  // "abc" is a plain file: the folder check fails, and so does the datafile inside it.
  tmp.write("data/abc", "not a folder");
  EXPECT_EQ(WriteResult(Block("abc", 0, 1, kJuly14, "x")), records::FlatFileResult::Refused);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            "FATAL chkfolder(): - target folder is not a directory. (target is missing the instrument "
            "folder:abc )");
  EXPECT_TRUE(
      StartsWith(log.lines[1], "FATAL Not a directory cant create datafile in instrument folder:abc )"))
      << log.lines[1];
  EXPECT_EQ(ReadFile(DataPath() + "/abc"), "not a folder");

  // The day file is a folder: the instrument folder is fine, the datafile cannot be opened.
  log.lines.clear();
  // Here only the open fails, so there is one log line and no folder check line.
  fs::create_directories(DayFile("xyz", "2017195"));
  EXPECT_EQ(WriteResult(Block("xyz", 0, 1, kJuly14, "x")), records::FlatFileResult::Refused);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(
      StartsWith(log.lines[0], "FATAL Is a directory cant create datafile in instrument folder:xyz )"))
      << log.lines[0];
}

// A day file that is a symbolic link is refused: no line is appended to, nor a partial line cut from, a file
// elsewhere, and nothing is made where a link to nothing leads.
TEST_P(FlatFileWriterTest, DayFileThatIsASymbolicLinkIsRefused) {
  fs::create_directories(DataPath() + "/abc");
  const std::string before = "2017-07-14T02:40:00Z,old\n2017-07-14T02:40:00Z,tor";
  const std::string outside = tmp.write("outside", before);
  const std::string day = DayFile("abc", "2017195");
  // First a link to an existing file, then a link to nothing.
  for (const std::string& target : {outside, tmp.file("nowhere")}) {
    SCOPED_TRACE(target);
    fs::remove(day);
    fs::create_symlink(target, day);
    log.lines.clear();
    EXPECT_EQ(WriteResult(Block("abc", 0, 1, kJuly14, "new")), records::FlatFileResult::Refused);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"FATAL Too many levels of symbolic links cant create datafile in "
                                       "instrument folder:abc )BinaryStream.Open " +
                                       day});
    // The linked file keeps its torn last line: nothing is appended and nothing is cut.
    EXPECT_EQ(ReadFile(outside), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.file("nowhere"))));
    // The link itself is left where it was.
    EXPECT_EQ(fs::read_symlink(day), target);
  }
}

// A link to a folder, the data folder's own or an instrument's, is followed: the day file is made in the
// folder it leads to.
TEST_P(FlatFileWriterTest, LinkedFoldersAreWrittenThrough) {
  fs::create_directories(tmp.file("elsewhere"));
  fs::create_symlink(tmp.file("elsewhere"), DataPath() + "/abc");
  EXPECT_TRUE(Write(Block("abc", 0, 1, kJuly14, "x")));
  EXPECT_EQ(ReadFile(tmp.file("elsewhere/2017195")), "2017-07-14T02:40:00Z,x\n");

  // The data folder itself now becomes a link to the renamed folder.
  fs::rename(DataPath(), tmp.file("realdata"));
  fs::create_symlink(tmp.file("realdata"), DataPath());
  EXPECT_TRUE(Write(Block("xyz", 0, 2, kJuly14, "y")));
  EXPECT_EQ(ReadFile(tmp.file("realdata/xyz/2017195")), "2017-07-14T02:40:00Z,y\n");
  EXPECT_TRUE(log.lines.empty());
}

// These are reported as LeftOut rather than Refused. The log still shows both the folder check and
// the datafile failure.
TEST_P(FlatFileWriterTest, InstrumentTextThatIsNoPlainFolderNameWritesNothingAnywhere) {
  for (const std::string instrument : {"..", ".", "a/b", "../x", ""}) {
    SCOPED_TRACE(instrument);
    log.lines.clear();
    EXPECT_EQ(WriteResult(Block(instrument, 0, 1, kJuly14, "x")), records::FlatFileResult::LeftOut);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0],
              "FATAL chkfolder(): - target folder object is nil. (target is missing the instrument folder:" +
                  instrument + " )");
    EXPECT_TRUE(StartsWith(log.lines[1], "FATAL Invalid argument cant create datafile in instrument folder:" +
                                             instrument + " )"))
        << log.lines[1];
  }
  // Nothing was made anywhere under the temporary folder, including outside the data folder.
  EXPECT_EQ(Tree(tmp.path()), std::vector<std::string>{"data"});
}

TEST_P(FlatFileWriterTest, PermissionFailuresAreLoggedAndLeaveTheRecordOut) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> prefixes;  // of the log lines, in order
  };
  const std::string abc = DataPath() + "/abc";
  const std::vector<Case> cases = {
      {"data folder read-only, no instrument folder",
       [&] { ::chmod(DataPath().c_str(), 0555); },
       {"FATAL chkfolder(): - target folder does not exist. (target is missing the instrument folder:abc )",
        "FATAL No such file or directory cant create datafile in instrument folder:abc )"}},
      {"instrument folder read-only",
       [&] {
         ::mkdir(abc.c_str(), 0555);
         ::chmod(abc.c_str(), 0555);
       },
       {"FATAL chkfolder(): - target folder is not writeable (permissions?). (target is missing the "
        "instrument "
        "folder:abc )",
        "FATAL Permission denied cant create datafile in instrument folder:abc )"}},
      {"day file read-only",
       [&] {
         ::mkdir(abc.c_str(), 0777);
         ::chmod(abc.c_str(), 0777);
         tmp.write("data/abc/2017195", "kept\n");
         ::chmod((abc + "/2017195").c_str(), 0444);
       },
       {"FATAL Permission denied cant create datafile in instrument folder:abc )"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh, world-writable data folder, so one case's modes cannot carry
    // into the next.
    fs::remove_all(DataPath());
    ::mkdir(DataPath().c_str(), 0777);
    ::chmod(DataPath().c_str(), 0777);
    c.setup();
    // A day file that is missing counts as empty, for comparison after the write.
    const std::string before = fs::exists(abc + "/2017195") ? ReadFile(abc + "/2017195") : "";
    EXPECT_UNPRIVILEGED([&] {
      ChildChecks checks;
      checks.Expect(WriteResult(Block("abc", 0, 1, kJuly14, "x")) == records::FlatFileResult::Refused,
                    "not refused as a passing cause");
      checks.Expect(log.lines.size() == c.prefixes.size(), "log lines: " + std::to_string(log.lines.size()));
      for (std::size_t i = 0; i < c.prefixes.size() && i < log.lines.size(); ++i) {
        checks.Expect(StartsWith(log.lines[i], c.prefixes[i]), "line: " + log.lines[i]);
      }
      return checks.Result();
    });
    // A refused record must not change a day file that was there before.
    EXPECT_EQ(fs::exists(abc + "/2017195") ? ReadFile(abc + "/2017195") : "", before);
    ::chmod(DataPath().c_str(), 0777);
    // Write access is restored so the temporary folder can be removed afterwards.
    if (fs::exists(abc)) ::chmod(abc.c_str(), 0777);
  }
}

// A write that fails part-way (here at the file size limit, after some bytes went out) must not leave a
// partial line: the day file is cut back to what it held before the record.
TEST_P(FlatFileWriterTest, FailedWriteCutsTheDayFileBackToItsLengthBeforeTheRecord) {
  fs::create_directories(DataPath() + "/abc");
  ::chmod((DataPath() + "/abc").c_str(), 0777);
  // 99 bytes plus LF make 100, so the 110-byte size limit lets 10 bytes of the new line out before
  // the write fails.
  const std::string before = std::string(99, 'o') + "\n";  // whole lines: nothing to cut before the append
  ::chmod(tmp.write("data/abc/2017195", before).c_str(), 0666);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    // Ignoring SIGXFSZ makes the over-limit write fail with EFBIG instead of the signal ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 110;  // room for 10 bytes of the line
    checks.Expect(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
    try {
      Write(Block("abc", 0, 1, kJuly14, std::string(100, 'p')));
      checks.Expect(false, "no exception");
    } catch (const platform::IOException& e) {
      checks.Expect(e.ErrorNumber == EFBIG, "errno " + std::to_string(e.ErrorNumber));
    }
    return checks.Result();
  });
  // Back to exactly its 100 bytes, with no part of the record left.
  EXPECT_EQ(ReadFile(DayFile("abc", "2017195")), before);
}

// The context carries no folders whatever the parameter. TimeFormat is read only after the day
// file is opened, so an empty day file remains after the exception.
TEST_P(FlatFileWriterTest, MissingTimeFormatRaisesAfterTheDayFileIsMade) {
  Configuration empty(platform::FolderItem::Make(tmp.path()), "deployment.cfg");
  const records::FlatFileContext context{log, empty, nullptr, false};
  EXPECT_THROW(records::writeRecordToFile(context, platform::FolderItem::Make(DataPath()),
                                          Block("abc", 0, 1, kJuly14, "x"), true),
               ConfigurationItemNotFoundException);
  EXPECT_TRUE(fs::exists(DayFile("abc", "2017195")));
  EXPECT_EQ(ReadFile(DayFile("abc", "2017195")), "");
}

// The raw block, newlines included, is appended with no time column. Each call reports NotWritten,
// and two calls leave two copies.
TEST_P(FlatFileWriterTest, TextFlagFalseWritesTheBlockAsItIsAndCountsNothing) {
  Configuration empty(platform::FolderItem::Make(tmp.path()), "deployment.cfg");  // TimeFormat is not read
  const records::FlatFileContext context{log, empty, nullptr, false};
  const platform::MutableMemoryBlock block = Block("abc", 0, 1, kJuly14, "x\ny");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(records::writeRecordToFile(context, platform::FolderItem::Make(DataPath()), block, false),
              records::FlatFileResult::NotWritten);
  }
  EXPECT_EQ(ReadFile(DayFile("abc", "2017195")), std::string(block.View()) + std::string(block.View()));
}

// Holds with folders kept for the run too: a kept folder that vanished is made again, not written
// to as if it still stood.
TEST_P(FlatFileWriterTest, InstrumentFolderRemovedBetweenRecordsIsMadeAgain) {
  EXPECT_TRUE(Write(Block("abc", 0, 1, kJuly14, "first")));
  fs::remove_all(DataPath() + "/abc");
  EXPECT_TRUE(Write(Block("abc", 0, 2, kJuly14, "second")));
  EXPECT_EQ(ReadFile(DayFile("abc", "2017195")), "2017-07-14T02:40:00Z,second\n");
  EXPECT_TRUE(log.lines.empty());
}

// The folder is read-only but its day file is writable, so each record fails the check and logs
// FATAL, yet its line is still appended.
TEST_P(FlatFileWriterTest, FolderFailingItsCheckIsReportedForEveryRecordWhoseLineIsStillWritten) {
  const std::string abc = DataPath() + "/abc";
  ::mkdir(abc.c_str(), 0555);
  ::chmod(abc.c_str(), 0555);
  ::chmod(tmp.write("data/abc/2017195", "").c_str(), 0666);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    checks.Expect(Write(Block("abc", 0, 1, kJuly14, "a")), "first line not written");
    checks.Expect(Write(Block("abc", 0, 2, kJuly14, "b")), "second line not written");
    const std::string fatal =
        "FATAL chkfolder(): - target folder is not writeable (permissions?). (target is missing the "
        "instrument "
        "folder:abc )";
    checks.Expect(log.lines == std::vector<std::string>{fatal, fatal}, "one FATAL line per record");
    return checks.Result();
  });
  EXPECT_EQ(ReadFile(DayFile("abc", "2017195")), "2017-07-14T02:40:00Z,a\n2017-07-14T02:40:00Z,b\n");
  ::chmod(abc.c_str(), 0777);
}

// A day file that does not end with LF holds what an earlier run left of a line (killed mid-write, or a
// power cut that kept a torn or zero-filled end). Before this run's first line goes there, the fragment is
// cut off, so it is never glued to a record's line.
TEST_P(FlatFileWriterTest, PartialLineAtTheEndOfADayFileIsCutOffBeforeTheFirstAppend) {
  const std::string whole = "2017-07-14T02:40:00Z,old\n";
  const std::string second = "2017-07-14T02:40:01Z,older\n";
  // The LF of this line sits beyond the first 64 KB from the end, so the backward scan must read
  // more than one chunk to find it.
  const std::string longLine = std::string(150000, '7') + "\n";  // beyond one 64 KB chunk of the scan
  struct Case {
    const char* name;
    std::string before;
    std::string kept;  // what stays of it
  };
  const std::vector<Case> cases = {
      {"ends cleanly", whole + whole, whole + whole},
      {"empty", "", ""},
      {"fragment", whole + "2017-07-14T02:40:00Z,tor", whole},
      {"fragment after two lines", whole + second + "2017-07-14T02:40:00Z,tor", whole + second},
      {"zero bytes", whole + std::string(3, '\0'), whole},
      {"no line end at all", "2017-07-14T02:40", ""},
      {"a long fragment", whole + std::string(200000, 'F'), whole},
      {"after a long line", longLine + "2017", longLine},
      {"zero bytes alone", std::string(70000, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index names its instrument, so every case has its own day file.
    const std::string instrument = "t" + std::to_string(&c - cases.data());
    fs::create_directories(DataPath() + "/" + instrument);
    const std::string file = tmp.write("data/" + instrument + "/2017195", c.before);
    log.lines.clear();
    EXPECT_TRUE(Write(Block(instrument, 0, 1, kJuly14, "new")));
    // Only the first append cuts; the second line follows the first directly.
    EXPECT_TRUE(Write(Block(instrument, 0, 2, kJuly14, "next")));
    EXPECT_TRUE(ReadFile(file) == c.kept + "2017-07-14T02:40:00Z,new\n2017-07-14T02:40:00Z,next\n")
        << ReadFile(file).size() << " bytes";
    // The bytes after the last LF, for example 24 for the fragment "2017-07-14T02:40:00Z,tor". A
    // file that ends cleanly gives 0 and no warning.
    const std::size_t cut = c.before.size() - c.kept.size();
    const std::vector<std::string> warning = {"WARNING Day file " + file +
                                              " ended in a partial line: " + std::to_string(cut) +
                                              " bytes after its last line end cut off."};
    EXPECT_EQ(log.lines, cut ? warning : std::vector<std::string>{});
  }
}

// The two runs of every test are named by whether the folders are kept for the run.
INSTANTIATE_TEST_SUITE_P(RunFolders, FlatFileWriterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "KeptForTheRun" : "AfreshPerRecord";
                         });

}  // namespace
