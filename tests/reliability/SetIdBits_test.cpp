// The files a run makes belong to the run's user: the archive's copy of a raw file (read through a link, or
// from another file system) and the new file that replaces the RCD or preferences file. They take the rights
// of the file they come from but never its set-id bits: a run by root would otherwise make a set-user-ID
// program of root's out of another account's file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Dataset.h"
#include "Site.h"
#include "SmallDisk.h"

namespace reliability {
namespace {

TEST(SetIdBits, NoFileThatARunByRootMakesCarriesThem) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another account needs root to be made";
  enum class Made { CopyThroughALink, CopyFromAnotherFileSystem, NewRcdFile, NewPreferencesFile };
  struct Case {
    const char* name;
    Made made;
    mode_t mode;  // of the file the run reads or replaces, another account's
  };
  // The row that needs a second file system last: where none can be mounted, it skips only itself.
  const std::vector<Case> cases = {
      {"a link in downloads to a set-user-ID program", Made::CopyThroughALink, 04755},
      {"the RCD file", Made::NewRcdFile, 04755},
      {"the preferences file", Made::NewPreferencesFile, 04755},
      {"a set-id raw file, the archive on a file system of its own", Made::CopyFromAnotherFileSystem, 06755},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const Dataset data = makeDataset(1, 5);
  const RawFile& raw = data.files[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.setUp(data);
    const bool copy = c.made == Made::CopyThroughALink || c.made == Made::CopyFromAnotherFileSystem;
    const std::unique_ptr<SmallDisk> otherDisk =
        folderOnItsOwnDisk(site.archive(), c.made == Made::CopyFromAnotherFileSystem);
    if (otherDisk && !otherDisk->mounted())
      GTEST_SKIP() << "no second file system for the archive: " << otherDisk->error();
    const std::string archived = site.archive() + "/" + raw.name;
    std::string source = site.downloads() + "/" + raw.name, made = archived;
    switch (c.made) {
      case Made::CopyThroughALink:
        source = site.base() + "/program";
        writeFile(source, raw.bytes);
        fs::remove(site.downloads() + "/" + raw.name);
        fs::create_symlink(source, site.downloads() + "/" + raw.name);
        break;
      case Made::CopyFromAnotherFileSystem:
        break;
      case Made::NewRcdFile:
        source = made = site.rcdFile();
        writeFile(source, "");
        break;
      case Made::NewPreferencesFile:
        source = made = site.prefsFile();
        break;
    }
    // The owner first: a change of owner clears the set-id bits.
    ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, c.mode) << "the set-id bits were not set";

    const RunResult run = site.run({"-d", "alpha", "-f"});
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat after {};
    ASSERT_EQ(::lstat(made.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not made by the run";
    EXPECT_EQ(after.st_uid, 0u) << "the file the run made belongs to the run's user";
    // A copy is made with its rights, which the mask may narrow; a new file is given them afterwards.
    EXPECT_EQ(after.st_mode & 07777, copy ? 0755 & ~mask : 0755) << std::oct << (after.st_mode & 07777);
    EXPECT_EQ(readFile(archived), raw.bytes);
  }
}

}  // namespace
}  // namespace reliability
