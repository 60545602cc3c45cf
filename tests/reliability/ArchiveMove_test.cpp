// The move into the archive never replaces or removes what the archive holds: not a file whose look fails,
// not one that appears between the look and the move, not the raw file itself where downloads is the
// archive under another name. Across file systems, an entry planted at the hidden copy's name is never
// written through. Faults and planted files come through the SyncTrace library; a second file system for
// the archive needs root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"
#include "support/Traced.h"

namespace reliability {

using testsupport::holds;
using testsupport::tracedWith;

namespace {

const std::string kConflict = "(WARNING) : Name conflict! A file with same name (";
const std::string kNotMoved =
    "(WARNING) : File not transfered from downloads to archive for safety. You will need to resolve this "
    "manually.";

bool conflictSaid(const RunResult& r, const std::string& name) {
  const auto at =
      std::find(r.log.begin(), r.log.end(), kConflict + name + ") is already in the archive folder.");
  return at != r.log.end() && at + 1 != r.log.end() && at[1] == kNotMoved;
}

std::string sameBytesLine(const std::string& name) {
  return "(INFO) : Archive already holds file:" + name +
         " with the same bytes, removed from the downloads folder";
}

TEST(ArchiveMove, AFileInTheArchiveIsNeverReplaced) {
  struct Case {
    const char* name;
    bool otherFileSystem;
    bool planted;              // else the archive holds it from the start, and its look fails
    bool noNoReplace = false;  // the file system cannot refuse a replacement within the rename
  };
  const std::vector<Case> cases = {
      {"its look fails", false, false},
      {"it appears between the look and the move", false, true},
      {"its look fails, no refusal within the rename", false, false, true},
      {"it appears between the look and the move, no refusal within the rename", false, true, true},
      {"its look fails, archive on another file system", true, false},
      {"it appears between the look and the move, archive on another file system", true, true},
  };
  const Dataset data = makeDataset(3, 5);
  const std::string name = data.files[1].name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(data);
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), c.otherFileSystem);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string archived = site.archive() + "/" + name, trace = site.base() + "/sync.trace";
    const std::string earlier = c.planted ? "planted\n" : "an earlier file's bytes";
    if (!c.planted) writeFile(archived, earlier);
    RunOptions options;
    options.environment =
        tracedWith(trace, {(c.planted ? "SYNCTRACE_PLANT=" : "SYNCTRACE_FAIL_STAT=") + archived});
    if (c.noNoReplace) options.environment.push_back("SYNCTRACE_NO_NOREPLACE=1");
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), (c.planted ? "plant\t" : "statfail\t") + archived))
        << "the file never stood there unseen";
    if (c.noNoReplace) {
      ASSERT_TRUE(holds(readFile(trace), "noreplacefail\t")) << "the rename was never refused";
    }

    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(readFile(archived), earlier) << "replaced";
    EXPECT_TRUE(conflictSaid(run, name)) << run.err;
    const Snapshot s = snapshot(site);
    EXPECT_EQ(s.downloads, (std::map<std::string, std::string>{{name, data.files[1].bytes}}));
    EXPECT_EQ(s.archive.size(), 3u) << "the other two are archived";
    EXPECT_EQ(s.archive.at(data.files[0].name), data.files[0].bytes);
    for (const auto& entry : fs::directory_iterator(site.archive()))
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

