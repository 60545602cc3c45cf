// Runs as an unprivileged user (65534) on a deployment that denies it one thing: each ends as it must, with
// its exact message, loses nothing, and once the permission is back a run completes the work.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"

namespace reliability {
namespace {

// The files of the site belong to the unprivileged user (as root); the test itself audits as root.
void handOver(const Site& site) {
  if (geteuid() != 0) return;
  for (const auto& e : fs::recursive_directory_iterator(site.base())) {
    ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
  }
  ASSERT_EQ(lchown(site.base().c_str(), 65534, 65534), 0);
}

class Permissions : public ::testing::Test {
 protected:
  // Three raw files; with first, the first of them is processed beforehand so that the RCD file and the
  // database exist. The site then belongs to the unprivileged user.
  void prepare(bool processFirst) {
    all = makeDataset(3, 20);
    if (processFirst) {
      site.setUp(Dataset{{all.files.front()}});
      const RunResult r = site.run(args);
      ASSERT_EQ(r.status, 0) << r.err;
    } else {
      site.setUp(Dataset{});
    }
    for (const RawFile& f : all.files) {
      if (!fs::exists(site.archive() + "/" + f.name)) writeFile(site.downloads() + "/" + f.name, f.bytes);
    }
    fs::create_directories(site.archive());
    handOver(site);
    before = snapshot(site);
    ASSERT_EQ(problems(before, all, false), "");
  }

  RunResult runUnprivileged() {
    RunResult r = site.run(args, RunOptions::Unprivileged());
    if (r.cannotDrop) skipReason = "cannot run the program as uid/gid 65534 here";
    return r;
  }

  // The denied run changed nothing that was stored; the next run, with the permission back, completes.
  void expectNothingLostThenComplete(const std::string& path, fs::perms restored) {
    const Snapshot after = snapshot(site);
    EXPECT_EQ(problems(after, all, false), "");
    EXPECT_EQ(after.rows.size(), before.rows.size());
    EXPECT_EQ(after.rcd, before.rcd);
    fs::permissions(path, restored);
    const RunResult again = runUnprivileged();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(problems(snapshot(site), all, true), "");
  }

  Site site;
  Dataset all;
  Snapshot before;
  std::string skipReason;
  const std::vector<std::string> args = {"-d", "alpha", "-f"};
};

#define RUN_UNPRIVILEGED(result)              \
  const RunResult result = runUnprivileged(); \
  if (!skipReason.empty()) GTEST_SKIP() << skipReason

TEST_F(Permissions, UnreadableRawFileEndsTheRunAtOnceAndStaysInDownloads) {
  prepare(false);
  const std::string raw = site.downloads() + "/raw.002";
  fs::permissions(raw, fs::perms::none);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 2) << r.err;
  ASSERT_GE(r.log.size(), 2u) << r.err;
  EXPECT_EQ(r.log.back(), "Unhandled IOException: Permission denied (BinaryStream.Open " + raw + ")");
  EXPECT_EQ(r.log[r.log.size() - 2], "(INFO) : Processing file:raw.002");
  // From the last entry to the first: raw.003 was done, raw.001 not yet reached.
  EXPECT_TRUE(fs::exists(site.archive() + "/raw.003"));
  EXPECT_TRUE(fs::exists(raw));
  EXPECT_TRUE(fs::exists(site.downloads() + "/raw.001"));
  const Snapshot after = snapshot(site);
  EXPECT_EQ(problems(after, all, false), "");
  fs::permissions(raw, fs::perms::owner_read | fs::perms::owner_write);
  const RunResult again = runUnprivileged();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(problems(snapshot(site), all, true), "");
}

TEST_F(Permissions, UnwritableArchiveFailsTheFolderCheck) {
  prepare(false);
  fs::permissions(site.archive(), fs::perms::owner_read | fs::perms::owner_exec);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(
      r.log.back(),
      "(FATAL) : chkfolder(): - target folder is not writeable (permissions?). Download arget is missing the "
      "'archive' folder or it is not writeable.");
  EXPECT_FALSE(fs::exists(site.data())) << "no folder after the failed check is made";
  EXPECT_FALSE(fs::exists(site.database()));
  expectNothingLostThenComplete(site.archive(), fs::perms::owner_all);
}

TEST_F(Permissions, UnreadableRcdFileEndsTheRunBeforeAnyRecord) {
  prepare(true);
  fs::permissions(site.rcdFile(), fs::perms::none);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 2) << r.err;
  ASSERT_GE(r.log.size(), 2u) << r.err;
  EXPECT_EQ(r.log.back(),
            "Unhandled IOException: Permission denied (TextInputStream.Open " + site.rcdFile() + ")");
  EXPECT_EQ(r.log[r.log.size() - 2], "(INFO) : Accessing RCD file:" + site.rcdFile());
  EXPECT_EQ(fs::exists(site.downloads() + "/raw.003"), true);
  expectNothingLostThenComplete(site.rcdFile(), fs::perms::owner_read | fs::perms::owner_write);
}

