#include "platform/FolderItem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"
#include "platform/TempFolder.h"
#include "support/EnvVar.h"
#include "support/IOFailure.h"

namespace {

// Called after each read(2) of this program with the descriptor read, when a test sets it.
std::atomic<std::function<void(int)>*> gAfterRead{nullptr};

// Called after each readdir(3) of this program with the entry it gave, when a test sets it; an errno
// returned fails that call instead, as a bad block of the folder would.
std::atomic<std::function<int(const dirent*)>*> gAfterReaddir{nullptr};

// While set, renameat2(2) with flags fails with EINVAL, as on a file system that cannot refuse a
// replacement within the rename.
std::atomic<bool> gRenameRefusesFlags{false};

}  // namespace

// This program's read(2) stands in for the C library's, which it calls, so that a test can act at an exact
// moment inside a comparison that reads two files; without a hook set it only passes the call on.
extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  const ssize_t got = next(fd, buffer, size);
  if (std::function<void(int)>* hook = gAfterRead.load()) {
    const int saved = errno;
    (*hook)(fd);
    errno = saved;
  }
  return got;
}

// Likewise readdir(3) and renameat2(2), so that a test can have a listing or a rename fail as on a failing
// disk or another file system.
extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  dirent* entry = next(dir);
  if (std::function<int(const dirent*)>* hook = gAfterReaddir.load()) {
    if (const int err = (*hook)(entry)) {
      errno = err;
      return nullptr;
    }
  }
  return entry;
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
  using Rename = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
  if (flags != 0 && gRenameRefusesFlags.load()) {
    errno = EINVAL;
    return -1;
  }
  return next(fromFolder, from, toFolder, to, flags);
}

