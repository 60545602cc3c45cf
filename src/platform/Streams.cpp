#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <random>

#include "platform/FolderSync.h"
#include "platform/Leftovers.h"
#include "platform/RuntimeException.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

int OpenRetry(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of data at the file's current offset; returns 0 or errno.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

// Writes all of data at offset; returns the number of bytes written before a failure in done.
int PWriteAll(int fd, const char* data, std::size_t size, uint64_t offset, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

// fsync that accepts a file which cannot be synchronised (a pipe or a device gives EINVAL); returns 0 or
// errno.
int SyncFile(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

// A regular file (or anything but a folder) may be streamed; a folder gives EISDIR.
int CheckNotFolder(int fd, FileStamp& stamp) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  stamp = StampOf(info);
  return 0;
}

// A text file is read whole: a folder gives EISDIR, a FIFO, device or socket EINVAL, since it may block or
// never end.
int CheckRegularFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return S_ISREG(info.st_mode) ? 0 : EINVAL;
}

}  // namespace

// ---- BinaryStream ----

BinaryStream::BinaryStream(int fd, std::string path, bool writable)
    : mFd(fd), mPath(std::move(path)), mWritable(writable) {}

BinaryStream::~BinaryStream() {
  if (mFd < 0) return;
  try {
    FlushWrites();
  } catch (const RuntimeException&) {
    // A destructor cannot report; Close() is the way to learn of a failed write.
  }
  ::close(mFd);
}

std::unique_ptr<BinaryStream> BinaryStream::Open(const FolderItem& file, bool readWrite) {
  std::string path = file.NativePath();
  // A stream that writes never writes through a link standing at the file's name (ELOOP).
  const int fd = OpenRetry(path, readWrite ? O_RDWR | O_NOFOLLOW : O_RDONLY);
  if (fd < 0) throw IOException(errno, "BinaryStream.Open " + path);
  FileStamp stamp;
  // A folder is never opened for writing (EISDIR), so then only the length is wanted, and lseek costs less
  // than fstat: the flat-file writer opens a file for every record.
  const off_t end = readWrite ? ::lseek(fd, 0, SEEK_END) : -1;
  if (end >= 0) {
    stamp.size = static_cast<uint64_t>(end);
  } else if (const int err = CheckNotFolder(fd, stamp)) {
    ::close(fd);
    throw IOException(err, "BinaryStream.Open " + path);
  }
  std::unique_ptr<BinaryStream> stream(new BinaryStream(fd, std::move(path), readWrite));
  stream->mLength = stamp.size;
  stream->mOpenedStamp = stamp;
  // Only a reader asks how recent the file was; the flat-file writer opens a file for every record.
  if (!readWrite) stream->mOpenedAt = std::chrono::system_clock::now();
  return stream;
}

std::unique_ptr<BinaryStream> BinaryStream::Create(const FolderItem& file, bool overwrite) {
  std::string path = file.NativePath();
  const int fd = OpenRetry(path, O_RDWR | O_CREAT | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL));
  if (fd < 0) throw IOException(errno, "BinaryStream.Create " + path);
  FileStamp stamp;
  if (const int err = CheckNotFolder(fd, stamp)) {
    ::close(fd);
    throw IOException(err, "BinaryStream.Create " + path);
  }
  std::unique_ptr<BinaryStream> stream(new BinaryStream(fd, std::move(path), true));
  stream->mLength = stamp.size;
  return stream;
}

