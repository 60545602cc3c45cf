#pragma once

#include <string>

#include "platform/FolderItem.h"

namespace platform {

// An exclusive advisory lock (flock) on a folder, held until the object goes. The folder is opened read-only,
// so the lock needs no right beyond reading it and leaves no file behind.
class FolderLock {
 public:
  enum class State {
    Held,         // this process holds the lock
    HeldByOther,  // another open file holds it: nothing was taken
    Unsupported,  // the folder's file system cannot lock; ErrorNumber says why
    Failed,  // the folder cannot be opened (no read right), or flock failed otherwise; ErrorNumber says why
  };

  // Tries once, without waiting.
  explicit FolderLock(const FolderItem& folder);
  ~FolderLock();  // releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State Result() const { return mState; }
  int ErrorNumber() const { return mErrorNumber; }

 private:
  int mFd = -1;
  State mState = State::Failed;
  int mErrorNumber = 0;
};

}  // namespace platform
