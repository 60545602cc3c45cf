#include "platform/FolderLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/TempFolder.h"

namespace platform {
namespace {

using platform_test::TempFolder;

// flock conflicts between two open files also within one process, so the second lock stands for a second run.
TEST(FolderLockTest, OneHolderAtATimeUntilItGoes) {
  TempFolder tmp;
  const FolderItem folder(tmp.Path());
  auto first = std::make_unique<FolderLock>(folder);
  ASSERT_EQ(first->Result(), FolderLock::State::Held);
  {
    const FolderLock second(folder);
    EXPECT_EQ(second.Result(), FolderLock::State::HeldByOther);
  }
  EXPECT_EQ(FolderLock(folder).Result(), FolderLock::State::HeldByOther) << "a refused lock takes nothing";
  first.reset();
  EXPECT_EQ(FolderLock(folder).Result(), FolderLock::State::Held) << "released with its holder";
}

TEST(FolderLockTest, AFolderThatCannotBeOpenedFailsWithItsError) {
  TempFolder tmp;
  const FolderLock missing(FolderItem(tmp / "missing"));
  EXPECT_EQ(missing.Result(), FolderLock::State::Failed) << "not a file system that cannot lock";
  EXPECT_EQ(missing.ErrorNumber(), ENOENT);
}

}  // namespace
}  // namespace platform