// FAT and exFAT through FUSE, and some network and cloud mounts, can neither refuse a replacement within the
// rename nor make hard links, and some cannot flush a folder either. The move still moves there, through a
// look just before a plain rename: a free name is taken, a taken name (here one that appears during the
// move) is never replaced, and a look that fails is the move's failure. Across file systems the same holds
// for the copy's last step, which leaves no hidden copy behind; the raw file leaves downloads only once the
// archive folder is flushed, and a flush that fails with an I/O error leaves it there for the next run, which
// finds the archived copy.
TEST(ArchiveMove, AFileSystemWithoutRefusingRenameOrHardLinksStillMovesAndNeverReplaces) {
  enum class Taken { Free, OtherBytes, SameBytes, LookFails };
  enum class Ends { Archived, Finished, Conflict, Fails, FailsAfterTheCopy };
  struct Case {
    const char* name;
    bool otherFileSystem;
    Taken taken;
    std::vector<std::string> answers;  // the file system's answers, as SyncTrace settings
    Ends ends;
    std::string failedStep = "";  // for a failure: the step the FATAL line names, with its system text
  };
  // The answers of the file system: to RENAME_NOREPLACE, to link, and to fsync of a folder (none: flushed),
  // of every folder or only of those whose path holds syncAt.
  const auto refusing = [](const std::string& rename, const std::string& link, const std::string& sync = "",
                           const std::string& syncAt = "") {
    std::vector<std::string> settings = {"SYNCTRACE_NO_NOREPLACE=" + rename, "SYNCTRACE_NO_LINK=" + link};
    if (!sync.empty()) settings.push_back("SYNCTRACE_FAIL_FOLDER_SYNC=" + sync);
    if (!syncAt.empty()) settings.push_back("SYNCTRACE_FAIL_FOLDER_SYNC_AT=" + syncAt);
    return settings;
  };
  const std::string lookFailed = "Input/output error cant move datafile to archive folder:MoveFileTo lstat";
  // Rows on one file system first: without root, the first on two file systems skips the rest.
  const std::vector<Case> cases = {
      {"free name", false, Taken::Free, refusing("EINVAL", "EPERM"), Ends::Archived},
      {"taken by other bytes", false, Taken::OtherBytes, refusing("ENOSYS", "EOPNOTSUPP"), Ends::Conflict},
      {"taken by the same bytes", false, Taken::SameBytes, refusing("EOPNOTSUPP", "ENOSYS"), Ends::Finished},
      {"a name whose look fails", false, Taken::LookFails, refusing("EINVAL", "EPERM"), Ends::Fails,
       lookFailed},
      // Only a file system's "cannot" leads to the look; a link that fails otherwise fails the move.
      {"a link that fails with an I/O error", false, Taken::Free, refusing("EINVAL", "EIO"), Ends::Fails,
       "Input/output error cant move datafile to archive folder:MoveFileTo link"},
      {"no folder flush either", false, Taken::Free, refusing("EINVAL", "EPERM", "EINVAL"), Ends::Archived},
      {"free name, other file system", true, Taken::Free, refusing("EINVAL", "EPERM"), Ends::Archived},
      {"taken by other bytes, other file system", true, Taken::OtherBytes, refusing("ENOSYS", "EOPNOTSUPP"),
       Ends::Conflict},
      {"taken by the same bytes, other file system", true, Taken::SameBytes, refusing("EOPNOTSUPP", "ENOSYS"),
       Ends::Finished},
      {"a name whose look fails, other file system", true, Taken::LookFails, refusing("EINVAL", "EPERM"),
       Ends::Fails, lookFailed},
      {"no folder flush either, other file system", true, Taken::Free,
       refusing("EINVAL", "EPERM", "EOPNOTSUPP"), Ends::Archived},
      // The copy has the name, but a power cut could still undo that: the raw file must not go yet.
      {"the archive's flush fails with an I/O error, other file system", true, Taken::Free,
       refusing("EINVAL", "EPERM", "EIO", "/archive"), Ends::FailsAfterTheCopy,
       "Input/output error cant move datafile to archive folder:MoveFileTo fsync"},
  };

  const Dataset data = makeDataset(1, 5);
  const RawFile& raw = data.files[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(data);
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), c.otherFileSystem);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string archived = site.archive() + "/" + raw.name, trace = site.base() + "/sync.trace";
    const std::string other = "another download's bytes\n", copy = site.base() + "/copy";
    writeFile(copy, c.taken == Taken::SameBytes ? raw.bytes : other);
    std::vector<std::string> settings = c.answers;
    if (c.taken == Taken::OtherBytes || c.taken == Taken::SameBytes) {
      settings.insert(settings.end(), {"SYNCTRACE_PLANT=" + archived, "SYNCTRACE_PLANT_COPY=" + copy});
      // Across file systems, at the copy's last step.
      if (c.otherFileSystem) settings.push_back("SYNCTRACE_PLANT_FROM=.part");
    }
    if (c.taken == Taken::LookFails) {
      writeFile(archived, other);
      settings.push_back("SYNCTRACE_FAIL_STAT=" + archived);
    }
    RunOptions options;
    options.environment = tracedWith(trace, settings);
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    const std::string traced = readFile(trace);
    ASSERT_TRUE(holds(traced, "noreplacefail\t") && holds(traced, "linkfail\t"))
        << "the rename's refusal and the link were never refused";
    if (c.taken == Taken::OtherBytes || c.taken == Taken::SameBytes) {
      ASSERT_TRUE(holds(traced, "plant\t" + archived)) << "the file never appeared during the move";
    }
    if (c.taken == Taken::LookFails) {
      ASSERT_TRUE(holds(traced, "statfail\t" + archived)) << "the look never failed";
    }
    if (holds(c.answers.back(), "SYNCTRACE_FAIL_FOLDER_SYNC_AT=")) {
      ASSERT_TRUE(holds(traced, "foldersyncfail\t" + site.archive() + "\n"))
          << "the archive's flush never failed";
    }
    if (holds(c.answers.back(), "SYNCTRACE_FAIL_FOLDER_SYNC=")) {
      ASSERT_TRUE(holds(traced, "foldersyncfail\t" + site.dep() + "\n"))
          << "the RCD file's folder was flushed";
      ASSERT_TRUE(holds(traced, "foldersyncfail\t" + site.data() + "/"))
          << "a new day file's folder was flushed";
      if (c.otherFileSystem) {
        ASSERT_TRUE(holds(traced, "foldersyncfail\t" + site.archive() + "\n")) << "the archive was flushed";
      }
    }

    const bool stays = c.ends == Ends::Conflict || c.ends == Ends::Fails || c.ends == Ends::FailsAfterTheCopy;
    EXPECT_EQ(run.status, stays ? 3 : 0) << run.err;
    const Snapshot s = snapshot(site);
    const bool archiveHoldsOther = c.taken == Taken::OtherBytes || c.taken == Taken::LookFails;
    std::map<std::string, std::string> archive, downloads;
    if (archiveHoldsOther) {
      archive[raw.name] = other;
    } else if (c.ends != Ends::Fails) {
      archive[raw.name] = raw.bytes;
    }
    if (stays) downloads[raw.name] = raw.bytes;
    EXPECT_EQ(s.archive, archive) << "replaced, lost, or a hidden copy left";
    EXPECT_EQ(s.downloads, downloads);
    EXPECT_EQ(conflictSaid(run, raw.name), c.ends == Ends::Conflict) << run.err;
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), sameBytesLine(raw.name)),
              c.ends == Ends::Finished ? 1 : 0)
        << run.err;
    if (c.ends == Ends::Fails || c.ends == Ends::FailsAfterTheCopy) {
      // The move names the raw file and its new name; its last step, the flush, the archive folder.
      const std::string failedAt =
          c.ends == Ends::Fails ? site.downloads() + "/" + raw.name + " -> " + archived : site.archive();
      const std::string fatal = "(FATAL) : " + c.failedStep + " " + failedAt;
      EXPECT_NE(std::find(run.log.begin(), run.log.end(), fatal), run.log.end()) << run.err;
    }
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "(WARNING) : Preferences save failed."), 0)
        << run.err;

    // The archived copy has the raw file's bytes: the next run finishes the move.
    if (c.ends == Ends::FailsAfterTheCopy) {
      const RunResult next = site.run({"-d", "alpha", "-f"});
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_NE(std::find(next.log.begin(), next.log.end(), sameBytesLine(raw.name)), next.log.end())
          << next.err;
      EXPECT_EQ(problems(snapshot(site), data, true), "");
    }
  }
}