namespace platform {
namespace {

using platform_test::ReadFile;
using platform_test::TempFolder;
using platform_test::WriteFile;
using testsupport::IOFailureOf;

// The file and its entry as they stand now, as a run that has just opened it to read stamps them.
ReadStamp ReadNow(const FolderItem& file) {
  ReadStamp read;
  EXPECT_TRUE(file.Stamp(read.file));
  EXPECT_TRUE(file.EntryStamp(read.entry));
  return read;
}

TEST(FolderItemTest, PathsAreNormalised) {
  struct Case {
    std::string path;
    int kind;
    std::string native;
  };
  const std::vector<Case> cases = {
      {"/", FolderItem::PathNative, "/"},
      {"//", FolderItem::PathNative, "/"},
      {"/a/b/", FolderItem::PathNative, "/a/b"},
      {"/a//b///c", FolderItem::PathPOSIX, "/a/b/c"},
      {"file:///a/b%20c/%C3%A9", FolderItem::PathURL, "/a/b c/\xC3\xA9"},
      {"file://localhost/x/", FolderItem::PathURL, "/x"},
      {"file:///", FolderItem::PathURL, "/"},
      {"file:///a%2Fb", FolderItem::PathURL, "/a/b"},
  };
  for (const auto& c : cases) {
    FolderItem item(c.path, c.kind);
    EXPECT_EQ(item.NativePath(), c.native) << c.path;
    EXPECT_EQ(item.POSIXPath(), c.native) << c.path;
  }
}

TEST(FolderItemTest, RefusedPaths) {
  struct Case {
    std::string path;
    int kind;
  };
  const std::vector<Case> cases = {
      {"", FolderItem::PathNative},
      {"relative/path", FolderItem::PathNative},
      {"./x", FolderItem::PathPOSIX},
      {std::string("/a\0b", 4), FolderItem::PathNative},
      {"/a", 7},
      {"", FolderItem::PathURL},
      {"/a/b", FolderItem::PathURL},
      {"http://host/a", FolderItem::PathURL},
      {"file://host/a", FolderItem::PathURL},
      {"file://", FolderItem::PathURL},
      {"file:///a%2", FolderItem::PathURL},
      {"file:///a%zz", FolderItem::PathURL},
      {"file:///a%00b", FolderItem::PathURL},
  };
  for (const auto& c : cases) {
    try {
      FolderItem item(c.path, c.kind);
      ADD_FAILURE() << "accepted '" << c.path << "' kind " << c.kind;
    } catch (const UnsupportedFormatException& e) {
      EXPECT_EQ(e.ErrorNumber, EINVAL);
      EXPECT_STREQ(e.ClassName(), "UnsupportedFormatException");
    }
  }
}

TEST(FolderItemTest, URLPathRoundTrips) {
  const FolderItem item("/data/my file%/caf\xC3\xA9#1");
  EXPECT_EQ(item.URLPath(), "file:///data/my%20file%25/caf%C3%A9%231");
  EXPECT_EQ(FolderItem(item.URLPath(), FolderItem::PathURL).NativePath(), item.NativePath());
  EXPECT_EQ(FolderItem("/").URLPath(), "file:///");
}

TEST(FolderItemTest, ChildRefusesNamesThatLeaveTheFolder) {
  const FolderItem folder("/some/folder");
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/b", "/", "../x", std::string("a\0b", 3)}) {
    EXPECT_EQ(folder.Child(name), nullptr) << "'" << name << "'";
  }
  for (const std::string name : {"x", "...", ".hidden", "a b", "..x"}) {
    const FolderItemPtr child = folder.Child(name);
    ASSERT_NE(child, nullptr) << name;
    EXPECT_EQ(child->NativePath(), "/some/folder/" + name);
    EXPECT_EQ(child->Name(), name);
    EXPECT_EQ(child->DisplayName(), name);
    EXPECT_FALSE(child->Exists());
  }
  EXPECT_EQ(FolderItem("/").Child("etc")->NativePath(), "/etc");
}

TEST(FolderItemTest, HasParentComponentFindsEveryWayUp) {
  struct Case {
    std::string path;
    int kind;
    bool up;
  };
  const int posix = FolderItem::PathPOSIX, url = FolderItem::PathURL;
  const std::vector<Case> cases = {
      {"..", posix, true},          {"../../outside/victim.txt", posix, true},
      {"sub/../../x", posix, true}, {"sub/..", posix, true},
      {"./..//x", posix, true},     {"/..", posix, true},
      {"a..b", posix, false},       {"...", posix, false},
      {"..x/y..", posix, false},    {"rcd/alpha.rcd", posix, false},
      {"", posix, false},           {"%2E%2E/x", posix, false},
      {"%2E%2E/x", url, true},      {"%2e./x", url, true},
      {"..%2Fx", url, true},        {"a%2E%2Eb", url, false},
      {"%2E%2G/x", url, false},  // a bad escape: components as written
      {"../x%", url, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FolderItem::HasParentComponent(c.path, c.kind), c.up) << c.path << " kind " << c.kind;
}

TEST(FolderItemTest, Parent) {
  EXPECT_EQ(FolderItem("/").Parent(), nullptr);
  EXPECT_EQ(FolderItem("/a").Parent()->NativePath(), "/");
  EXPECT_EQ(FolderItem("/a/b/").Parent()->NativePath(), "/a");
  EXPECT_EQ(SpecialFolder::Mount()->Parent()->NativePath(), "/");
  EXPECT_EQ(SpecialFolder::Root()->NativePath(), "/");
}

// Every way to one place, existing or not yet, gives the same resolved path.
TEST(FolderItemTest, ResolvedPathMeetsEveryWayToOnePlace) {
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0700), 0);
  WriteFile(tmp / "real/file", "");
  ASSERT_EQ(::symlink("real", (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink("real/file", (tmp / "filelink").c_str()), 0);
  char* base = ::realpath(tmp.Path().c_str(), nullptr);
  ASSERT_NE(base, nullptr);
  const std::string real = std::string(base) + "/real";
  std::free(base);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"real/file", real + "/file"},
      {"./real/./file", real + "/file"},
      {"link/file", real + "/file"},
      {"filelink", real + "/file"},
      {"link/new", real + "/new"},
      {"link/new/./deeper", real + "/new/deeper"},
      {"link/new/../other", real + "/other"},
      {"real/file/below", real + "/file/below"},
      {"link", real},
  };
  for (const auto& [name, resolved] : cases)
    EXPECT_EQ(FolderItem(tmp / name).ResolvedPath(), resolved) << name;
}

// Links that loop hide where the path leads: no path is made up for it from the parts that do resolve.
TEST(FolderItemTest, ResolvedPathRaisesWhereLinksLoop) {
  TempFolder tmp;
  ASSERT_EQ(::symlink("loop", (tmp / "loop").c_str()), 0);
  for (const std::string name : {"loop", "loop/below"}) {
    SCOPED_TRACE(name);
    const IOException e = IOFailureOf([&] { FolderItem(tmp / name).ResolvedPath(); });
    EXPECT_EQ(e.ErrorNumber, ELOOP);
    EXPECT_NE(e.Reason.find(tmp / name), std::string::npos) << e.Reason;
  }
}

TEST(FolderItemTest, EntriesSortedByBytesAndNumberedFromOne) {
  TempFolder tmp;
  for (const char* name : {"b", "B", "a", "_x", "a0", ".dot", "\xC3\xA9"}) WriteFile(tmp / name, "");
  ::mkdir((tmp / "dir").c_str(), 0777);
  const FolderItem folder(tmp.Path());
  ASSERT_EQ(folder.Count(), 8);
  const std::vector<std::string> expected = {".dot", "B", "_x", "a", "a0", "b", "dir", "\xC3\xA9"};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(folder.Item(n)->Name(), expected[n - 1]) << n;
  EXPECT_EQ(folder.Item(0), nullptr);
  EXPECT_EQ(folder.Item(9), nullptr);
  EXPECT_TRUE(folder.Item(7)->Directory());
}

