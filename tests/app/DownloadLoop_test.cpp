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

struct FaultCase {
  const char* name;
  // Called once, at the reader's first "Lost sync" line; the file's path and bytes.
  std::function<void(FaultingApp&, const std::string&, const std::string&)> fault;
  std::string warning;  // empty: the file is archived
  std::string rcd;
};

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
      // The bytes vanish under the reader, whose trailer test then fails; the file is put back exactly as
      // it was, size and modification time included, so only the read error can keep it.
      {"read error",
       [](FaultingApp& app, const std::string& path, const std::string& bytes) {
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         ASSERT_EQ(::truncate(path.c_str(), 0), 0);
         app.onLine = [path, bytes, before](const std::string& message) {
           if (!startsWith(message, "IO error")) return;
           const int fd = ::open(path.c_str(), O_WRONLY);
           ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
           const timespec times[2] = {before.st_atim, before.st_mtim};
           ASSERT_EQ(::futimens(fd, times), 0);
           ::close(fd);
         };
       },
       "WARNING Read error in file raw.1" + kStays, "1-1\n"},
      {"opened for writing while read",
       [&writer](FaultingApp&, const std::string& path, const std::string&) {
         writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(writer, 0);
       },
       "WARNING File raw.1 is still open for writing by another program" + kStays, "1-2\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const LoopFolders folders(tmp);
    // Record 1; a false sync byte whose trailer position lies in the stream's first 64 KB buffer (the
    // reader's "Lost sync" line, where the fault strikes); another whose trailer position lies beyond that
    // buffer, so that the stream reads from the file again; filler; record 2.
    rawgen::RawFileBuilder raw;
    raw.AddBytes(frame(1)).AddFalseSync().AddFalseSync(0xFFFF).AddBytes(std::string(100000, '\x01'));
    raw.AddBytes(frame(2));
    const std::string path = tmp.write("downloads/raw.1", raw.Bytes());

    FaultingApp app(tmp);
    bool struck = false;
    app.onLine = [&](const std::string& message) {
      if (struck || !startsWith(message, "Lost sync")) return;
      struck = true;
      if (c.fault) c.fault(app, path, raw.Bytes());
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
    EXPECT_FALSE(leftForAPerson) << "the next run reads the file again by itself";
  }
}

// The run's user may not take a lease on a file of root's, so its writers cannot be checked: only a file
// that has not changed for a minute, by the clock of the open, is read. A time ahead of the clock may be a
// writer's on another machine and waits too.
TEST(DownloadLoop, AFileWhoseWritersCannotBeCheckedIsReadOnlyAMinuteAfterItsLastChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of root's and a process of another user";
  struct Case {
    const char* name;
    int secondsFromNow;  // the file's modification time
    bool read;
  };
  const std::vector<Case> cases = {{"just written", 0, false},
                                   {"55 s ago", -55, false},
                                   {"65 s ago", -65, true},
                                   {"an hour ahead", 3600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const LoopFolders folders(tmp);
    for (const std::string& folder : {tmp.path(), folders.downloads, folders.archive})
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << folder;
    const std::string bytes = frame(1) + frame(2);
    const std::string path = tmp.write("downloads/raw.1", bytes);
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + c.secondsFromNow, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    std::vector<std::string> expected = {"INFO Processing file:raw.1"};
    if (c.read) {
      expected.push_back("INFO EOF encountered at byte:" + std::to_string(bytes.size()));
      expected.push_back("INFO Archive file:raw.1");
    } else {
      expected.push_back(
          "WARNING File raw.1 was modified less than a minute ago and its writers cannot be checked" +
          kStays);
    }
    expected.push_back("INFO Processed and archived 1 raw files");
    EXPECT_UNPRIVILEGED([&]() -> std::string {
      FaultingApp app(tmp);
      folders.process(app);
      ChildChecks checks;
      checks.ExpectEq(::testing::PrintToString(app.lines), ::testing::PrintToString(expected), "log");
      checks.Expect(fs::exists(folders.archive + "/raw.1") == c.read, "archived only when read");
      checks.Expect(fs::exists(path) != c.read, "left in downloads unless read");
      checks.ExpectEq(readFile(tmp.file("log.rcd")), c.read ? "1-2\n" : "", "RCD file");
      return checks.Result();
    });
  }
}

}  // namespace
