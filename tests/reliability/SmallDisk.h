#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// A memory file system of a chosen size mounted on a folder for the life of the object (root only).
namespace reliability {

class SmallDisk {
 public:
  SmallDisk(std::string folder, uint64_t bytes) : mFolder(std::move(folder)) {
    if (geteuid() != 0) {
      mError = "mounting a file system needs root";
      return;
    }
    if (::mount("tmpfs", mFolder.c_str(), "tmpfs", 0, options(bytes).c_str()) != 0) {
      mError = std::string("mount -t tmpfs: ") + std::strerror(errno);
      return;
    }
    mMounted = true;
  }
  ~SmallDisk() {
    if (mMounted) ::umount2(mFolder.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mMounted; }
  const std::string& error() const { return mError; }

  // Changes the size; the file system keeps what it holds. False when refused (smaller than its content).
  bool resize(uint64_t bytes) {
    return ::mount("tmpfs", mFolder.c_str(), "tmpfs", MS_REMOUNT, options(bytes).c_str()) == 0;
  }
  uint64_t used() const {
    struct statvfs s {};
    if (::statvfs(mFolder.c_str(), &s) != 0) return 0;
    return static_cast<uint64_t>(s.f_blocks - s.f_bfree) * s.f_frsize;
  }

 private:
  static std::string options(uint64_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

  std::string mFolder;
  std::string mError;
  bool mMounted = false;
};

// The folder made, on a small file system of its own when asked (16 MiB): that disk, unmounted when it goes,
// or none. A disk that could not be mounted says why.
inline std::unique_ptr<SmallDisk> folderOnItsOwnDisk(const std::string& folder, bool ownFileSystem) {
  std::filesystem::create_directories(folder);
  return ownFileSystem ? std::make_unique<SmallDisk>(folder, 16ull << 20) : nullptr;
}

}  // namespace reliability
