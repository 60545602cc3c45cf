#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStamp.h"

namespace platform {

class FolderItem;
using FolderItemPtr = std::shared_ptr<FolderItem>;

// A handle on a file or folder by its absolute path; the item need not exist. Items are shared; a null
// FolderItemPtr is "no item".
class FolderItem {
 public:
  enum PathKind { PathPOSIX = 1, PathURL = 2, PathNative = 3 };

  // Refuses an empty, relative or NUL-holding path (or a malformed file URL) with UnsupportedFormatException.
  explicit FolderItem(const std::string& path, int kind = PathNative);
  static FolderItemPtr Make(const std::string& path, int kind = PathNative) {
    return std::make_shared<FolderItem>(path, kind);
  }

  // No item for "", ".", ".." or a name holding "/": nothing taken from a record can leave the folder.
  FolderItemPtr Child(const std::string& name) const;
  // No item for the root.
  FolderItemPtr Parent() const;
  // Whether a "/"-separated component of path is "..", so that, joined to a folder, it could name something
  // outside that folder. In a URL path (kind PathURL) a percent-escaped dot counts as a dot.
  static bool HasParentComponent(std::string_view path, int kind);

  // Entries sorted by name in byte order. Count() lists the folder afresh; Item(n), n from 1, answers from
  // that listing (listing once if none was made), so entries below one that leaves keep their numbers.
  // A folder that cannot be opened, or whose reading fails part-way, keeps the entries read before the
  // failure, and ListingError() says why (0 when the listing is whole).
  int Count() const;
  FolderItemPtr Item(int n) const;
  int ListingError() const { return mListingError; }

  // These answer false also when the look itself fails: only for checks whose false ends the step loudly.
  // Where a false would lead to a write, ask Examine or ExamineEntry, which tell a failure from an absence.
  bool Exists() const;          // links followed: a link to nothing does not exist
  bool EntryExists() const;     // the entry itself, also a link to nothing
  bool Directory() const;       // an existing folder (links followed)
  bool IsRegularFile() const;   // an existing regular file (links followed)
  bool IsSymbolicLink() const;  // the entry itself is a symbolic link

  // One look at the entry, so that whether it is there and what it is cannot disagree. Only ENOENT means
  // gone; any other failure (no search right on the folder, an I/O error, a stale handle, a link that
  // loops, a part of the path that is no folder) leaves the entry's state unknown, with errorNumber saying
  // why.
  struct Look {
    enum Kind { Gone, RegularFile, NotRegularFile, CannotBeExamined };
    Kind kind = Gone;
    int errorNumber = 0;
  };
  Look Examine() const;       // links followed
  Look ExamineEntry() const;  // the entry itself: a symbolic link is NotRegularFile

  // The file's stamp (links followed); false when it cannot be read.
  bool Stamp(FileStamp& out) const;
  // The entry's own stamp (a symbolic link itself, not the file it leads to); false when it cannot be read.
  bool EntryStamp(FileStamp& out) const;
  bool IsReadable() const;
  bool IsWriteable() const;
  uint64_t Length() const;  // 0 when missing

  // Creates the folder; the result is only in LastErrorCode: 0, -5000 for refused access, else errno.
  void CreateAsFolder();
  int LastErrorCode() const { return mLastErrorCode; }

  // Moves this file, which was read as read says, into folder under its own name, never replacing an entry
  // of that name there: NameTaken, with nothing moved, when one stands there, also one that appears during
  // the move. Across file systems, and for a symbolic link on any, copies the bytes of the file read (the
  // same device and inode) under a hidden name (made new, never through a link), flushes, takes the name,
  // then removes the source (a link itself, never the file it leads to). Changed, with the source kept, when
  // another program changed the file read before its copy was flushed (no hidden copy is left), or put
  // another entry at its name before its removal (the archive keeps the copy of the bytes read). Raises
  // IOException.
  enum class MoveResult { Moved, NameTaken, Changed };
  MoveResult MoveFileTo(const FolderItem& folder, const ReadStamp& read);
  // Whether other is a regular file holding exactly this regular file's bytes (links followed): the sizes are
  // compared first, then the bytes in large chunks. A file that cannot be read is not the same.
  bool SameBytesAs(const FolderItem& other) const;
  // Renames this entry to target on the same file system, replacing a file of that name. Raises IOException.
  void RenameTo(const FolderItem& target) const;
  // Copies this file's bytes to target (created or replaced). Raises IOException.
  void CopyFileTo(const FolderItem& target) const;
  // Removes the file or empty folder. Raises IOException.
  void Remove();
  // Removes the entry only while it is still the one stamped (the same device and inode; a link itself):
  // false, with nothing removed, when another entry or none stands at the name. Raises IOException when the
  // look or the removal fails.
  bool RemoveIfStill(const FileStamp& entry);
  // Flushes the file's bytes, or the folder's entries, from the system's cache to the disk. A folder that may
  // not be read cannot be opened to flush it and is passed over. Raises IOException.
  void SyncToDisk() const;

  // The path with its longest existing part resolved (links, ".", ".."; realpath) and the rest appended
  // with "." dropped and ".." taken back, so that two ways to one place, existing or not, compare equal.
  // Only a part that is not there (or lies below a file) is appended unresolved: any other failure to
  // resolve (an I/O error, a link that loops) raises IOException, since the path as written could then
  // hide where a link leads.
  std::string ResolvedPath() const;

  std::string Name() const;
  std::string DisplayName() const { return Name(); }
  std::string NativePath() const { return mPath; }
  std::string POSIXPath() const { return mPath; }
  std::string URLPath() const;  // file:// and the percent-encoded path

 private:
  std::string mPath;  // absolute, no trailing "/" except for the root
  int mLastErrorCode = 0;
  mutable std::vector<std::string> mEntries;
  mutable bool mListed = false;
  mutable int mListingError = 0;
};

namespace SpecialFolder {
FolderItemPtr UserHome();         // $HOME
FolderItemPtr Documents();        // $HOME/Documents; no item when it is not there or is no folder
FolderItemPtr ApplicationData();  // $XDG_CONFIG_HOME when absolute, else $HOME/.config
FolderItemPtr CurrentWorkingDirectory();
FolderItemPtr Mount();      // the mount folder, whose parent is the file-system root
FolderItemPtr Root();       // "/"
FolderItemPtr Temporary();  // $TMPDIR or /tmp
}  // namespace SpecialFolder

// A new, not yet existing file item with a unique name in the temporary folder; no item on failure.
FolderItemPtr GetTemporaryFolderItem();

}  // namespace platform
