/*
 * Flushes an open folder's entries to disk, treating an unsupported flush as done.
 */
#include "platform/FolderSync.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int SyncFolder(int fd) {
  if (::fsync(fd) == 0) return 0;
  return errno == EINVAL || errno == EOPNOTSUPP ? 0 : errno;
}

}  // namespace platform