TEST(FolderItemTest, RemovingEntryNKeepsTheNumbersBelowIt) {
  // The download loop walks from Count down to 1 and moves each matching entry away.
  TempFolder tmp;
  ::mkdir((tmp / "downloads").c_str(), 0777);
  ::mkdir((tmp / "archive").c_str(), 0777);
  const std::vector<std::string> names = {"a.raw", "b.raw", "c.raw", "d.raw", "e.raw"};
  for (const auto& name : names) WriteFile(tmp / ("downloads/" + name), name);
  const FolderItem folder(tmp / "downloads"), archive(tmp / "archive");
  const int count = folder.Count();
  ASSERT_EQ(count, 5);
  for (int n = count; n >= 1; --n) {
    folder.Item(n)->MoveFileTo(archive, ReadNow(*folder.Item(n)));
    for (int below = 1; below < n; ++below) {
      EXPECT_EQ(folder.Item(below)->Name(), names[below - 1]) << "after moving entry " << n;
      EXPECT_TRUE(folder.Item(below)->Exists()) << below;
    }
  }
  EXPECT_EQ(folder.Count(), 0);
  EXPECT_EQ(archive.Count(), 5);
  EXPECT_EQ(ReadFile(tmp / "archive/c.raw"), "c.raw");
}

TEST(FolderItemTest, ItemListsOnceWhenCountWasNotCalled) {
  TempFolder tmp;
  WriteFile(tmp / "one", "");
  const FolderItem folder(tmp.Path());
  EXPECT_EQ(folder.Item(1)->Name(), "one");
  WriteFile(tmp / "0first", "");
  EXPECT_EQ(folder.Item(1)->Name(), "one");  // the listing made by the first Item
  EXPECT_EQ(folder.Count(), 2);
  EXPECT_EQ(folder.Item(1)->Name(), "0first");
}

TEST(FolderItemTest, CountOfMissingFolderIsZero) {
  TempFolder tmp;
  EXPECT_EQ(FolderItem(tmp / "missing").Count(), 0);
  EXPECT_EQ(FolderItem(tmp / "missing").Item(1), nullptr);
}

// A folder that cannot be opened lists nothing and says why; a whole listing says 0, also when the same
// item failed before and when errno held a failure of something else.
TEST(FolderItemTest, ListingErrorSaysWhyAFolderCannotBeListed) {
  TempFolder tmp;
  WriteFile(tmp / "file", "");
  struct Case {
    std::string name;
    int error;
  };
  for (const Case& c : {Case{"missing", ENOENT}, Case{"file", ENOTDIR}}) {
    SCOPED_TRACE(c.name);
    const FolderItem folder(tmp / c.name);
    EXPECT_EQ(folder.Count(), 0);
    EXPECT_EQ(folder.ListingError(), c.error);
  }
  const FolderItem later(tmp / "later");
  ASSERT_EQ(later.Count(), 0);
  ASSERT_EQ(later.ListingError(), ENOENT);
  ASSERT_EQ(::mkdir((tmp / "later").c_str(), 0700), 0);
  WriteFile(tmp / "later/one", "");
  errno = EIO;
  EXPECT_EQ(later.Count(), 1);
  EXPECT_EQ(later.ListingError(), 0);
}

// A folder whose reading fails part-way keeps the entries read before the failure, in order, and says why.
TEST(FolderItemTest, ListingThatFailsPartWayKeepsWhatWasRead) {
  TempFolder tmp;
  for (const char* name : {"a", "b", "c", "d"}) WriteFile(tmp / name, "");
  std::vector<std::string> read;
  std::function<int(const dirent*)> failAfterTwo = [&](const dirent* entry) {
    if (!entry) return 0;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") return 0;
    if (read.size() == 2) return EIO;
    read.push_back(name);
    return 0;
  };
  const FolderItem folder(tmp.Path());
  gAfterReaddir = &failAfterTwo;
  const int count = folder.Count();
  gAfterReaddir = nullptr;
  ASSERT_EQ(count, 2);
  EXPECT_EQ(folder.ListingError(), EIO);
  std::sort(read.begin(), read.end());
  EXPECT_EQ(folder.Item(1)->Name(), read[0]);
  EXPECT_EQ(folder.Item(2)->Name(), read[1]);
}

