// A raw file leaves downloads only when it was read whole, did not change meanwhile and no other program
// holds it open for writing (or, where that cannot be asked, it has not changed for a minute). The faults
// strike from inside the run, at the reader's own log line, so no timing decides the outcome.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "rawgen/RawFileGenerator.h"
#include "recovery/RecordLog.h"
#include "support/TempDir.h"
#include "support/UncheckedWriters.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kStays = ": it stays in the downloads folder to be read again by the next run.";

// An application that only reads raw files, naming their records in the RCD file in tmp: no flat files, no
// database. Its log lines are kept as "LEVEL message" and may trigger a fault.
class FaultingApp : public App {
 public:
  explicit FaultingApp(const TempDir& tmp) {
    mDoFlatfiles = false;
    mDoDatabase = false;
    mExtractRecordLog = std::make_shared<RecordRecoveryUtils::RecordLog>(tmp.file("log.rcd"));
  }
  void LogNewMessage(std::string_view level, std::string_view message) override {
    lines.push_back(std::string(level) + " " + std::string(message));
    if (onLine) onLine(std::string(message));
  }
  std::vector<std::string> lines;
  std::function<void(const std::string&)> onLine;
  bool cutBack = false;   // a fault cut the file back
  bool restored = false;  // and put it back as it was
};

// The loop's downloads and archive folders, made in tmp.
struct LoopFolders {
  explicit LoopFolders(const TempDir& tmp) : downloads(tmp.file("downloads")), archive(tmp.file("archive")) {
    fs::create_directories(downloads);
    fs::create_directories(archive);
  }
  // The loop over downloads, as the run calls it; true when a file was left for a person.
  bool process(App& app) const {
    return app.processDownloads(platform::FolderItem::Make(downloads), nullptr,
                                platform::FolderItem::Make(archive));
  }
  const std::string downloads, archive;
};

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string frame(uint32_t number) {
  rawgen::Frame f;
  f.instrument = "abc";
  f.recordNumber = number;
  f.timestamp = 1500000000 + number;
  f.payload = "record " + std::to_string(number);
  return rawgen::EncodeFrame(f);
}

// Record 1; a false sync byte whose trailer position lies in the stream's first 64 KB buffer (the reader's
// "Lost sync" line, where a fault strikes); another whose trailer position lies beyond that buffer, so that
// the stream reads from the file again; filler; record 2.
std::string rawFileReadInTwoParts() {
  rawgen::RawFileBuilder raw;
  raw.AddBytes(frame(1)).AddFalseSync().AddFalseSync(0xFFFF).AddBytes(std::string(100000, '\x01'));
  raw.AddBytes(frame(2));
  return raw.Bytes();
}

using Fault = std::function<void(FaultingApp&, const std::string&, const std::string&)>;

struct FaultCase {
  const char* name;
  // Called once, at the reader's first "Lost sync" line; the file's path and bytes.
  Fault fault;
  std::string warning;  // empty: the file is archived
  std::string rcd;
  bool forAPerson = false;  // a failure that may come back on every run
};

// Cuts the file back to length, then, at the first log line that begins with restoreAt, puts it back exactly
// as it was, size and modification time included: only what the stream itself saw can keep the file.
Fault cutBackThenRestore(std::size_t length, std::string restoreAt) {
  return [length, restoreAt](FaultingApp& app, const std::string& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
    app.cutBack = true;
    app.onLine = [&app, path, bytes, before, restoreAt](const std::string& message) {
      if (app.restored || !startsWith(message, restoreAt)) return;
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::futimens(fd, times), 0);
      ::close(fd);
      app.restored = true;
    };
  };
}

