#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderItem.h"

namespace platform {

// A buffered byte stream on a file. Failures raise IOException; a stream that has failed once reports Eof()
// from then on, so no loop can repeat a failure without end.
class BinaryStream {
 public:
  ~BinaryStream();  // closes; never throws
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  // Opened for reading and writing, a symbolic link at the file's name is refused (ELOOP), never followed.
  static std::unique_ptr<BinaryStream> Open(const FolderItem& file, bool readWrite = false);
  // Creates the file; with overwrite false an existing file makes it fail. A link at the name is refused.
  static std::unique_ptr<BinaryStream> Create(const FolderItem& file, bool overwrite = false);

  // One byte; advances the position by one. Reading at or past the end raises IOException.
  uint8_t ReadUInt8() {
    if (mBufPos < mBufLen) {
      ++mPosition;
      return mBuf[mBufPos++];
    }
    return ReadUInt8Slow();
  }
  // Up to count bytes from the position; fewer only at the end.
  std::string Read(std::size_t count);
  // Reads exactly count bytes into out; false (position at the end) when fewer remain, also when the file
  // turns out shorter than it was at open: then the stream ends where the file now does.
  bool ReadInto(uint8_t* out, std::size_t count);
  // Advances to the next byte equal to value and reads it (true), or to the end (false).
  bool SkipPast(uint8_t value);

  // The platform's EOF test (EOF itself is a C macro).
  bool Eof() const { return mFailed || mPosition >= mLength; }
  uint64_t Position() const { return mPosition; }
  void SetPosition(uint64_t position);
  uint64_t Length() const { return mLength; }

  void Write(std::string_view bytes);
  // Hands the written bytes to the system. A flat file is flushed to disk once per raw file, not here: a
  // per-record fsync would cost most of the run's time.
  void Flush();
  void Sync();   // Flush, then fsync
  void Close();  // flushes written bytes, then closes; raises IOException on failure
  // Cuts the file to length (used to undo a partial write).
  void Truncate(uint64_t length);
  bool Failed() const { return mFailed; }
  // The file as it was when opened for reading only: its length then is all the stream reads.
  const FileStamp& OpenedStamp() const { return mOpenedStamp; }
  // The clock when that stamp was taken, for a stream opened for reading only.
  std::chrono::system_clock::time_point OpenedAt() const { return mOpenedAt; }

  // Whether some process holds the file open for writing, asked of a stream opened for reading only through
  // a read lease taken and released at once (refused while a writer has the file open). Unknown where no
  // lease can be taken: a file of another owner without the right to lease, a file system without leases,
  // a stream that writes.
  enum class Writers { Free, Held, Unknown };
  Writers ProbeWriters() const;

 private:
  BinaryStream(int fd, std::string path, bool writable);
  uint8_t ReadUInt8Slow();
  // Refills the read buffer from the position; false when the file has no byte there any more.
  bool Fill();
  void FlushWrites();
  [[noreturn]] void Fail(int err, const char* operation);

  int mFd = -1;
  std::string mPath;
  bool mWritable = false;
  bool mFailed = false;
  uint64_t mLength = 0;
  FileStamp mOpenedStamp;
  std::chrono::system_clock::time_point mOpenedAt;
  uint64_t mPosition = 0;
  // Read buffer: mBuf[0, mBufLen) holds the file's bytes from mBufStart; mBufPos is the position in it.
  std::vector<uint8_t> mBuf;
  std::size_t mBufPos = 0;
  std::size_t mBufLen = 0;
  uint64_t mBufStart = 0;
  std::string mPending;  // written bytes not yet handed to the system, starting at mPendingStart
  uint64_t mPendingStart = 0;
};

class TextInputStream {
 public:
  // Reads the whole file. Raises IOException, also for anything but a regular file (a FIFO is refused
  // without waiting for a writer).
  static std::unique_ptr<TextInputStream> Open(const FolderItem& file);
  std::string ReadAll();
  // One line without its end (LF, CR LF or CR).
  std::string ReadLine();
  bool Eof() const;
  void Close();

 private:
  std::string mText;
  std::size_t mPos = 0;
};

class TextOutputStream {
 public:
  ~TextOutputStream();
  // Creates or replaces the file. Raises IOException.
  static std::unique_ptr<TextOutputStream> Create(const FolderItem& file);
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // adds EndOfLine
  void Close();                           // raises IOException

 private:
  explicit TextOutputStream(int fd, std::string path) : mFd(fd), mPath(std::move(path)) {}
  int mFd = -1;
  std::string mPath;
  std::string mPending;
};

// Replaces a file whole or not at all: text goes to a new file in the target's folder, which is flushed to
// disk, renamed over the target, and the folder flushed too. Nothing is left behind on failure.
class AtomicFile {
 public:
  explicit AtomicFile(const FolderItem& target) : mTarget(target.NativePath()) {}
  ~AtomicFile();  // removes the new file unless committed; never throws
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  enum class OpenResult { Ok, CannotName, CannotCreate };
  // Names and creates the new file beside the target.
  OpenResult Open();
  // Why Open failed, as errno: EINVAL when the target has no name to put a new file beside.
  int OpenError() const { return mOpenError; }
  void Write(std::string_view text);  // raises IOException
  void Commit();                      // fsync, rename, folder fsync; raises IOException

 private:
  std::string mTarget;
  std::string mTemp;
  // Closes and removes the new file, then raises IOException.
  [[noreturn]] void Abandon(int err, const std::string& operation);

  int mFd = -1;
  int mOpenError = 0;
  std::string mPending;
};

}  // namespace platform