TEST(FolderItemTest, TestsOnFilesAndFolders) {
  TempFolder tmp;
  WriteFile(tmp / "file", "12345");
  ::symlink((tmp.Path()).c_str(), (tmp / "link").c_str());
  const FolderItem file(tmp / "file"), folder(tmp.Path()), missing(tmp / "missing"), link(tmp / "link");
  EXPECT_TRUE(file.Exists());
  EXPECT_FALSE(file.Directory());
  EXPECT_EQ(file.Length(), 5u);
  EXPECT_TRUE(folder.Directory());
  EXPECT_TRUE(link.Directory());
  EXPECT_FALSE(missing.Exists());
  EXPECT_FALSE(missing.Directory());
  EXPECT_FALSE(missing.IsReadable());
  EXPECT_FALSE(missing.IsWriteable());
  EXPECT_EQ(missing.Length(), 0u);
  EXPECT_TRUE(file.IsReadable());
  EXPECT_TRUE(file.IsWriteable());
}

// Only a regular file (also behind a link) may be opened as a raw file; an entry stands even as a dangling
// link. The entry's own look sees a link as a link, whatever it leads to.
TEST(FolderItemTest, KindsOfEntries) {
  TempFolder tmp;
  WriteFile(tmp / "file", "12345");
  ASSERT_EQ(::symlink((tmp / "file").c_str(), (tmp / "linkToFile").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "missing").c_str(), (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((tmp / "loop").c_str(), (tmp / "loop").c_str()), 0);
  using Look = FolderItem::Look;
  struct Case {
    std::string name;
    bool entryExists;
    bool regularFile;
    bool symbolicLink;
    Look::Kind look;
    int errorNumber;
    Look::Kind entryLook;
    int entryErrorNumber;
  };
  const Look::Kind regular = Look::RegularFile, other = Look::NotRegularFile;
  const std::vector<Case> cases = {
      {"file", true, true, false, regular, 0, regular, 0},
      {"linkToFile", true, true, true, regular, 0, other, 0},
      {"dangling", true, false, true, Look::Gone, ENOENT, other, 0},
      {"fifo", true, false, false, other, 0, other, 0},
      {"", true, false, false, other, 0, other, 0},
      {"missing", false, false, false, Look::Gone, ENOENT, Look::Gone, ENOENT},
      // Not gone: it is there, but what it is cannot be told.
      {"loop", true, false, true, Look::CannotBeExamined, ELOOP, other, 0},
      // Nothing can stand below a file, yet that is no absence either.
      {"file/below", false, false, false, Look::CannotBeExamined, ENOTDIR, Look::CannotBeExamined, ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FolderItem item(c.name.empty() ? tmp.Path() : tmp / c.name);
    EXPECT_EQ(item.EntryExists(), c.entryExists);
    EXPECT_EQ(item.IsRegularFile(), c.regularFile);
    EXPECT_EQ(item.IsSymbolicLink(), c.symbolicLink);
    const Look look = item.Examine();
    EXPECT_EQ(look.kind, c.look);
    EXPECT_EQ(look.errorNumber, c.errorNumber);
    const Look entry = item.ExamineEntry();
    EXPECT_EQ(entry.kind, c.entryLook);
    EXPECT_EQ(entry.errorNumber, c.entryErrorNumber);
  }
}

// Files longer than one chunk of the comparison, so that a difference in a later chunk must be found too.
TEST(FolderItemTest, SameBytesAsComparesEveryByte) {
  TempFolder tmp;
  std::string bytes(2 * 1048576 + 5000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
  WriteFile(tmp / "raw", bytes);
  std::string lastDiffers = bytes, chunkEdgeDiffers = bytes;
  lastDiffers.back() ^= 1;
  chunkEdgeDiffers[1048576] ^= 0x80;
  WriteFile(tmp / "copy", bytes);
  WriteFile(tmp / "lastDiffers", lastDiffers);
  WriteFile(tmp / "chunkEdgeDiffers", chunkEdgeDiffers);
  WriteFile(tmp / "longer", bytes + "x");
  WriteFile(tmp / "prefix", bytes.substr(0, 1048576));
  ASSERT_EQ(::symlink((tmp / "copy").c_str(), (tmp / "linkToCopy").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((tmp / "folder").c_str(), 0700), 0);
  struct Case {
    std::string other;
    bool same;
  };
  const std::vector<Case> cases = {
      {"copy", true},    {"linkToCopy", true}, {"lastDiffers", false}, {"chunkEdgeDiffers", false},
      {"longer", false}, {"prefix", false},    {"missing", false},     {"fifo", false},
      {"folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(FolderItem(tmp / "raw").SameBytesAs(FolderItem(tmp / c.other)), c.same);
  }
  EXPECT_FALSE(FolderItem(tmp / "fifo").SameBytesAs(FolderItem(tmp / "fifo")))
      << "a FIFO never blocks the comparison";
  EXPECT_EQ(ReadFile(tmp / "raw"), bytes);
}

// Bytes appended to either file while the comparison reads were never compared: records that a writer adds
// to a raw file in that moment would be removed unread with it.
TEST(FolderItemTest, SameBytesAsIsNotSameWhenAFileGrowsDuringTheComparison) {
  TempFolder tmp;
  const std::string bytes = "the same bytes in both files";
  for (const char* growing : {"raw", "copy"}) {
    SCOPED_TRACE(growing);
    WriteFile(tmp / "raw", bytes);
    WriteFile(tmp / "copy", bytes);
    const FolderItem raw(tmp / "raw"), copy(tmp / "copy");
    ASSERT_TRUE(raw.SameBytesAs(copy));

    struct stat target {};
    ASSERT_EQ(::stat((tmp / growing).c_str(), &target), 0);
    // Once the comparison has read the file, after it took the file's size, a record is appended to it.
    int grown = 0;
    std::function<void(int)> growOnce = [&](int fd) {
      struct stat info {};
      if (grown != 0 || ::fstat(fd, &info) != 0 || info.st_ino != target.st_ino ||
          info.st_dev != target.st_dev)
        return;
      const int writer = ::open((tmp / growing).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      grown = writer >= 0 && ::write(writer, "+record", 7) == 7 ? 1 : -1;
      if (writer >= 0) ::close(writer);
    };
    gAfterRead = &growOnce;
    const bool same = raw.SameBytesAs(copy);
    gAfterRead = nullptr;
    ASSERT_EQ(grown, 1) << "the file did not grow while it was compared";
    EXPECT_FALSE(same);
    EXPECT_EQ(ReadFile(tmp / growing), bytes + "+record");
  }
}

TEST(FolderItemTest, StampChangesWithSizeTimeOrIdentity) {
  TempFolder tmp;
  WriteFile(tmp / "file", "12345");
  const FolderItem file(tmp / "file");
  FileStamp first, again;
  ASSERT_TRUE(file.Stamp(first));
  EXPECT_EQ(first.size, 5u);
  ASSERT_TRUE(file.Stamp(again));
  EXPECT_EQ(first, again);

  // Ten seconds back: a file system with coarse time stamps still records the change.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(first.modifiedSeconds - 10), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "file").c_str(), times, 0), 0);
  ASSERT_TRUE(file.Stamp(again));
  EXPECT_NE(first, again) << "modification time";

  WriteFile(tmp / "other", "12345");
  ASSERT_EQ(::rename((tmp / "other").c_str(), (tmp / "file").c_str()), 0);
  FileStamp replaced;
  ASSERT_TRUE(file.Stamp(replaced));
  EXPECT_NE(replaced.inode, first.inode) << "another file under the same name";

  EXPECT_FALSE(FolderItem(tmp / "missing").Stamp(again));
}

TEST(FolderItemTest, CreateAsFolderCodes) {
  TempFolder tmp;
  FolderItem made(tmp / "made");
  made.CreateAsFolder();
  EXPECT_EQ(made.LastErrorCode(), 0);
  EXPECT_TRUE(made.Directory());
  made.CreateAsFolder();
  EXPECT_EQ(made.LastErrorCode(), EEXIST);
  FolderItem deep(tmp / "no/such");
  deep.CreateAsFolder();
  EXPECT_EQ(deep.LastErrorCode(), ENOENT);
  WriteFile(tmp / "file", "");
  FolderItem underFile(tmp / "file/sub");
  underFile.CreateAsFolder();
  EXPECT_EQ(underFile.LastErrorCode(), ENOTDIR);
  made.CreateAsFolder();
  FolderItem again(tmp / "again");
  again.CreateAsFolder();
  EXPECT_EQ(again.LastErrorCode(), 0);
}

// Runs body in a child process that has dropped to uid/gid 65534; returns its exit status, or -1 when the
// drop is impossible.
int RunAsNobody(const std::function<int()>& body) {
  if (::geteuid() != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
  return WEXITSTATUS(status);
}

TEST(FolderItemTest, RefusedAccessAsUnprivilegedUser) {
  TempFolder tmp;
  const std::string locked = tmp / "locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(tmp.Path().c_str(), 0755), 0);  // mkdtemp made it private
  const int status = RunAsNobody([&] {
    FolderItem inside(locked + "/sub");
    inside.CreateAsFolder();
    if (inside.LastErrorCode() != -5000) return 1;
    const FolderItem folder(locked);
    if (!folder.IsReadable() || folder.IsWriteable()) return 2;
    return 0;
  });
  if (status < 0) GTEST_SKIP() << "cannot run a child as uid/gid 65534 here (not root, or setuid refused)";
  EXPECT_EQ(status, 0) << "1: CreateAsFolder did not give -5000; 2: IsReadable/IsWriteable wrong";
}

TEST(FolderItemTest, MoveFileToKeepsTheNameAndBytes) {
  TempFolder tmp;
  ::mkdir((tmp / "archive").c_str(), 0777);
  WriteFile(tmp / "raw.dat", "bytes");
  FolderItem raw(tmp / "raw.dat");
  raw.MoveFileTo(FolderItem(tmp / "archive"), ReadNow(raw));
  EXPECT_FALSE(FolderItem(tmp / "raw.dat").Exists());
  EXPECT_EQ(ReadFile(tmp / "archive/raw.dat"), "bytes");
}

// A hard link in downloads is a file like any other: it is renamed, and the archive shares its inode. A
// symbolic link is moved as the bytes it leads to: a new file, while the file it leads to stays as it was.
TEST(FolderItemTest, MoveFileToRenamesAHardLinkAndCopiesWhatASymbolicLinkLeadsTo) {
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    TempFolder tmp;
    ::mkdir((tmp / "archive").c_str(), 0777);
    WriteFile(tmp / "elsewhere", "bytes");
    const std::string source = tmp / "raw.dat";
    ASSERT_EQ(symbolic ? ::symlink((tmp / "elsewhere").c_str(), source.c_str())
                       : ::link((tmp / "elsewhere").c_str(), source.c_str()),
              0);
    struct stat before {};
    ASSERT_EQ(::stat((tmp / "elsewhere").c_str(), &before), 0);

    EXPECT_EQ(FolderItem(source).MoveFileTo(FolderItem(tmp / "archive"), ReadNow(FolderItem(source))),
              FolderItem::MoveResult::Moved);
    struct stat moved {
    }, after{};
    ASSERT_EQ(::lstat((tmp / "archive/raw.dat").c_str(), &moved), 0);
    ASSERT_EQ(::stat((tmp / "elsewhere").c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(moved.st_mode));
    EXPECT_EQ(moved.st_ino == before.st_ino, !symbolic);
    EXPECT_EQ(ReadFile(tmp / "archive/raw.dat"), "bytes");
    EXPECT_FALSE(FolderItem(source).EntryExists());
    EXPECT_EQ(ReadFile(tmp / "elsewhere"), "bytes");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
  }
}

// What stands at path, as text: a file's bytes, a link's target, a folder's entries.
std::string EntryAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, size > 0 ? static_cast<std::size_t>(size) : 0);
  }
  if (S_ISDIR(info.st_mode)) {
    std::string text = "folder of";
    const FolderItem folder(path);
    for (int n = 1, count = folder.Count(); n <= count; ++n) text += " " + folder.Item(n)->Name();
    return text;
  }
  return "file holding " + ReadFile(path);
}

// A symbolic link is moved by a copy, which must hold the bytes that were read and nothing else: a file
// changed since, or another entry at the name, keeps the entry where it is and the archive without a copy.
TEST(FolderItemTest, MoveFileToCopiesOnlyTheFileThatWasRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& link, const std::string& target)> change;
    std::string stays;  // what then stands at the link's name
  };
  const std::vector<Case> cases = {
      {"written over, longer",
       [](const std::string&, const std::string& target) { WriteFile(target, "bytes more"); },
       "link to elsewhere"},
      {"a new file renamed onto the name",
       [](const std::string& link, const std::string& target) {
         WriteFile(target + ".new", "new download");
         ASSERT_EQ(::rename((target + ".new").c_str(), link.c_str()), 0);
       },
       "file holding new download"},
      {"the link pointed at another file",
       [](const std::string& link, const std::string& target) {
         WriteFile(target + ".other", "other bytes");
         ASSERT_EQ(::unlink(link.c_str()), 0);
         ASSERT_EQ(::symlink("elsewhere.other", link.c_str()), 0);
       },
       "link to elsewhere.other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    ::mkdir((tmp / "archive").c_str(), 0777);
    WriteFile(tmp / "elsewhere", "bytes");
    const std::string link = tmp / "raw.dat";
    ASSERT_EQ(::symlink("elsewhere", link.c_str()), 0);
    const ReadStamp read = ReadNow(FolderItem(link));
    c.change(link, tmp / "elsewhere");

    EXPECT_EQ(FolderItem(link).MoveFileTo(FolderItem(tmp / "archive"), read),
              FolderItem::MoveResult::Changed);
    EXPECT_EQ(EntryAt(link), c.stays);
    EXPECT_EQ(EntryAt(tmp / "archive"), "folder of") << "a copy left behind";
  }
}

TEST(FolderItemTest, MoveFileToFailureRaisesIOException) {
  TempFolder tmp;
  WriteFile(tmp / "raw.dat", "bytes");
  FolderItem raw(tmp / "raw.dat");
  const IOException e = IOFailureOf([&] { raw.MoveFileTo(FolderItem(tmp / "missing"), ReadNow(raw)); });
  EXPECT_EQ(e.ErrorNumber, ENOENT);
  EXPECT_EQ(e.Message, std::strerror(ENOENT));
  EXPECT_NE(e.Reason.find(tmp / "raw.dat"), std::string::npos) << e.Reason;
  EXPECT_NE(e.Reason.find(tmp / "missing/raw.dat"), std::string::npos) << e.Reason;
  EXPECT_EQ(ReadFile(tmp / "raw.dat"), "bytes");
}

TEST(FolderItemTest, MoveFileToAcrossFileSystems) {
  // /dev/shm is a tmpfs on Linux; the test folder usually is not.
  TempFolder tmp;
  const FolderItem shm("/dev/shm");
  struct stat a {
  }, b{};
  if (!shm.Directory() || !shm.IsWriteable() || ::stat(shm.NativePath().c_str(), &a) != 0 ||
      ::stat(tmp.Path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second writable file system (/dev/shm) to move across";
  }
  char name[] = "/dev/shm/platform_test.XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string big(300000, 'x');
  // A name near the file system's limit of 255 bytes moves too, and nothing but the file is left behind.
  for (const std::string& file : {std::string("raw.dat"), std::string(251, 'n') + ".DAT"}) {
    WriteFile(tmp / file, big);
    FolderItem raw(tmp / file);
    raw.MoveFileTo(FolderItem(name), ReadNow(raw));
    const std::string moved = std::string(name) + "/" + file;
    EXPECT_FALSE(FolderItem(tmp / file).Exists());
    EXPECT_EQ(ReadFile(moved), big);
    EXPECT_EQ(FolderItem(name).Count(), 1);
    ::unlink(moved.c_str());
  }
  ::rmdir(name);
}

// Moves raw.dat into an archive folder onto each kind of entry that may stand at its name there: only a free
// name takes the file; anything else, and the file, stay as they were, and nothing else is left behind.
// Each case has a folder of its own in base and in archiveBase.
void ExpectMoveNeverReplaces(const std::string& base, const std::string& archiveBase,
                             bool renameRefusesFlags) {
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> plant;
  };
  const std::vector<Case> cases = {
      {"free", [](const std::string&) {}},
      {"a file", [](const std::string& at) { WriteFile(at, "archived bytes"); }},
      {"a link to nothing", [](const std::string& at) { ASSERT_EQ(::symlink("nowhere", at.c_str()), 0); }},
      {"a folder",
       [](const std::string& at) {
         ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
         WriteFile(at + "/inside", "kept");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = base + "/" + c.name, archive = archiveBase + "/" + c.name;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(archive.c_str(), 0700), 0);
    const std::string source = folder + "/raw.dat", target = archive + "/raw.dat";
    WriteFile(source, "raw bytes");
    c.plant(target);
    const std::string standing = EntryAt(target);
    const bool free = standing == "nothing";
    std::optional<FolderItem::MoveResult> result;
    gRenameRefusesFlags = renameRefusesFlags;
    try {
      result = FolderItem(source).MoveFileTo(FolderItem(archive), ReadNow(FolderItem(source)));
    } catch (const IOException& e) {
      ADD_FAILURE() << e.Message << " " << e.Reason;
    }
    gRenameRefusesFlags = false;
    EXPECT_EQ(result, free ? FolderItem::MoveResult::Moved : FolderItem::MoveResult::NameTaken);
    EXPECT_EQ(EntryAt(source), free ? "nothing" : "file holding raw bytes");
    EXPECT_EQ(EntryAt(target), free ? "file holding raw bytes" : standing);
    EXPECT_EQ(EntryAt(archive), "folder of raw.dat") << "a copy left behind";
  }
}

TEST(FolderItemTest, MoveFileToNeverReplaces) {
  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "a rename that cannot refuse a replacement" : "a rename that refuses it");
    TempFolder tmp;
    ASSERT_EQ(::mkdir((tmp / "archive").c_str(), 0700), 0);
    ExpectMoveNeverReplaces(tmp.Path(), tmp / "archive", refuses);
  }
}

TEST(FolderItemTest, MoveFileToAcrossFileSystemsNeverReplaces) {
  TempFolder tmp;
  struct stat a {
  }, b{};
  if (::access("/dev/shm", W_OK) != 0 || ::stat("/dev/shm", &a) != 0 || ::stat(tmp.Path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second writable file system (/dev/shm) to move across";
  }
  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "a rename that cannot refuse a replacement" : "a rename that refuses it");
    const std::string base = tmp / std::to_string(refuses);
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    char archive[] = "/dev/shm/platform_test.XXXXXX";
    ASSERT_NE(::mkdtemp(archive), nullptr);
    // Removed however the cases end.
    const std::unique_ptr<char, void (*)(char*)> removed(archive, [](char* path) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    });
    ExpectMoveNeverReplaces(base, archive, refuses);
  }
}