// Renames a file of the same size, with other bytes, over the file, giving it the file's exact modification
// time first: only which file stands under the name tells the two apart.
void replaceBySameSizeAndTime(FaultingApp&, const std::string& path, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string other = bytes;
  other.back() ^= 1;
  const std::string beside = path + ".part";
  const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  ASSERT_EQ(::rename(beside.c_str(), path.c_str()), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_NE(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Appends a record to the file, then sets its access and modification times back to what they were, to the
// nanosecond, as a copier that keeps times (touch -r, cp -p) does: the file grew past the length the stream
// reads, and only its size tells it from the file that was opened.
void appendKeepingTimes(FaultingApp&, const std::string& path, const std::string&) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, frame(3).data(), frame(3).size()), static_cast<ssize_t>(frame(3).size()));
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_GT(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(DownloadLoop, OnlyAFileReadWholeAndUnchangedIsArchived) {
  int writer = -1;  // a copier that opens the file during the read and stays idle until the run has ended
  const std::vector<FaultCase> cases = {
      {"unchanged", nullptr, "", "1-2\n"},
      {"appended to while read",
       [](FaultingApp&, const std::string& path, const std::string&) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, frame(3).data(), frame(3).size()), static_cast<ssize_t>(frame(3).size()));
         ::close(fd);
       },
       "WARNING File raw.1 changed while it was read" + kStays, "1-2\n"},
      // The record appended lies beyond the length the stream reads, and no time tells of it.
      {"appended to while read, its times put back", appendKeepingTimes,
       "WARNING File raw.1 changed while it was read" + kStays, "1-2\n"},
      // The bytes vanish under the reader, whose trailer test then fails.
      {"read error", cutBackThenRestore(0, "IO error"), "WARNING Read error in file raw.1" + kStays, "1-1\n",
       true},
      // Cut back inside the filler after the trailer positions: the stream ends early without a failure,
      // and the file is whole again before the archive step.
      {"cut back while read", cutBackThenRestore(80000, "EOF encountered"),
       "WARNING File raw.1 changed while it was read" + kStays, "1-1\n"},
      {"opened for writing while read",
       [&writer](FaultingApp&, const std::string& path, const std::string&) {
         writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(writer, 0);
       },
       "WARNING File raw.1 is still open for writing by another program" + kStays, "1-2\n"},
      // Another download put in its place by a rename (mv, a copier that renames its finished file): the
      // stream still reads the file it opened, whole.
      {"replaced by a file of the same size and time", replaceBySameSizeAndTime,
       "WARNING File raw.1 changed while it was read" + kStays, "1-2\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const LoopFolders folders(tmp);
    const std::string bytes = rawFileReadInTwoParts();
    const std::string path = tmp.write("downloads/raw.1", bytes);

    FaultingApp app(tmp);
    bool struck = false;
    app.onLine = [&](const std::string& message) {
      if (struck || !startsWith(message, "Lost sync")) return;
      struck = true;
      if (c.fault) c.fault(app, path, bytes);
    };
    const bool leftForAPerson = folders.process(app);

    if (writer >= 0) ::close(writer);
    writer = -1;
    ASSERT_TRUE(struck);
    EXPECT_EQ(readFile(tmp.file("log.rcd")), c.rcd) << "the RCD file is written either way";
    const bool archived = c.warning.empty();
    EXPECT_EQ(fs::exists(folders.archive + "/raw.1"), archived);
    EXPECT_EQ(fs::exists(path), !archived);
    const auto said = [&](const std::string& line) {
      return std::find(app.lines.begin(), app.lines.end(), line) != app.lines.end();
    };
    EXPECT_EQ(said("INFO Archive file:raw.1"), archived);
    if (!archived) {
      EXPECT_TRUE(said(c.warning)) << ::testing::PrintToString(app.lines);
    }
    EXPECT_TRUE(said("INFO Processed and archived 1 raw files"));
    EXPECT_EQ(leftForAPerson, c.forAPerson) << "only a read error may come back on every run";
  }
}

