#include "platform/FolderItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "platform/FolderSync.h"
#include "platform/Leftovers.h"
#include "platform/RuntimeException.h"

namespace platform {

namespace {

[[noreturn]] void RefusePath(const std::string& path, const char* why) {
  throw UnsupportedFormatException(std::string("Unsupported path (") + why + "): " + path, EINVAL);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with every "%XX" escape replaced by its byte; nothing for a "%" without two hex digits.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string DecodeFileURL(const std::string& url) {
  static const std::string scheme = "file://";
  if (url.size() < scheme.size() || url.compare(0, scheme.size(), scheme) != 0)
    RefusePath(url, "not a file URL");
  std::string rest = url.substr(scheme.size());
  static const std::string localhost = "localhost";
  if (rest.compare(0, localhost.size(), localhost) == 0) rest.erase(0, localhost.size());
  std::optional<std::string> path = PercentDecoded(rest);
  if (!path) RefusePath(url, "bad percent escape");
  return *path;
}

// Collapses repeated slashes and drops a trailing one (the root stays "/").
std::string NormalisePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

FolderItemPtr ItemOrNull(const std::string& path) {
  if (!IsAbsolute(path) || path.find('\0') != std::string::npos) return nullptr;
  return FolderItem::Make(path);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Copies the bytes of one open file, up to limit, into another; returns 0 or the errno of the failure, and
// in copied the bytes written. A read that fails part-way fails the copy, and a write that puts fewer bytes
// than asked is resumed, never taken for the end.
int CopyBytes(int from, int to, uint64_t limit, uint64_t& copied) {
  copied = 0;
  std::vector<char> buffer(1 << 16);
  while (copied < limit) {
    const auto want = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), limit - copied));
    const ssize_t got = ::read(from, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
      copied += static_cast<uint64_t>(put);
    }
  }
  return 0;
}

// Reads exactly size bytes from the file's offset; false on a failure or an early end.
bool ReadExactly(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A read-only descriptor on a regular file, or -1; a FIFO standing under the name must not block the open.
int OpenRegularFile(const std::string& path, struct stat& info) {
  const int fd = OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Makes target new, fills it from the open file from (up to limit bytes) and flushes it to disk; removes it
// again on failure. Returns 0 or the errno of the failure, and in copied the bytes written. Whatever stands
// at target is removed first, never opened: a link planted there must not have its own target written, nor
// a hard link planted there have the file it shares truncated. No set-id or sticky bit is given: a run by
// root must never make a root-owned set-user-ID copy of another account's program.
int CopyInto(int from, const std::string& target, mode_t mode, uint64_t limit, uint64_t& copied) {
  copied = 0;
  // A folder at the name cannot be unlinked, and the exclusive create then fails on it.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return errno;
  const int to = OpenRetry(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 0777);
  if (to < 0) return errno;
  int err = CopyBytes(from, to, limit, copied);
  if (err == 0 && ::fsync(to) != 0) err = errno;
  if (::close(to) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(target.c_str());
  return err;
}

// Copies source to target (made new) and flushes it to disk; removes a partial target on failure.
void CopyFile(const std::string& source, const std::string& target, const std::string& operation) {
  const std::string reason = operation + " " + source + " -> " + target;
  const int from = OpenRetry(source.c_str(), O_RDONLY);
  if (from < 0) throw IOException(errno, reason);
  struct stat info {};
  const mode_t mode = ::fstat(from, &info) == 0 ? info.st_mode : 0666;
  uint64_t copied = 0;
  const int err = CopyInto(from, target, mode, UINT64_MAX, copied);
  ::close(from);
  if (err != 0) throw IOException(err, reason);
}

// Removes the entry at path only while it is the entry stamped: false, with nothing removed, when another
// entry or none stands there. A look that fails otherwise is no answer: it raises, as the removal does.
bool RemoveIfStillAt(const std::string& path, const FileStamp& entry, const std::string& operation) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    throw IOException(errno, operation + " lstat " + path);
  }
  if (!SameFile(StampOf(info), entry)) return false;
  if (::unlink(path.c_str()) != 0) throw IOException(errno, operation + " unlink " + path);
  return true;
}

// Whether the file system answered that it cannot refuse a replacement within the rename.
bool NoRefusingRename(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// Whether the file system answered that it cannot make hard links (FAT and exFAT through FUSE, some network
// and cloud mounts). EPERM also comes from a kernel that protects hard links to another account's file.
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

// Gives the file at from the name to, never replacing what stands there: 0, or the errno of the failure,
// EEXIST when the name is taken (also by an entry that appeared a moment ago). Where the file system cannot
// refuse a replacement within the rename, a hard link takes the name and the old one is removed; a kill
// between the two leaves one file under both names, which the next run finds to hold the same bytes. Where
// it has no hard links either, a look just before a plain rename is the best that can be done: only an
// entry that appears in that instant can be replaced. failed names the step that failed.
int TakeName(const std::string& from, const std::string& to, const char*& failed) {
  failed = "rename";
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!NoRefusingRename(errno)) return errno;
  failed = "link";
  if (::link(from.c_str(), to.c_str()) == 0) {
    failed = "unlink";
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
  }
  if (!NoHardLinks(errno)) return errno;
  failed = "lstat";
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  failed = "rename";
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

FolderItem::FolderItem(const std::string& path, int kind) {
  std::string native;
  switch (kind) {
    case PathNative:
    case PathPOSIX:
      native = path;
      break;
    case PathURL:
      native = DecodeFileURL(path);
      break;
    default:
      RefusePath(path, "unknown path kind");
  }
  if (native.empty()) RefusePath(path, "empty");
  if (native.find('\0') != std::string::npos) RefusePath(path, "holds a NUL byte");
  if (!IsAbsolute(native)) RefusePath(path, "not absolute");
  mPath = NormalisePath(native);
}

FolderItemPtr FolderItem::Child(const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return nullptr;
  }
  return Make(JoinPath(mPath, name));
}

bool FolderItem::HasParentComponent(std::string_view path, int kind) {
  std::optional<std::string> decoded;
  if (kind == PathURL) decoded = PercentDecoded(path);
  // A bad escape makes the whole path unusable; its components are then taken as written.
  const std::string_view text = decoded ? std::string_view(*decoded) : path;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    if (text.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

FolderItemPtr FolderItem::Parent() const {
  if (mPath == "/") return nullptr;
  const std::size_t slash = mPath.rfind('/');
  return Make(slash == 0 ? "/" : mPath.substr(0, slash));
}

int FolderItem::Count() const {
  mEntries.clear();
  mListed = true;
  mListingError = 0;
  DIR* dir = ::opendir(mPath.c_str());
  if (!dir) {
    mListingError = errno;
    return 0;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      mListingError = errno;  // 0 at the end of the folder
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") mEntries.push_back(name);
  }
  ::closedir(dir);
  std::sort(mEntries.begin(), mEntries.end());
  return static_cast<int>(mEntries.size());
}

FolderItemPtr FolderItem::Item(int n) const {
  if (!mListed) Count();
  if (n < 1 || static_cast<std::size_t>(n) > mEntries.size()) return nullptr;
  return Child(mEntries[static_cast<std::size_t>(n) - 1]);
}

bool FolderItem::Exists() const {
  struct stat info {};
  return ::stat(mPath.c_str(), &info) == 0;
}

bool FolderItem::EntryExists() const {
  struct stat info {};
  return ::lstat(mPath.c_str(), &info) == 0;
}

bool FolderItem::IsRegularFile() const {
  struct stat info {};
  return ::stat(mPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

FolderItem::Look LookOf(int result, const struct stat& info) {
  using Look = FolderItem::Look;
  if (result != 0) return {errno == ENOENT ? Look::Gone : Look::CannotBeExamined, errno};
  return {S_ISREG(info.st_mode) ? Look::RegularFile : Look::NotRegularFile, 0};
}

}  // namespace

FolderItem::Look FolderItem::Examine() const {
  struct stat info {};
  return LookOf(::stat(mPath.c_str(), &info), info);
}

FolderItem::Look FolderItem::ExamineEntry() const {
  struct stat info {};
  return LookOf(::lstat(mPath.c_str(), &info), info);
}

bool FolderItem::IsSymbolicLink() const {
  struct stat info {};
  return ::lstat(mPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool FolderItem::Stamp(FileStamp& out) const {
  struct stat info {};
  if (::stat(mPath.c_str(), &info) != 0) return false;
  out = StampOf(info);
  return true;
}

bool FolderItem::EntryStamp(FileStamp& out) const {
  struct stat info {};
  if (::lstat(mPath.c_str(), &info) != 0) return false;
  out = StampOf(info);
  return true;
}

bool FolderItem::Directory() const {
  struct stat info {};
  return ::stat(mPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FolderItem::IsReadable() const {
  return ::access(mPath.c_str(), R_OK) == 0;
}

bool FolderItem::IsWriteable() const {
  return ::access(mPath.c_str(), W_OK) == 0;
}

uint64_t FolderItem::Length() const {
  struct stat info {};
  return ::stat(mPath.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

void FolderItem::CreateAsFolder() {
  if (::mkdir(mPath.c_str(), 0777) == 0) {
    mLastErrorCode = 0;
  } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
    mLastErrorCode = -5000;
  } else {
    mLastErrorCode = errno;
  }
}

FolderItem::MoveResult FolderItem::MoveFileTo(const FolderItem& folder, const ReadStamp& read) {
  const std::string target = JoinPath(folder.mPath, Name());
  const char* failed = nullptr;
  const auto fail = [&](int err, const std::string& from) {
    return IOException(err, std::string("MoveFileTo ") + failed + " " + from + " -> " + target);
  };
  // Only the entry that was read is moved: another one put at its name meanwhile is to be read first.
  struct stat entry {};
  if (::lstat(mPath.c_str(), &entry) != 0) {
    if (errno == ENOENT) return MoveResult::Changed;
    throw IOException(errno, "MoveFileTo lstat " + mPath);
  }
  if (!SameFile(StampOf(entry), read.entry)) return MoveResult::Changed;
  // A symbolic link is moved as the bytes it leads to: renamed, the archive would hold a link that dies with
  // the stick or share it points into.
  if (!S_ISLNK(entry.st_mode)) {
    const int err = TakeName(mPath, target, failed);
    if (err == 0) return MoveResult::Moved;
    if (err == EEXIST) return MoveResult::NameTaken;
    if (err != EXDEV) throw fail(err, mPath);
  }
  // The copy takes the name only once it is whole and on disk, so that a crash leaves no partial file under
  // it; the source goes only after that. Copies a killed run left are swept once, before the first raw file:
  // listing the archive again for every copy would cost a large archive dearly.
  const std::string part = LeftoverName(folder.mPath, LeftoverPrefix(Name(), ".part"));
  const std::string copying = "MoveFileTo copy " + mPath + " -> " + part;
  // The bytes come from the file that was read, never from what the name or a link leads to by now (a FIFO
  // put there meanwhile must not block the open).
  const int from = OpenRetry(mPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (from < 0) throw IOException(errno, copying);
  struct stat info {};
  if (::fstat(from, &info) != 0) {
    const int err = errno;
    ::close(from);
    throw IOException(err, copying);
  }
  if (!SameFile(StampOf(info), read.file)) {
    ::close(from);
    return MoveResult::Changed;
  }
  uint64_t copied = 0;
  const int copyError = CopyInto(from, part, info.st_mode, read.file.size, copied);
  // Once the copy is on disk the file must still be as the read found it: a copier that appended to it,
  // wrote it over or cut it meanwhile has given the copy bytes that were never read, or kept some from it.
  struct stat after {};
  const bool asRead = copied == read.file.size && ::fstat(from, &after) == 0 && StampOf(after) == read.file;
  ::close(from);
  if (copyError != 0) throw IOException(copyError, copying);
  if (!asRead) {
    ::unlink(part.c_str());
    return MoveResult::Changed;
  }
  if (const int err = TakeName(part, target, failed)) {
    ::unlink(part.c_str());
    if (err == EEXIST) return MoveResult::NameTaken;
    throw fail(err, part);
  }
  // The new name must be on disk before the source goes; a folder that cannot be opened cannot be flushed.
  const int dir = OpenRetry(folder.mPath.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    const int err = SyncFolder(dir);
    ::close(dir);
    if (err != 0) throw IOException(err, "MoveFileTo fsync " + folder.mPath);
  }
  // A new download renamed onto the name meanwhile is not the file read: it stays to be read.
  return RemoveIfStillAt(mPath, read.entry, "MoveFileTo") ? MoveResult::Moved : MoveResult::Changed;
}

bool FolderItem::SameBytesAs(const FolderItem& other) const {
  struct stat mine {
  }, theirs{};
  const int a = OpenRegularFile(mPath, mine);
  if (a < 0) return false;
  const int b = OpenRegularFile(other.mPath, theirs);
  bool same = b >= 0 && mine.st_size == theirs.st_size;
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> left(same ? kChunk : 0), right(same ? kChunk : 0);
  for (auto remaining = static_cast<uint64_t>(mine.st_size); same && remaining > 0;) {
    const auto n = static_cast<std::size_t>(std::min<uint64_t>(remaining, kChunk));
    same = ReadExactly(a, left.data(), n) && ReadExactly(b, right.data(), n) &&
           std::memcmp(left.data(), right.data(), n) == 0;
    remaining -= n;
  }
  // A file that grew during the comparison holds bytes that were not compared.
  struct stat after {};
  same = same && ::fstat(a, &after) == 0 && after.st_size == mine.st_size && ::fstat(b, &after) == 0 &&
         after.st_size == theirs.st_size;
  ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

void FolderItem::RenameTo(const FolderItem& target) const {
  if (::rename(mPath.c_str(), target.mPath.c_str()) != 0)
    throw IOException(errno, "RenameTo " + mPath + " -> " + target.mPath);
}

void FolderItem::CopyFileTo(const FolderItem& target) const {
  CopyFile(mPath, target.mPath, "CopyFileTo");
}

void FolderItem::Remove() {
  struct stat info {};
  const bool folder = ::lstat(mPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if ((folder ? ::rmdir(mPath.c_str()) : ::unlink(mPath.c_str())) != 0) {
    throw IOException(errno, std::string(folder ? "Remove rmdir " : "Remove unlink ") + mPath);
  }
}

bool FolderItem::RemoveIfStill(const FileStamp& entry) {
  return RemoveIfStillAt(mPath, entry, "Remove");
}

void FolderItem::SyncToDisk() const {
  // Not blocking: a pipe standing under a file's name must not hold the run up.
  const int fd = OpenRetry(mPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if ((err == EACCES || err == EPERM) && Directory()) return;
    throw IOException(err, "SyncToDisk open " + mPath);
  }
  struct stat info {};
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  // A file's size is all of its metadata that its bytes need; a device or pipe cannot be flushed (EINVAL).
  int err = 0;
  if (folder) {
    err = SyncFolder(fd);
  } else if (::fdatasync(fd) != 0 && errno != EINVAL) {
    err = errno;
  }
  ::close(fd);
  if (err != 0) throw IOException(err, "SyncToDisk " + mPath);
}

std::string FolderItem::ResolvedPath() const {
  std::string existing = mPath;
  std::vector<std::string> rest;  // the components below the existing part, last first
  for (;;) {
    if (char* real = ::realpath(existing.c_str(), nullptr)) {
      existing = real;
      std::free(real);
      break;
    }
    if (errno != ENOENT && errno != ENOTDIR) throw IOException(errno, "ResolvedPath realpath " + existing);
    if (existing == "/") break;  // not reached: the root always resolves
    const std::size_t slash = existing.rfind('/');
    rest.push_back(existing.substr(slash + 1));
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  for (auto name = rest.rbegin(); name != rest.rend(); ++name) {
    if (*name == ".") continue;
    if (*name == "..") {
      const std::size_t slash = existing.rfind('/');
      existing = slash == 0 ? "/" : existing.substr(0, slash);
      continue;
    }
    existing = JoinPath(existing, *name);
  }
  return existing;
}

std::string FolderItem::Name() const {
  if (mPath == "/") return mPath;
  return mPath.substr(mPath.rfind('/') + 1);
}

std::string FolderItem::URLPath() const {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : mPath) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '/' || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      url += c;
    } else {
      url += '%';
      url += hex[u >> 4];
      url += hex[u & 15];
    }
  }
  return url;
}

namespace SpecialFolder {

FolderItemPtr UserHome() {
  return ItemOrNull(Environment("HOME"));
}

FolderItemPtr Documents() {
  const FolderItemPtr home = UserHome();
  FolderItemPtr documents = home ? home->Child("Documents") : nullptr;
  if (!documents) return nullptr;
  // A folder whose look fails is still there: the default root must not move to the file-system root for
  // a failing disk or share.
  const FolderItem::Look look = documents->Examine();
  if (look.kind == FolderItem::Look::CannotBeExamined) return documents;
  return look.kind != FolderItem::Look::Gone && documents->Directory() ? documents : nullptr;
}

FolderItemPtr ApplicationData() {
  if (FolderItemPtr config = ItemOrNull(Environment("XDG_CONFIG_HOME"))) return config;
  const FolderItemPtr home = UserHome();
  return home ? home->Child(".config") : nullptr;
}

FolderItemPtr CurrentWorkingDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return nullptr;
    buffer.resize(buffer.size() * 2);
  }
  return ItemOrNull(buffer.data());
}

FolderItemPtr Mount() {
  return FolderItem::Make("/mnt");
}

FolderItemPtr Root() {
  return FolderItem::Make("/");
}

FolderItemPtr Temporary() {
  if (FolderItemPtr tmp = ItemOrNull(Environment("TMPDIR"))) return tmp;
  return FolderItem::Make("/tmp");
}

}  // namespace SpecialFolder

FolderItemPtr GetTemporaryFolderItem() {
  const FolderItemPtr folder = SpecialFolder::Temporary();
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "tesvu5extract-";
    for (int i = 0; i < 12; ++i) name += letters[random() % (sizeof letters - 1)];
    FolderItemPtr item = folder->Child(name);
    struct stat info {};
    if (::lstat(item->NativePath().c_str(), &info) != 0 && errno == ENOENT) return item;
  }
  return nullptr;
}

}  // namespace platform