BinaryStream::Writers BinaryStream::ProbeWriters() const {
  if (mFd < 0 || mWritable) return Writers::Unknown;
  // A writer that opens the file while the lease stands breaks it, and the break is signalled to the lease
  // holder: by SIGIO, whose default action ends the process, unless another signal is named. SIGURG is
  // ignored by default.
  if (::fcntl(mFd, F_SETSIG, SIGURG) != 0) return Writers::Unknown;
  if (::fcntl(mFd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN ? Writers::Held : Writers::Unknown;
  ::fcntl(mFd, F_SETLEASE, F_UNLCK);
  return Writers::Free;
}

void BinaryStream::Fail(int err, const char* operation) {
  mFailed = true;
  throw IOException(err, std::string("BinaryStream.") + operation + " " + mPath);
}

bool BinaryStream::Fill() {
  // Precondition: the buffer is used up. Bytes not yet written must reach the file before it is read.
  FlushWrites();
  mBufStart = mPosition;
  mBufPos = 0;
  mBufLen = 0;
  if (mFd < 0) Fail(EBADF, "read");
  if (mPosition >= mLength) Fail(ENODATA, "read");
  if (mBuf.empty()) mBuf.resize(kBufferSize);  // only a stream that reads pays for its buffer
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(mBuf.size(), mLength - mPosition));
  for (;;) {
    const ssize_t got = ::pread(mFd, mBuf.data(), want, static_cast<off_t>(mPosition));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "read");
    }
    // The file became shorter than it was at open: the stream now ends where the file does, so that a
    // bulk read reports a short read rather than a failure.
    if (got == 0) {
      mLength = mPosition;
      return false;
    }
    mBufLen = static_cast<std::size_t>(got);
    return true;
  }
}

uint8_t BinaryStream::ReadUInt8Slow() {
  if (mFailed) Fail(EIO, "read after a failure");
  // One byte can only be returned or refused: past the end of a file that shrank it is refused.
  if (!Fill()) Fail(ENODATA, "read");
  ++mPosition;
  return mBuf[mBufPos++];
}

std::string BinaryStream::Read(std::size_t count) {
  if (mFailed) Fail(EIO, "read after a failure");
  std::string out;
  const uint64_t remaining = mPosition < mLength ? mLength - mPosition : 0;
  count = static_cast<std::size_t>(std::min<uint64_t>(count, remaining));
  out.resize(count);
  if (count > 0 && !ReadInto(reinterpret_cast<uint8_t*>(out.data()), count)) out.resize(0);
  return out;
}

bool BinaryStream::ReadInto(uint8_t* out, std::size_t count) {
  if (mFailed) Fail(EIO, "read after a failure");
  if (mPosition > mLength || count > mLength - mPosition) {
    SetPosition(std::max(mPosition, mLength));
    return false;
  }
  while (count > 0) {
    if (mBufPos >= mBufLen && !Fill()) return false;  // the file shrank: the position is its new end
    const std::size_t n = std::min(count, mBufLen - mBufPos);
    std::memcpy(out, mBuf.data() + mBufPos, n);
    mBufPos += n;
    mPosition += n;
    out += n;
    count -= n;
  }
  return true;
}

bool BinaryStream::SkipPast(uint8_t value) {
  if (mFailed) Fail(EIO, "read after a failure");
  while (mPosition < mLength) {
    if (mBufPos >= mBufLen && !Fill()) return false;
    const uint8_t* start = mBuf.data() + mBufPos;
    const std::size_t available = mBufLen - mBufPos;
    if (const void* hit = std::memchr(start, value, available)) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - start) + 1;
      mBufPos += n;
      mPosition += n;
      return true;
    }
    mBufPos += available;
    mPosition += available;
  }
  return false;
}

void BinaryStream::SetPosition(uint64_t position) {
  if (position >= mBufStart && position - mBufStart <= mBufLen) {
    mBufPos = static_cast<std::size_t>(position - mBufStart);
  } else {
    mBufStart = position;
    mBufPos = 0;
    mBufLen = 0;
  }
  mPosition = position;
}

void BinaryStream::Write(std::string_view bytes) {
  if (!mWritable || mFd < 0) Fail(EBADF, "write");
  if (!mPending.empty() && mPendingStart + mPending.size() != mPosition) FlushWrites();
  // The read buffer may hold the bytes being replaced.
  mBufStart = mPosition;
  mBufPos = 0;
  mBufLen = 0;
  if (mPending.empty()) mPendingStart = mPosition;
  mPending.append(bytes.data(), bytes.size());
  mPosition += bytes.size();
  mLength = std::max(mLength, mPosition);
  mBufStart = mPosition;
  if (mPending.size() >= kBufferSize) FlushWrites();
}

