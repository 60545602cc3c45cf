// A deployment shared with other programs: a reader of the database, a copy still arriving in downloads, a
// download agent that writes as a user of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "Home.h"
#include "support/UncheckedWriters.h"

namespace e2e {
namespace {

using rawgen::RawFileBuilder;

RawFileBuilder records(uint32_t from, uint32_t to) {
  RawFileBuilder raw;
  for (uint32_t n = from; n <= to; ++n)
    raw.AddFrame(frame("ABC", n, 1500000000 + n, "record " + std::to_string(n)));
  return raw;
}

// A database browser or a report script: a read transaction held open on the deployment's database.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(mDb, "BEGIN; SELECT count(*) FROM Record;", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~Reader() { sqlite3_close_v2(mDb); }
  void Release() { sqlite3_exec(mDb, "COMMIT", nullptr, nullptr, nullptr); }

 private:
  sqlite3* mDb = nullptr;
};

TEST(SharedDeployment, AReaderHoldingTheDatabaseDelaysTheRunButDoesNotEndIt) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  h.addRaw("alpha", "raw.1", records(1, 3));
  ASSERT_EQ(h.run({"-d", "alpha"}).status, 0);
  h.addRaw("alpha", "raw.2", records(4, 6));
  const std::string db = h.dep("alpha") + "/database/alpha.sqlite";

  Reader reader(db);
  std::thread releaseLater([&reader] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    reader.Release();
  });
  const RunResult r = h.run({"-d", "alpha"});
  releaseLater.join();

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(r.seconds, 1.5) << "the run did not wait for the reader";
  EXPECT_EQ(query(db, "select count(*) from record"), std::vector<std::string>{"6"});
  EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), std::vector<std::string>{});
}

// The copy of raw.big goes on while the run reads it: its first part is there when the run opens it, the
// rest arrives once the run has written its first record. The run must not archive the file half-read;
// runs until downloads is empty extract every record.
TEST(SharedDeployment, AFileStillBeingCopiedStaysUntilARunReadsItWhole) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  const RawFileBuilder first = records(1, 1000), rest = records(1001, 1500);
  h.addRaw("alpha", "raw.big", first);
  const std::string path = h.dep("alpha") + "/downloads/raw.big";
  const std::string dayFile = h.dep("alpha") + "/data/abc/2017195";

  RunResult firstRun;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    firstRun = h.run({"-d", "alpha", "-f"});
    ended = true;
  });
  while (!ended && (!fs::exists(dayFile) || fs::file_size(dayFile) == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << rest.Bytes();
  }
  run.join();
  ASSERT_EQ(firstRun.status, 0) << firstRun.err;
  EXPECT_NE(
      std::find(firstRun.log.begin(), firstRun.log.end(),
                "(WARNING) : File raw.big changed while it was read: it stays in the downloads folder to be "
                "read again by the next run."),
      firstRun.log.end());

  for (int runs = 0; fs::exists(path) && runs < 3; ++runs) {
    const RunResult again = h.run({"-d", "alpha", "-f", "-i"});
    ASSERT_EQ(again.status, 0) << again.err;
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(readFile(h.dep("alpha") + "/archive/raw.big"), first.Bytes() + rest.Bytes());
  const std::string db = h.dep("alpha") + "/database/alpha.sqlite";
  EXPECT_EQ(query(db, "select count(*), min(recordnumber), max(recordnumber) from record"),
            std::vector<std::string>{"1500|1|1500"});
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-1500\n");
  const std::string lines = readFile(dayFile);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1500) << "with -i each record's line once";
}

