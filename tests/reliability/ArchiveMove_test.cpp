// The move into the archive never replaces or removes what the archive holds: not a file whose look fails,
// not one that appears between the look and the move, not the raw file itself where downloads is the
// archive under another name. Across file systems, an entry planted at the hidden copy's name is never
// written through. Faults and planted files come through the SyncTrace library; a second file system for
// the archive needs root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Audit.h"
#include "Dataset.h"
#include "Faults.h"
#include "Site.h"
#include "SmallDisk.h"

namespace reliability {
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
    fs::create_directories(site.archive());
    std::unique_ptr<SmallDisk> otherDisk;
    if (c.otherFileSystem) {
      otherDisk = std::make_unique<SmallDisk>(site.archive(), 16ull << 20);
      if (!otherDisk->mounted()) {
        GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
      }
    }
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

// A file with the raw file's bytes that appears in the archive during the move is what a stopped move
// across file systems leaves: the move finds the name taken and finishes, removing the downloads copy.
TEST(ArchiveMove, AFileWithTheSameBytesThatAppearsDuringTheMoveFinishesIt) {
  const Dataset data = makeDataset(3, 5);
  const std::string name = data.files[1].name;
  for (const bool otherFileSystem : {false, true}) {
    SCOPED_TRACE(otherFileSystem ? "archive on another file system" : "one file system");
    Site site;
    site.setUp(data);
    fs::create_directories(site.archive());
    std::unique_ptr<SmallDisk> otherDisk;
    if (otherFileSystem) {
      otherDisk = std::make_unique<SmallDisk>(site.archive(), 16ull << 20);
      if (!otherDisk->mounted())
        GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    }
    const std::string archived = site.archive() + "/" + name, trace = site.base() + "/sync.trace";
    const std::string copy = site.base() + "/copy";
    writeFile(copy, data.files[1].bytes);
    RunOptions options;
    options.environment = tracedWith(trace, {"SYNCTRACE_PLANT=" + archived, "SYNCTRACE_PLANT_COPY=" + copy});
    const RunResult run = site.run({"-d", "alpha", "-f"}, options);
    ASSERT_TRUE(holds(readFile(trace), "plant\t" + archived)) << "the file never appeared during the move";

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                        "(INFO) : Archive already holds file:" + name +
                            " with the same bytes, removed from the downloads folder"),
              run.log.end())
        << run.err;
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
    fs::create_directories(site.archive());
    SmallDisk otherDisk(site.archive(), 16ull << 20);
    if (!otherDisk.mounted()) GTEST_SKIP() << "no second file system for the archive: " << otherDisk.error();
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

}  // namespace
}  // namespace reliability