// A file with the raw file's bytes that appears in the archive during the move is what a stopped move
// across file systems leaves: the move finds the name taken and finishes, removing the downloads copy.
TEST(ArchiveMove, AFileWithTheSameBytesThatAppearsDuringTheMoveFinishesIt) {
  const Dataset data = makeDataset(3, 5);
  const std::string name = data.files[1].name;
  for (const bool otherFileSystem : {false, true}) {
    SCOPED_TRACE(otherFileSystem ? "archive on another file system" : "one file system");
    Site site;
    site.setUp(data);
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), otherFileSystem);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string archived = site.archive() + "/" + name, trace = site.base() + "/sync.trace";
    const std::string copy = site.base() + "/copy";
    writeFile(copy, data.files[1].bytes);
    RunOptions options;
    options.environment = tracedWith(trace, {"SYNCTRACE_PLANT=" + archived, "SYNCTRACE_PLANT_COPY=" + copy});
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "plant\t" + archived)) << "the file never appeared during the move";

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), sameBytesLine(name)), run.log.end()) << run.err;
    EXPECT_EQ(problems(snapshot(site), data, true), "");
  }
}

// A team may link or bind-mount downloads onto the archive to keep raw files where they land. Then each
// raw file is its own "archived copy": it must never be removed as one.
TEST(ArchiveMove, DownloadsThatIsTheArchiveKeepsEveryRawFile) {
  const Dataset data = makeDataset(2, 5);
  for (const bool bindMount : {false, true}) {
    SCOPED_TRACE(bindMount ? "bind mount" : "symbolic link");
    Site site;
    site.setUp(data);
    fs::rename(site.downloads(), site.archive());
    if (bindMount) {
      fs::create_directories(site.downloads());
      if (geteuid() != 0 ||
          ::mount(site.archive().c_str(), site.downloads().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount the archive onto downloads (needs root)";
    } else {
      fs::create_directory_symlink("archive", site.downloads());
    }
    const RunResult run = site.run({"-d", "alpha", "-f"});
    if (bindMount) ::umount2(site.downloads().c_str(), MNT_DETACH);

    EXPECT_EQ(run.status, 3) << run.err;
    for (const RawFile& f : data.files) {
      EXPECT_EQ(readFile(site.archive() + "/" + f.name), f.bytes) << f.name;
      EXPECT_TRUE(conflictSaid(run, f.name)) << run.err;
    }
    EXPECT_TRUE(std::none_of(run.log.begin(), run.log.end(), [](const std::string& line) {
      return holds(line, "Archive already holds");
    })) << run.err;
  }
}

// A team may link its downloads into `downloads` from a stick or share instead of copying them. Renamed, the
// link would leave the archive holding nothing once the stick is wiped: the move copies the bytes it leads
// to through the hidden copy, on one file system as across two, and the link goes only after that. The file
// it leads to keeps its bytes and its place, also where it is the archive's own file.
TEST(ArchiveMove, ARawFileThatIsALinkIsArchivedAsTheBytesItLeadsTo) {
  enum class Archive { Free, OtherBytes, SameBytes, IsTheLinksFile };
  struct Case {
    const char* name;
    Archive archive;
    bool otherFileSystem = false;
    bool refusing = false;  // the file system cannot refuse a replacement within the rename, nor link
  };
  // Rows on one file system first: without root, the row on two file systems skips the rest.
  const std::vector<Case> cases = {
      {"free name", Archive::Free},
      {"free name, no refusing rename nor hard links", Archive::Free, false, true},
      {"taken by other bytes", Archive::OtherBytes},
      {"taken by the same bytes", Archive::SameBytes},
      {"the link leads to the archive's own file", Archive::IsTheLinksFile},
      {"free name, other file system", Archive::Free, true},
  };
  const Dataset data = makeDataset(1, 5);
  const RawFile& raw = data.files[0];
  const std::string other = "another download's bytes\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(Dataset{});
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), c.otherFileSystem);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string link = site.downloads() + "/" + raw.name, archived = site.archive() + "/" + raw.name;
    const std::string stick =
        c.archive == Archive::IsTheLinksFile ? archived : site.base() + "/stick/" + raw.name;
    writeFile(stick, raw.bytes);
    if (c.archive == Archive::OtherBytes) writeFile(archived, other);
    if (c.archive == Archive::SameBytes) writeFile(archived, raw.bytes);
    // As a team links from a stick; the archive's own file by a relative link.
    fs::create_symlink(c.archive == Archive::IsTheLinksFile ? "../archive/" + raw.name : stick, link);
    struct stat before {};
    ASSERT_EQ(::stat(stick.c_str(), &before), 0);

    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = tracedWith(trace, {});
    if (c.refusing)
      options.environment.insert(options.environment.end(),
                                 {"SYNCTRACE_NO_NOREPLACE=EINVAL", "SYNCTRACE_NO_LINK=EPERM"});
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    const std::string traced = readFile(trace);
    if (c.refusing) {
      ASSERT_TRUE(holds(traced, "noreplacefail\t") && holds(traced, "linkfail\t"))
          << "the rename's refusal and the link were never refused";
    }

    const bool conflict = c.archive == Archive::OtherBytes;
    EXPECT_EQ(run.status, conflict ? 3 : 0) << run.err;
    EXPECT_EQ(conflictSaid(run, raw.name), conflict) << run.err;
    const bool finished = c.archive == Archive::SameBytes || c.archive == Archive::IsTheLinksFile;
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), sameBytesLine(raw.name)), finished ? 1 : 0)
        << run.err;
    if (c.archive == Archive::Free) {
      EXPECT_TRUE(holds(traced, "\t1\t" + site.archive() + "/." + raw.name + ".part"))
          << "the bytes were not copied through a hidden copy";
    }
    EXPECT_FALSE(fs::is_symlink(archived)) << "the archive holds a link";
    EXPECT_EQ(readFile(archived), conflict ? other : raw.bytes);
    // The link stays only for a person to resolve the conflict.
    EXPECT_EQ(fs::is_symlink(link), conflict);
    EXPECT_EQ(snapshot(site).archive.size(), 1u) << "a hidden copy left behind";
    // The file the link leads to: never written, moved or removed.
    struct stat after {};
    ASSERT_EQ(::stat(stick.c_str(), &after), 0) << "the file the link leads to is gone";
    EXPECT_EQ(readFile(stick), raw.bytes);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_TRUE(holds(readFile(site.data() + "/" + raw.records[0].flatFile()), raw.records[0].flatLine()))
        << "the records were not read through the link";
  }
}