// A copier that has the file open but writes nothing while the run reads it (a stalled link, a download tool
// between bursts): the file looks whole and unchanged, yet its rest is still to come. Nothing of it is read
// until the copier has closed it; then every record is extracted.
TEST(SharedDeployment, AFileStillOpenForWritingIsLeftUntilTheWriterHasClosedIt) {
  Home h;
  h.writePrefs();
  h.makeDeployment("alpha");
  const RawFileBuilder first = records(1, 50), rest = records(51, 100);
  h.addRaw("alpha", "raw.1", first);
  const std::string path = h.dep("alpha") + "/downloads/raw.1";
  const int copier = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(copier, 0);

  const RunResult held = h.run({"-d", "alpha", "-f"});
  EXPECT_EQ(held.status, 0) << held.err;
  const std::vector<std::string> expected = {
      "(INFO) : Processing file:raw.1",
      "(WARNING) : File raw.1 is still open for writing by another program: it stays in the downloads folder "
      "to be read again by the next run.",
      "(INFO) : Processed and archived 1 raw files",
      "(INFO) : app.run():  Total number of records encountered:0",
  };
  ASSERT_GE(held.log.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(held.log.end() - 2 - expected.size(), held.log.end() - 2), expected);
  EXPECT_EQ(readFile(path), first.Bytes());
  EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(h.dep("alpha") + "/alpha.rcd"));
  EXPECT_FALSE(fs::exists(h.dep("alpha") + "/data/abc"));

  ASSERT_EQ(::write(copier, rest.Bytes().data(), rest.Bytes().size()),
            static_cast<ssize_t>(rest.Bytes().size()));
  ASSERT_EQ(::close(copier), 0);
  const RunResult done = h.run({"-d", "alpha", "-f"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(readFile(h.dep("alpha") + "/archive/raw.1"), first.Bytes() + rest.Bytes());
  EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), "1-100\n");
  EXPECT_EQ(query(h.dep("alpha") + "/database/alpha.sqlite", "select count(*) from record"),
            std::vector<std::string>{"100"});
  const std::string lines = readFile(h.dep("alpha") + "/data/abc/2017195");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100);
}

// The download agent writes as its own user and the run is another's (the team's cron job): the run may not
// ask whether a writer still holds the agent's file, and a copier idle between two bursts leaves no trace.
// Such a file waits until it has not changed for a minute; a file of the run's own user is read at once.
// A file stamped far ahead of the clock (copied with its times from an instrument whose clock runs ahead)
// would wait as long as the clock stays wrong: cron must hear of it.
TEST(SharedDeployment, AFileOfAnotherUserIsReadOnceItHasNotChangedForAMinute) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to two users";
  using Outcome = testsupport::Unchecked;
  struct Case {
    const char* name;
    bool runsOwn;  // else root's
    int64_t secondsAgo;
    Outcome outcome;
  };
  // Past 2262 a stamp no longer fits in 64-bit nanoseconds since 1970: still ahead, not wrapped into the
  // past.
  const int64_t in2286 = time(nullptr) - 10000000000;
  const std::vector<Case> cases = {{"another user's, just written", false, 0, Outcome::Waits},
                                   {"another user's, two minutes old", false, 120, Outcome::Read},
                                   {"another user's, 20 s ahead", false, -20, Outcome::Waits},
                                   {"another user's, a year ahead", false, -365 * 86400, Outcome::Ahead},
                                   {"another user's, stamped in 2286", false, in2286, Outcome::Ahead},
                                   {"the run's own, just written", true, 0, Outcome::Read}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs();
    h.makeDeployment("alpha");
    const RawFileBuilder raw = records(1, 3);
    h.addRaw("alpha", "raw.1", raw);
    const std::string path = h.dep("alpha") + "/downloads/raw.1";
    for (const auto& entry : fs::recursive_directory_iterator(h.home())) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(lchown(h.home().c_str(), 65534, 65534), 0);
    if (!c.runsOwn) {
      ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const time_t stamp = time(nullptr) - c.secondsAgo;
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    const RunResult r = h.run({"-d", "alpha", "--nosql"}, testsupport::RunOptions::Unprivileged());
    if (r.cannotDrop) GTEST_SKIP() << "cannot run as uid 65534";
    const bool read = c.outcome == Outcome::Read;
    EXPECT_EQ(r.status, c.outcome == Outcome::Ahead ? 3 : 0) << r.err;
    std::vector<std::string> expected = {"(INFO) : Processing file:raw.1"};
    if (read) {
      expected.push_back("(INFO) : EOF encountered at byte:" + std::to_string(raw.Bytes().size()));
      expected.push_back("(INFO) : Archive file:raw.1");
    } else {
      expected.push_back("(WARNING) : " + testsupport::uncheckedWarning(c.outcome, "raw.1", stamp));
    }
    expected.push_back("(INFO) : Processed and archived 1 raw files");
    expected.push_back("(INFO) : app.run():  Total number of records encountered:" +
                       std::string(read ? "3" : "0"));
    ASSERT_GE(r.log.size(), expected.size() + 2) << r.err;
    EXPECT_EQ(std::vector<std::string>(r.log.end() - 2 - expected.size(), r.log.end() - 2), expected);
    const std::vector<std::string> theFile = {"raw.1"}, none;
    EXPECT_EQ(listDir(h.dep("alpha") + "/downloads"), read ? none : theFile);
    EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), read ? theFile : none);
    EXPECT_EQ(readFile(h.dep("alpha") + "/alpha.rcd"), read ? "1-3\n" : "");
  }
}

}  // namespace
}  // namespace e2e