void BinaryStream::FlushWrites() {
  if (mPending.empty()) return;
  std::size_t done = 0;
  const int err = PWriteAll(mFd, mPending.data(), mPending.size(), mPendingStart, done);
  // Bytes that did not reach the file stay pending, so that Truncate can drop them.
  mPending.erase(0, done);
  mPendingStart += done;
  if (err != 0) Fail(err, "write");
}

void BinaryStream::Flush() {
  if (mFd < 0) Fail(EBADF, "flush");
  FlushWrites();
}

void BinaryStream::Sync() {
  Flush();
  if (mWritable) {
    if (const int err = SyncFile(mFd)) Fail(err, "sync");
  }
}

void BinaryStream::Close() {
  if (mFd < 0) return;
  int err = 0;
  try {
    FlushWrites();
  } catch (const IOException& e) {
    err = e.ErrorNumber;
  }
  mPending.clear();
  if (::close(mFd) != 0 && err == 0) err = errno;
  mFd = -1;
  mBufLen = mBufPos = 0;
  if (err != 0) Fail(err, "close");
}

void BinaryStream::Truncate(uint64_t length) {
  if (!mWritable || mFd < 0) Fail(EBADF, "truncate");
  // Pending bytes at or past the cut never reach the file.
  if (!mPending.empty()) {
    if (mPendingStart >= length) {
      mPending.clear();
    } else if (mPendingStart + mPending.size() > length) {
      mPending.resize(static_cast<std::size_t>(length - mPendingStart));
    }
  }
  FlushWrites();
  if (::ftruncate(mFd, static_cast<off_t>(length)) != 0) Fail(errno, "truncate");
  mLength = length;
  mPosition = std::min(mPosition, length);
  mBufStart = mPosition;
  mBufPos = 0;
  mBufLen = 0;
}

// ---- TextInputStream ----

std::unique_ptr<TextInputStream> TextInputStream::Open(const FolderItem& file) {
  const std::string path = file.NativePath();
  // Non-blocking, so that a FIFO with no writer cannot hold the run (and its deployment lock) in open().
  const int fd = OpenRetry(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) throw IOException(errno, "TextInputStream.Open " + path);
  auto stream = std::make_unique<TextInputStream>();
  const int notRegular = CheckRegularFile(fd);
  int err = notRegular;
  if (err == 0 && ::fcntl(fd, F_SETFL, 0) != 0) err = errno;
  std::vector<char> buffer(kBufferSize);
  while (err == 0) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else if (got == 0) {
      break;
    } else {
      stream->mText.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (notRegular == EINVAL) throw IOException(err, "TextInputStream.Open " + path + ": not a regular file");
  if (err != 0) throw IOException(err, "TextInputStream.Open " + path);
  return stream;
}

std::string TextInputStream::ReadAll() {
  std::string rest = mText.substr(std::min(mPos, mText.size()));
  mPos = mText.size();
  return rest;
}

std::string TextInputStream::ReadLine() {
  if (mPos >= mText.size()) return std::string();
  const std::size_t end = mText.find_first_of("\r\n", mPos);
  if (end == std::string::npos) {
    std::string line = mText.substr(mPos);
    mPos = mText.size();
    return line;
  }
  std::string line = mText.substr(mPos, end - mPos);
  mPos = end + 1;
  if (mText[end] == '\r' && mPos < mText.size() && mText[mPos] == '\n') ++mPos;
  return line;
}

bool TextInputStream::Eof() const {
  return mPos >= mText.size();
}

void TextInputStream::Close() {
  mText.clear();
  mPos = 0;
}

// ---- TextOutputStream ----

TextOutputStream::~TextOutputStream() {
  if (mFd < 0) return;
  WriteAll(mFd, mPending.data(), mPending.size());
  ::close(mFd);
}

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const FolderItem& file) {
  const std::string path = file.NativePath();
  const int fd = OpenRetry(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) throw IOException(errno, "TextOutputStream.Create " + path);
  return std::unique_ptr<TextOutputStream>(new TextOutputStream(fd, path));
}

void TextOutputStream::Write(std::string_view text) {
  if (mFd < 0) throw IOException(EBADF, "TextOutputStream.Write " + mPath);
  mPending.append(text.data(), text.size());
  if (mPending.size() >= kBufferSize) {
    const int err = WriteAll(mFd, mPending.data(), mPending.size());
    mPending.clear();
    if (err != 0) throw IOException(err, "TextOutputStream.Write " + mPath);
  }
}

