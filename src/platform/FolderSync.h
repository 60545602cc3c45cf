#pragma once

namespace platform {

// fsync of an open folder, so that the renames and new entries in it survive a power cut: 0, or the errno
// of the failure. A file system that does not offer it (older SMB shares, some FUSE and network mounts
// answer EINVAL or EOPNOTSUPP) has made the renames all the same, and nothing better can be done there.
int SyncFolder(int fd);

}  // namespace platform