// A deployment folder that may be written and searched but not read passes every step by path, except the
// lock, which must open it. Without the lock a second run could work at the same time and tear the RCD file,
// so the run ends before the database is opened, the RCD file read or a raw file touched.
TEST_F(Permissions, UnreadableDeploymentFolderEndsTheRunAtTheLock) {
  prepare(false);
  fs::permissions(site.dep(), fs::perms::owner_write | fs::perms::owner_exec);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(r.log.back(),
            "(FATAL) : Cannot lock the deployment against a second run (Permission denied):" + site.dep());
  const Snapshot after = snapshot(site);
  EXPECT_FALSE(after.hasDatabase) << "no database is made";
  EXPECT_FALSE(after.hasRcd);
  EXPECT_EQ(after.downloads, before.downloads) << "no raw file is touched";
  expectNothingLostThenComplete(site.dep(), fs::perms::owner_all);
}

// A downloads folder that may be listed but not searched (mode 0600, or a stick mounted so) names its files,
// but none of them can be examined: each stays, with a WARNING, and cron hears of it through the status.
TEST_F(Permissions, DownloadsFolderWithoutTheSearchRightLeavesEveryFileWithStatusThree) {
  prepare(true);
  fs::permissions(site.downloads(), fs::perms::owner_read | fs::perms::owner_write);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 3) << r.err;
  const std::string stays = ": it stays in the downloads folder to be read again by the next run.";
  const std::vector<std::string> expected = {
      "(INFO) : Processing file:raw.003",
      "(WARNING) : File raw.003 cannot be examined (Permission denied)" + stays,
      "(INFO) : Processing file:raw.002",
      "(WARNING) : File raw.002 cannot be examined (Permission denied)" + stays,
      "(INFO) : Processed and archived 2 raw files",
      "(INFO) : app.run():  Total number of records encountered:0",
  };
  ASSERT_GE(r.log.size(), expected.size() + 2) << r.err;
  EXPECT_EQ(std::vector<std::string>(r.log.end() - 2 - expected.size(), r.log.end() - 2), expected);
  fs::permissions(site.downloads(), fs::perms::owner_all);
  EXPECT_EQ(snapshot(site).downloads, before.downloads) << "nothing is read or moved";
  expectNothingLostThenComplete(site.downloads(), fs::perms::owner_all);
}

// A deployment folder that may not be written holds an RCD file that cannot be replaced: the run ends with
// the failure before the raw file it has read leaves downloads, so no file is archived without its numbers.
TEST_F(Permissions, RcdFileThatCannotBeReplacedEndsTheRunBeforeTheFileIsArchived) {
  prepare(false);
  fs::create_directories(site.data());
  fs::create_directories(site.database());
  handOver(site);
  fs::permissions(site.dep(), fs::perms::owner_read | fs::perms::owner_exec);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "couldnt create tmp file 2\n");
  ASSERT_GE(r.log.size(), 2u) << r.err;
  EXPECT_EQ(r.log.back(),
            "Unhandled IOException: Permission denied (writeRCD cannot create a new file beside " +
                site.rcdFile() + ")");
  EXPECT_EQ(r.log[r.log.size() - 3], "(INFO) : Processing file:raw.003");
  EXPECT_EQ(r.log[r.log.size() - 2],
            "(INFO) : EOF encountered at byte:" + std::to_string(all.files[2].bytes.size()));
  const Snapshot after = snapshot(site);
  EXPECT_EQ(problems(after, all, false), "");
  EXPECT_TRUE(after.archive.empty());
  EXPECT_FALSE(after.hasRcd);
  fs::permissions(site.dep(), fs::perms::owner_all);
  const RunResult again = runUnprivileged();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(problems(snapshot(site), all, true), "");
}