// A file whose read failed because it was cut back and then removed (a copier that replaces it, a person who
// takes it away) changed: nothing of the disk is for a person to mend, and no read error is reported.
TEST(DownloadLoop, AFileRemovedAfterItsReadFailedChanged) {
  TempDir tmp;
  const LoopFolders folders(tmp);
  const std::string path = tmp.write("downloads/raw.1", rawFileReadInTwoParts());
  FaultingApp app(tmp);
  app.onLine = [&](const std::string& message) {
    if (app.cutBack || !startsWith(message, "Lost sync")) return;
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    app.cutBack = true;
  };
  const bool leftForAPerson = folders.process(app);

  ASSERT_TRUE(app.cutBack);
  const auto said = [&](const std::string& start) {
    return std::any_of(app.lines.begin(), app.lines.end(),
                       [&](const std::string& line) { return startsWith(line, start); });
  };
  ASSERT_TRUE(said("WARNING IO error")) << "the read never failed: " << ::testing::PrintToString(app.lines);
  EXPECT_TRUE(said("WARNING File raw.1 changed while it was read" + kStays))
      << ::testing::PrintToString(app.lines);
  EXPECT_FALSE(said("WARNING Read error"));
  EXPECT_FALSE(leftForAPerson);
  EXPECT_EQ(readFile(tmp.file("log.rcd")), "1-1\n");
}

// The run's user may not take a lease on a file of root's, so its writers cannot be checked: only a file
// that has not changed for a minute, by the clock of the open, is read. A time up to a minute ahead of the
// clock may be a writer's on a share whose clock runs a little ahead and waits too; a time further ahead
// waits for a person to set a clock right; its WARNING gives the stamp in local time, set apart from UTC.
TEST(DownloadLoop, AFileWhoseWritersCannotBeCheckedIsReadOnlyAMinuteAfterItsLastChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of root's and a process of another user";
  const testsupport::LocalZone zone("XST-5:30");
  using Outcome = testsupport::Unchecked;
  struct Case {
    const char* name;
    int secondsFromNow;  // the file's modification time
    long nanoseconds;
    Outcome outcome;
  };
  const std::vector<Case> cases = {{"just written", 0, 0, Outcome::Waits},
                                   {"55 s ago", -55, 0, Outcome::Waits},
                                   {"65 s ago", -65, 0, Outcome::Read},
                                   // Nanoseconds read as anything larger would put the time ahead.
                                   {"64 s ago, nanoseconds near a second", -65, 999999999, Outcome::Read},
                                   {"20 s ahead", 20, 0, Outcome::Waits},
                                   // A few seconds either side of the minute ahead, whatever the run takes.
                                   {"55 s ahead", 55, 0, Outcome::Waits},
                                   {"65 s ahead", 65, 0, Outcome::Ahead},
                                   {"an hour ahead", 3600, 0, Outcome::Ahead}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const LoopFolders folders(tmp);
    for (const std::string& folder : {tmp.path(), folders.downloads, folders.archive})
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << folder;
    const std::string bytes = frame(1) + frame(2);
    const std::string path = tmp.write("downloads/raw.1", bytes);
    const time_t stamp = ::time(nullptr) + c.secondsFromNow;
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp, c.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    const bool read = c.outcome == Outcome::Read;
    std::vector<std::string> expected = {"INFO Processing file:raw.1"};
    if (read) {
      expected.push_back("INFO EOF encountered at byte:" + std::to_string(bytes.size()));
      expected.push_back("INFO Archive file:raw.1");
    } else {
      expected.push_back("WARNING " + testsupport::uncheckedWarning(c.outcome, "raw.1", stamp));
    }
    expected.push_back("INFO Processed and archived 1 raw files");
    EXPECT_UNPRIVILEGED([&]() -> std::string {
      FaultingApp app(tmp);
      const bool leftForAPerson = folders.process(app);
      ChildChecks checks;
      checks.ExpectEq(::testing::PrintToString(app.lines), ::testing::PrintToString(expected), "log");
      checks.Expect(leftForAPerson == (c.outcome == Outcome::Ahead), "only a clock set wrong needs a person");
      checks.Expect(fs::exists(folders.archive + "/raw.1") == read, "archived only when read");
      checks.Expect(fs::exists(path) != read, "left in downloads unless read");
      checks.ExpectEq(readFile(tmp.file("log.rcd")), read ? "1-2\n" : "", "RCD file");
      return checks.Result();
    });
  }
}

}  // namespace
