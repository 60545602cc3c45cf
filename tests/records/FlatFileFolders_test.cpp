#include "records/FlatFileFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"
#include "support/IOFailure.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kJuly14 = 1500000000;  // day file 2017195

// The run's flush after a raw file: a day file or folder that another program moved or deleted since it was
// written holds nothing of the run's any more at its path, and is passed over; any other failure still
// raises, and the item stays noted.
TEST(FlatFileFolders, SyncWrittenPassesOverWhatNoLongerStandsAtItsPath) {
  struct Case {
    const char* name;
    std::function<void(const std::string& data)> change;
    int raises;  // errno, 0 for none
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const std::string&) {}, 0},
      {"day file moved away",
       [](const std::string& data) { fs::rename(data + "/abc/2017195", data + "/elsewhere"); }, 0},
      {"day file deleted", [](const std::string& data) { fs::remove(data + "/abc/2017195"); }, 0},
      {"instrument folder deleted", [](const std::string& data) { fs::remove_all(data + "/abc"); }, 0},
      {"instrument folder now a file",
       [](const std::string& data) {
         fs::remove_all(data + "/abc");
         std::ofstream(data + "/abc") << "a file";
       },
       0},
      {"day file a link to itself",
       [](const std::string& data) {
         fs::remove(data + "/abc/2017195");
         fs::create_symlink("2017195", data + "/abc/2017195");
       },
       ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string data = tmp.file("data");
    fs::create_directories(data + "/abc");
    const platform::FolderItemPtr dataFolder = platform::FolderItem::Make(data);
    records::FlatFileFolders folders;
    records::FlatFileFolders::Instrument& entry = folders.For(dataFolder, "abc");
    const platform::FolderItemPtr& file = records::FlatFileFolders::DayFile(entry, kJuly14);
    tmp.write("data/abc/2017195", "line\n");
    folders.Made(entry.folder);
    folders.Made(file);
    folders.Written(entry);

    c.change(data);
    if (c.raises == 0) {
      EXPECT_NO_THROW(folders.SyncWritten());
      continue;
    }
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(testsupport::IOFailureOf([&] { folders.SyncWritten(); }).ErrorNumber, c.raises);
    }
  }
}

}  // namespace