// A drop folder shared with the download account: writable by all, with the sticky bit, so that only a
// file's owner may move it out. The run reads another owner's raw file but cannot move it into the archive:
// the FATAL line, the file stays, the loop goes on, and the run ends complete with status 3 for a person
// to act on. The file's time lies well back, as that of a copy finished long ago.
TEST_F(Permissions, ARawFileThatCannotBeMovedEndsACompleteRunWithStatusThree) {
  if (geteuid() != 0) GTEST_SKIP() << "a raw file of another owner needs root to be made";
  prepare(false);
  const std::string raw = site.downloads() + "/raw.002";
  ASSERT_EQ(lchown(site.downloads().c_str(), 0, 0), 0);
  fs::permissions(site.downloads(), fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(lchown(raw.c_str(), 0, 0), 0);
  fs::permissions(
      raw, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::last_write_time(raw, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(
      std::find(r.log.begin(), r.log.end(),
                "(FATAL) : Operation not permitted cant move datafile to archive folder:MoveFileTo rename " +
                    raw + " -> " + site.archive() + "/raw.002"),
      r.log.end())
      << r.err;
  const std::string records = std::to_string(all.records().size());
  const std::vector<std::string> end = {
      "(INFO) : Processed and archived 3 raw files",
      "(INFO) : app.run():  Total number of records encountered:" + records,
      "(INFO) : app.run():  Total number of records processed to files:" + records,
      "(INFO) : app.run():  Total number of records processed to database:" + records,
  };
  ASSERT_GE(r.log.size(), end.size());
  EXPECT_EQ(std::vector<std::string>(r.log.end() - end.size(), r.log.end()), end);
  const Snapshot after = snapshot(site);
  EXPECT_EQ(problems(after, all, false), "");
  EXPECT_EQ(after.downloads.size(), 1u);
  EXPECT_EQ(after.downloads.count("raw.002"), 1u);

  ASSERT_EQ(lchown(raw.c_str(), 65534, 65534), 0);
  const RunResult again = runUnprivileged();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(problems(snapshot(site), all, true), "");
}

// SQLite opens a file it may not write read-only; the first statement that must write is the schema's
// insertion of the program's own Process row (a no-op that still needs the write lock), a database failure.
TEST_F(Permissions, ReadOnlyDatabaseFileIsADatabaseFailure) {
  prepare(true);
  fs::permissions(site.databaseFile(), fs::perms::owner_read);
  RUN_UNPRIVILEGED(r);

  EXPECT_EQ(r.status, 2) << r.err;
  const std::string text =
      "getDatabase(): SQLExecute() exception: ErrorCode:8\n ErrorMsg:attempt to write a readonly database\n  "
      "For "
      "SQL:INSERT INTO Process (name, owner) Select 'korbanix', 'TesvuApps'  WHERE NOT EXISTS (SELECT 1 FROM "
      "Process WHERE name = 'korbanix' AND owner = 'TesvuApps');";
  const std::string expectedEnd =
      "(FATAL) : " + text + "\nUnhandled DatabaseGeneralException: " + text + "\n";
  ASSERT_GE(r.err.size(), expectedEnd.size());
  EXPECT_EQ(r.err.substr(r.err.size() - expectedEnd.size()), expectedEnd);
  EXPECT_EQ(r.log[r.log.size() - 7], "(INFO) : Getting deployment database file:" + site.databaseFile());
  expectNothingLostThenComplete(site.databaseFile(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace reliability
