/*
 * Tests FolderUtils. checkfolder must name the first test a folder fails, for a null item, a
 * missing path, a file, or user permissions. makedirs must create only the missing elements of a
 * path, always walking from "/", and stop with a CreateFolderException at the first element it
 * cannot create. The helpers turn each outcome into comparable values: Tree gives the folder
 * contents, CheckMessage the message, and MakedirsFailure the message and error number. Further
 * cases cover the case-insensitive, Unicode-aware startsWith and endsWith, and askme, which
 * answers 0 without printing anything.
 */
#include "settings/FolderUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FolderItem.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using platform::FolderItem;

// Every folder and file below root, as paths relative to it.
std::vector<std::string> Tree(const std::string& root) {
  // Paths are made relative so the expectations do not depend on where the temporary folder lives.
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(fs::relative(e.path(), root));
  // Sorted because directory iteration order is unspecified.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The message of the FolderUtilsException that checkfolder raises, or "" when it passes.
std::string CheckMessage(const platform::FolderItemPtr& folder, bool writeAccess) {
  try {
    // "returned false" tells a false return apart from a pass; no case expects it.
    return FolderUtils::checkfolder(folder, writeAccess) ? "" : "returned false";
  } catch (const FolderUtils::FolderUtilsException& e) {
    return e.Message;
  }
}

class FolderUtilsTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// The checks run in a fixed order: null before existence, existence before kind. A null item gives
// the same message whether or not write access is asked.
TEST_F(FolderUtilsTest, CheckfolderNamesTheFirstFailingTest) {
  dir.write("file", "x");
  fs::create_directory(dir.file("folder"));
  struct Case {
    platform::FolderItemPtr item;
    bool writeAccess;
    std::string message;
  };
  const std::vector<Case> cases = {
      {nullptr, false, "chkfolder(): - target folder object is nil."},
      {nullptr, true, "chkfolder(): - target folder object is nil."},
      {FolderItem::Make(dir.file("missing")), true, "chkfolder(): - target folder does not exist."},
      {FolderItem::Make(dir.file("file")), false, "chkfolder(): - target folder is not a directory."},
      {FolderItem::Make(dir.file("folder")), false, ""},
      {FolderItem::Make(dir.file("folder")), true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckMessage(c.item, c.writeAccess), c.message) << (c.item ? c.item->NativePath() : "nil");
  }

  // A missing folder raises even when no write access is needed, with ErrorNumber 0 and the dotted
  // class name.
  try {
    FolderUtils::checkfolder(FolderItem::Make(dir.file("missing")), false);
    FAIL() << "no exception";
  } catch (const FolderUtils::FolderUtilsException& e) {
    EXPECT_EQ(e.ErrorNumber, 0);
    EXPECT_STREQ(e.ClassName(), "FolderUtils.FolderUtilsException");
  }
}

TEST_F(FolderUtilsTest, CheckfolderTestsPermissionsOfTheUser) {
  fs::create_directory(dir.file("readonly"));
  fs::create_directory(dir.file("unreadable"));
  // The root gets 0755 so that another user can reach the folders. readonly gets 0555, readable
  // but not writable; unreadable gets 0333, writable and searchable but not listable.
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("readonly").c_str(), 0555);
  chmod(dir.file("unreadable").c_str(), 0333);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    const auto readonly = FolderItem::Make(dir.file("readonly"));
    const auto unreadable = FolderItem::Make(dir.file("unreadable"));
    checks.ExpectEq(CheckMessage(readonly, false), "", "read-only folder, no write access needed");
    checks.ExpectEq(CheckMessage(readonly, true),
                    "chkfolder(): - target folder is not writeable (permissions?).",
                    "read-only folder, write access needed");
    checks.ExpectEq(CheckMessage(unreadable, false),
                    "chkfolder(): - target folder is not readable (permissions?)", "unreadable folder");
    return checks.Result();
  });
  // Restores permissions so that TempDir can remove the folder after the test.
  chmod(dir.file("unreadable").c_str(), 0755);  // so that the folder can be removed by any user
}

TEST_F(FolderUtilsTest, MakedirsCreatesOnlyWhatIsMissing) {
  fs::create_directories(dir.file("a"));
  // The doubled and trailing slashes add no elements: only "b" is created, under the existing "a".
  FolderUtils::makedirs(dir.path() + "/a//b/");
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a", "a/b"}));

  // A path that exists completely raises nothing and changes nothing.
  FolderUtils::makedirs(dir.path() + "/a/b");  // exists completely
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a", "a/b"}));
}