void TextOutputStream::WriteLine(std::string_view text) {
  Write(text);
  Write(EndOfLine);
}

void TextOutputStream::Close() {
  if (mFd < 0) return;
  int err = WriteAll(mFd, mPending.data(), mPending.size());
  mPending.clear();
  if (::close(mFd) != 0 && err == 0) err = errno;
  mFd = -1;
  if (err != 0) throw IOException(err, "TextOutputStream.Close " + mPath);
}

// ---- AtomicFile ----

AtomicFile::~AtomicFile() {
  if (mFd >= 0) ::close(mFd);
  if (!mTemp.empty()) ::unlink(mTemp.c_str());
}

AtomicFile::OpenResult AtomicFile::Open() {
  mOpenError = 0;
  const std::size_t slash = mTarget.rfind('/');
  if (slash == std::string::npos || slash + 1 >= mTarget.size()) {
    mOpenError = EINVAL;
    return OpenResult::CannotName;
  }
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  if (!mTemp.empty()) ::unlink(mTemp.c_str());
  mTemp.clear();
  mPending.clear();

  // A hidden name beside the target that names this process: new files left by a process that was killed
  // are removed first.
  const std::string folder = mTarget.substr(0, slash + 1);
  const std::string leftovers = LeftoverPrefix(std::string_view(mTarget).substr(slash + 1), ".new");
  RemoveDeadLeftovers(folder, leftovers, LeftoverForm::NewFile);
  const std::string prefix = leftovers + std::to_string(::getpid()) + ".";
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + prefix;
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    const int fd = OpenRetry(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      // The replacement keeps the target's rights but never its set-id bits: the run's user owns it, and a
      // run by root would make a set-user-ID file of root's.
      struct stat info {};
      if (::stat(mTarget.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 0777);
      mFd = fd;
      mTemp = name;
      return OpenResult::Ok;
    }
    if (errno != EEXIST) {
      mOpenError = errno;
      return OpenResult::CannotCreate;
    }
  }
  mOpenError = EEXIST;
  return OpenResult::CannotCreate;
}

void AtomicFile::Abandon(int err, const std::string& operation) {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  if (!mTemp.empty()) ::unlink(mTemp.c_str());
  const std::string temp = mTemp;
  mTemp.clear();
  mPending.clear();
  throw IOException(err, "AtomicFile." + operation + " " + (temp.empty() ? mTarget : temp));
}

void AtomicFile::Write(std::string_view text) {
  if (mFd < 0) Abandon(EBADF, "Write");
  mPending.append(text.data(), text.size());
  if (mPending.size() >= kBufferSize) {
    const int err = WriteAll(mFd, mPending.data(), mPending.size());
    mPending.clear();
    if (err != 0) Abandon(err, "Write");
  }
}

void AtomicFile::Commit() {
  if (mFd < 0) Abandon(EBADF, "Commit");
  if (const int err = WriteAll(mFd, mPending.data(), mPending.size())) Abandon(err, "Commit write");
  mPending.clear();
  if (::fsync(mFd) != 0) Abandon(errno, "Commit fsync");
  const int fd = mFd;
  mFd = -1;
  if (::close(fd) != 0) Abandon(errno, "Commit close");
  if (::rename(mTemp.c_str(), mTarget.c_str()) != 0) Abandon(errno, "Commit rename to " + mTarget);
  mTemp.clear();
  // The rename is durable only once the folder itself is on disk.
  const std::string folder = mTarget.substr(0, mTarget.rfind('/') + 1);
  // A folder that may not be read cannot be opened to flush it; the replacement has happened all the same.
  const int dir = OpenRetry(folder, O_RDONLY | O_DIRECTORY);
  if (dir < 0) {
    if (errno == EACCES || errno == EPERM) return;
    throw IOException(errno, "AtomicFile.Commit open folder " + folder);
  }
  const int err = SyncFolder(dir);
  ::close(dir);
  if (err != 0) throw IOException(err, "AtomicFile.Commit fsync folder " + folder);
}

}  // namespace platform