// The copy makes its target new: a link standing at the name goes, never written through, so the file it
// leads to, or that shares its bytes on disk, keeps its own.
TEST(FolderItemTest, CopyFileToReplacesALinkAtTheNameInsteadOfWritingThroughIt) {
  struct Case {
    const char* name;
    int (*link)(const char* existing, const char* name);
  };
  for (const Case& c : {Case{"symbolic link", ::symlink}, Case{"hard link", ::link}}) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    WriteFile(tmp / "source", "source bytes");
    WriteFile(tmp / "elsewhere", "other bytes");
    ASSERT_EQ(c.link((tmp / "elsewhere").c_str(), (tmp / "target").c_str()), 0);
    FolderItem(tmp / "source").CopyFileTo(FolderItem(tmp / "target"));
    EXPECT_EQ(ReadFile(tmp / "elsewhere"), "other bytes");
    struct stat info {};
    ASSERT_EQ(::lstat((tmp / "target").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(ReadFile(tmp / "target"), "source bytes");
  }
}

TEST(FolderItemTest, CopyAndRemove) {
  TempFolder tmp;
  WriteFile(tmp / "a", "abc");
  WriteFile(tmp / "b", "longer old content");
  FolderItem(tmp / "a").CopyFileTo(FolderItem(tmp / "b"));
  EXPECT_EQ(ReadFile(tmp / "b"), "abc");
  FolderItem b(tmp / "b");
  b.Remove();
  EXPECT_FALSE(b.Exists());
  EXPECT_THROW(b.Remove(), IOException);
  ::mkdir((tmp / "d").c_str(), 0777);
  FolderItem d(tmp / "d");
  d.Remove();
  EXPECT_FALSE(d.Exists());
  EXPECT_THROW(FolderItem(tmp / "missing").CopyFileTo(FolderItem(tmp / "c")), IOException);
  EXPECT_FALSE(FolderItem(tmp / "c").Exists());
}

using testsupport::EnvVar;

TEST(SpecialFolderTest, PlacesFromTheEnvironment) {
  TempFolder tmp;
  EnvVar home("HOME", tmp.Path());
  EXPECT_EQ(SpecialFolder::UserHome()->NativePath(), tmp.Path());
  EXPECT_EQ(SpecialFolder::Documents(), nullptr);
  ::mkdir((tmp / "Documents").c_str(), 0777);
  ASSERT_NE(SpecialFolder::Documents(), nullptr);
  EXPECT_EQ(SpecialFolder::Documents()->NativePath(), tmp / "Documents");
  {
    EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(SpecialFolder::ApplicationData()->NativePath(), tmp / ".config");
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(SpecialFolder::ApplicationData()->NativePath(), tmp / ".config");
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", "/etc/xdg/");
    EXPECT_EQ(SpecialFolder::ApplicationData()->NativePath(), "/etc/xdg");
  }
  {
    EnvVar tmpdir("TMPDIR", tmp.Path());
    EXPECT_EQ(SpecialFolder::Temporary()->NativePath(), tmp.Path());
  }
  {
    EnvVar tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(SpecialFolder::Temporary()->NativePath(), "/tmp");
  }
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(SpecialFolder::CurrentWorkingDirectory()->NativePath(), cwd);
}

// Documents whose look fails (here links that loop) is still the user's, so that the default root does not
// move elsewhere; only Documents that is not there, or no folder, gives none.
TEST(SpecialFolderTest, DocumentsWhoseLookFailsIsStillTheUsers) {
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> plant;
    bool item;
  };
  const std::vector<Case> cases = {
      {"links that loop", [](const std::string& at) { ASSERT_EQ(::symlink("Documents", at.c_str()), 0); },
       true},
      {"a link to nothing", [](const std::string& at) { ASSERT_EQ(::symlink("missing", at.c_str()), 0); },
       false},
      {"a file", [](const std::string& at) { WriteFile(at, ""); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    EnvVar home("HOME", tmp.Path());
    c.plant(tmp / "Documents");
    const FolderItemPtr documents = SpecialFolder::Documents();
    EXPECT_EQ(documents != nullptr, c.item);
    if (documents) {
      EXPECT_EQ(documents->NativePath(), tmp / "Documents");
    }
  }
}

TEST(SpecialFolderTest, TemporaryItemsAreNewAndDistinct) {
  TempFolder tmp;
  EnvVar tmpdir("TMPDIR", tmp.Path());
  const FolderItemPtr a = GetTemporaryFolderItem();
  const FolderItemPtr b = GetTemporaryFolderItem();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->NativePath(), b->NativePath());
  EXPECT_EQ(a->Parent()->NativePath(), tmp.Path());
  EXPECT_FALSE(a->Exists());
  EXPECT_EQ(FolderItem(tmp.Path()).Count(), 0);
}

}  // namespace
}  // namespace platform