TEST_F(FolderUtilsTest, MakedirsAlwaysWalksFromTheRoot) {
  // "//" plus the stripped path names the same folder as dir.path().
  const std::string belowRoot = dir.path().substr(1);  // the temporary folder without its leading "/"
  FolderUtils::makedirs("//" + belowRoot + "/twice");
  FolderUtils::makedirs("x/" + belowRoot + "/relative/y");  // "x" is ignored: the walk starts at "/"
  // No "x" folder appears under dir, and "relative/y" lands under it.
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"relative", "relative/y", "twice"}));
}

struct CreateFailure {
  std::string message;
  int errorNumber;
};

// Answers {"no exception", 0} when makedirs succeeds. Exceptions of any other class escape to the
// test.
CreateFailure MakedirsFailure(const std::string& path) {
  try {
    FolderUtils::makedirs(path);
  } catch (const FolderUtils::CreateFolderException& e) {
    return {e.Message, e.ErrorNumber};
  }
  return {"no exception", 0};
}

TEST_F(FolderUtilsTest, MakedirsStopsAtAnElementItCannotCreate) {
  dir.write("file", "x");
  // The walk creates "made", then refuses the ".." element by name with ErrorNumber 0. It stops
  // there and removes nothing it created.
  const CreateFailure inFile = MakedirsFailure(dir.path() + "/made/../file/sub/deeper");
  EXPECT_EQ(inFile.message, "Child subfolder: .. cant be created on path.");
  EXPECT_EQ(inFile.errorNumber, 0);
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"file", "made"}));  // "made" stays

  // Creating "sub" below a regular file fails with the system's ENOTDIR. Note the message's
  // trailing blank.
  const CreateFailure belowFile = MakedirsFailure(dir.path() + "/file/sub/deeper");
  EXPECT_EQ(belowFile.message, "Failed to create subdir: sub ");
  EXPECT_EQ(belowFile.errorNumber, ENOTDIR);

  // Catching the base class shows that CreateFolderException derives from FolderUtilsException and
  // reports the dotted name.
  try {
    FolderUtils::makedirs(dir.path() + "/file/sub");
  } catch (const FolderUtils::FolderUtilsException& e) {
    EXPECT_STREQ(e.ClassName(), "FolderUtils.CreateFolderException");
  }
}

TEST_F(FolderUtilsTest, MakedirsReportsARefusedCreation) {
  fs::create_directory(dir.file("locked"));
  chmod(dir.path().c_str(), 0755);
  // locked gets 0555, so another user cannot create "new" in it. The failure gets error number
  // -5000 in place of errno, and a permissions hint in the message.
  chmod(dir.file("locked").c_str(), 0555);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    const CreateFailure refused = MakedirsFailure(dir.path() + "/locked/new/deeper");
    checks.ExpectEq(refused.message, "Failed to create subdir: new (Possible File permissions error)",
                    "message");
    checks.Expect(refused.errorNumber == -5000, "error number " + std::to_string(refused.errorNumber));
    return checks.Result();
  });
  // Checked by the test process after the run: the refused creation left nothing behind.
  EXPECT_FALSE(fs::exists(dir.file("locked/new")));
}

// An empty affix matches any text, even empty text. An affix longer than the text never matches. A
// trailing blank in the text stops endsWith from matching.
TEST(FolderUtilsText, StartsWithAndEndsWithIgnoreCase) {
  struct Case {
    const char* text;
    const char* affix;
    bool starts, ends;
  };
  const std::vector<Case> cases = {
      {"file.dat", ".DAT", false, true},
      {"RAW.0001", "raw.", true, false},
      {"raw", "raw.", false, false},
      {"anything", "", true, true},
      {"", "", true, true},
      {"", "x", false, false},
      {"raw.dat", "RAW.DAT", true, true},
      {"data.DAT ", ".dat", false, false},
      // Case follows Unicode, and the affix's length counts characters: "É" and "é" are one each.
      {"\u00C9a", "\u00E9a", true, true},
      {"x\u00C9T\u00C9", "\u00E9t\u00E9", false, true},
      {"\u00C9t\u00E9.dat", "\u00E9T", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderUtils::startsWith(c.text, c.affix), c.starts) << c.text << " / " << c.affix;
    EXPECT_EQ(FolderUtils::endsWith(c.text, c.affix), c.ends) << c.text << " / " << c.affix;
  }
}

// askme gives 0 for any prompt, including an empty one, and writes to neither standard stream.
TEST(FolderUtilsText, AskmeAnswersZeroSilently) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FolderUtils::askme("Create the project root?"), 0);
  EXPECT_EQ(FolderUtils::askme(""), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
