#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// flock's answers for a file system that has no locks (some network and FUSE file systems).
bool cannotLockHere(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

}  // namespace

FolderLock::FolderLock(const FolderItem& folder) {
  do {
    mFd = ::open(folder.NativePath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (mFd < 0 && errno == EINTR);
  if (mFd < 0) {
    mErrorNumber = errno;
    mState = State::Failed;
    return;
  }
  int rc;
  do {
    rc = ::flock(mFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    mState = State::Held;
    return;
  }
  mErrorNumber = errno;
  mState = errno == EWOULDBLOCK    ? State::HeldByOther
           : cannotLockHere(errno) ? State::Unsupported
                                   : State::Failed;
  ::close(mFd);
  mFd = -1;
}

FolderLock::~FolderLock() {
  // Closing the only descriptor releases the lock.
  if (mFd >= 0) ::close(mFd);
}

}  // namespace platform