// With the archive on another file system the move copies into ".<name>.part<pid>" there. Whatever stands
// at that name (a symbolic link to any file, a hard link to an archived raw file) is removed, never
// opened: the file it leads to keeps its bytes, and the archive gets the raw file itself.
TEST(ArchiveMove, AnEntryPlantedAtTheHiddenCopysNameIsNeverWrittenThrough) {
  const Dataset data = makeDataset(1, 5);
  const std::string name = data.files[0].name;
  for (const bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "a hard link to an archived raw file" : "a symbolic link to a file elsewhere");
    Site site;
    site.setUp(data);
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), true);
    if (!otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    // The run's process id is the test's choice, so the hidden name is known before the run.
    const std::string hidden = site.archive() + "/." + name + ".part4242";
    const std::string victim = hardLink ? site.archive() + "/raw.000" : site.base() + "/elsewhere";
    const std::string victimBytes = "bytes that must stay";
    writeFile(victim, victimBytes);
    if (hardLink) {
      fs::create_hard_link(victim, hidden);
    } else {
      fs::create_symlink(victim, hidden);
    }
    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = tracedWith(trace, {"SYNCTRACE_PID=4242"});
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "unlink\t" + hidden)) << "the planted entry was never met";

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(victim), victimBytes);
    EXPECT_FALSE(fs::is_symlink(site.archive() + "/" + name));
    EXPECT_EQ(readFile(site.archive() + "/" + name), data.files[0].bytes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(hidden)));
    EXPECT_FALSE(fs::exists(site.downloads() + "/" + name));
  }
}

