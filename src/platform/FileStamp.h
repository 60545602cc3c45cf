#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>

namespace platform {

// What tells one state of a file from another: which file it is, its size and its modification time.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;

  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }

  // The modification time on the system clock, to set against the moment a file was opened. The clock's
  // nanoseconds reach only from 1677 to 2262: a stamp beyond is set to the clock's end, so that it still
  // lies ahead (or behind) and nothing overflows.
  std::chrono::system_clock::time_point ModifiedAt() const {
    using Clock = std::chrono::system_clock;
    constexpr int64_t kLimit =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count() - 1;
    if (modifiedSeconds > kLimit) return Clock::time_point::max();
    if (modifiedSeconds < -kLimit) return Clock::time_point::min();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(modifiedSeconds) + std::chrono::nanoseconds(modifiedNanoseconds)));
  }
};

// Whether two stamps are of one file: the same device and inode, whatever its size and time.
inline bool SameFile(const FileStamp& one, const FileStamp& other) {
  return one.device == other.device && one.inode == other.inode;
}

// What a run read through a folder's entry: the file as the read opened it (links followed), and the entry
// itself (for a symbolic link, the link), looked at just before that open. A stamp left empty matches no
// file, so a look that failed never passes for the entry read.
struct ReadStamp {
  FileStamp file;
  FileStamp entry;
};

inline FileStamp StampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  return stamp;
}

}  // namespace platform