// A copy into the archive that fails part-way, at a read of the raw file or at a write of the hidden copy on
// a drive that fills, fails the move: the raw file stays whole in downloads (a link stays the link), the
// archive keeps no part of it, and the next run archives it. A write that puts fewer bytes than asked is
// resumed, not taken for the end of the copy, nor its rest dropped where the next write goes through.
TEST(ArchiveMove, ACopyThatFailsPartWayKeepsTheRawFileForTheNextRun) {
  enum class Fault { ReadFails, WriteCutShort, WriteRefused, WriteCutShortOnce };
  struct Case {
    const char* name;
    Fault fault;
    bool link;  // a link in downloads, copied on one file system; else a regular file, archived on another
  };
  // Link rows first: without root, the first row on two file systems skips the rest.
  const std::vector<Case> cases = {
      {"a read fails past 64 KiB, link", Fault::ReadFails, true},
      {"the drive fills at 100 KiB, within a write, link", Fault::WriteCutShort, true},
      {"the drive fills at 128 KiB, between writes, link", Fault::WriteRefused, true},
      {"one write cut short at 100 KiB, as by a signal, link", Fault::WriteCutShortOnce, true},
      {"a read fails past 64 KiB, other file system", Fault::ReadFails, false},
      {"the drive fills at 100 KiB, within a write, other file system", Fault::WriteCutShort, false},
      {"the drive fills at 128 KiB, between writes, other file system", Fault::WriteRefused, false},
      {"one write cut short at 100 KiB, as by a signal, other file system", Fault::WriteCutShortOnce, false},
  };
  // 212 KB: the copy takes four reads and writes of 64 KiB, and every fault falls within it.
  const Dataset data = makeDataset(1, 3200);
  const RawFile& raw = data.files[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(c.link ? Dataset{} : data);
    const std::unique_ptr<SmallDisk> otherDisk = folderOnItsOwnDisk(site.archive(), !c.link);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string entry = site.downloads() + "/" + raw.name;
    const std::string source = c.link ? site.base() + "/stick/" + raw.name : entry;
    if (c.link) {
      writeFile(source, raw.bytes);
      fs::create_symlink(source, entry);
    }
    // The run's process id is the test's choice, so that the hidden copy's name is known.
    const std::string hidden = "/." + raw.name + ".part4242";
    // The library sees the real path of the file a descriptor is open on: for a link, the file it leads to.
    std::vector<std::string> settings = {"SYNCTRACE_PID=4242"};
    if (c.fault == Fault::ReadFails) {
      settings.insert(settings.end(), {"SYNCTRACE_FAIL_COPY_READ=" + fs::canonical(source).string(),
                                       "SYNCTRACE_FAIL_COPY_READ_AT=65536"});
    } else {
      settings.insert(settings.end(), {"SYNCTRACE_FULL=" + fs::canonical(site.archive()).string() + hidden,
                                       c.fault == Fault::WriteRefused ? "SYNCTRACE_FULL_AT=131072"
                                                                      : "SYNCTRACE_FULL_AT=102400"});
      if (c.fault == Fault::WriteCutShortOnce) settings.push_back("SYNCTRACE_FULL_ONCE=1");
    }
    const std::string trace = site.base() + "/sync.trace";
    RunOptions options;
    options.environment = tracedWith(trace, settings);
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    const std::string traced = readFile(trace);
    const std::size_t shortAt = traced.find("writeshort\t"), fullAt = traced.find("writefull\t");
    switch (c.fault) {
      case Fault::ReadFails:
        ASSERT_TRUE(holds(traced, "copyreadfail\t")) << "no read of the copy failed";
        break;
      case Fault::WriteCutShort:
        ASSERT_NE(shortAt, std::string::npos) << "no write was cut short";
        EXPECT_TRUE(fullAt != std::string::npos && shortAt < fullAt)
            << "the rest of the short write was dropped";
        break;
      case Fault::WriteRefused:
        ASSERT_TRUE(shortAt == std::string::npos && fullAt != std::string::npos)
            << "no write was refused, or one was cut short";
        break;
      case Fault::WriteCutShortOnce:
        ASSERT_TRUE(shortAt != std::string::npos && fullAt == std::string::npos)
            << "no write was cut short, or one was refused";
        break;
    }
    // The one short write is no failure: its rest is written, and the copy is whole.
    if (c.fault == Fault::WriteCutShortOnce) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(problems(snapshot(site), data, true), "");
      continue;
    }

    EXPECT_EQ(run.status, 3) << run.err;
    const std::string said = c.fault == Fault::ReadFails ? "Input/output error" : "No space left on device";
    const std::string fatal = "(FATAL) : " + said + " cant move datafile to archive folder:MoveFileTo copy " +
                              entry + " -> " + site.archive() + hidden;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), fatal), run.log.end()) << run.err;
    // The raw file whole in downloads, nothing in the archive: no part of it, under no name.
    EXPECT_EQ(problems(snapshot(site), data, false), "");
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(entry) && fs::read_symlink(entry) == source)
          << "the link is gone or changed";
    }

    const RunResult next = site.run({"-d", "alpha", "-f"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(problems(snapshot(site), data, true), "");
    EXPECT_FALSE(fs::is_symlink(site.archive() + "/" + raw.name)) << "the archive holds a link";
    if (c.link) {
      EXPECT_EQ(readFile(source), raw.bytes) << "the file the link leads to was changed";
    }
  }
}

}  // namespace
}  // namespace reliability
