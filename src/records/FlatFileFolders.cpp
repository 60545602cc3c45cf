#include "records/FlatFileFolders.h"

#include <cerrno>

#include "platform/RuntimeException.h"
#include "records/TimeFormat.h"

namespace records {

namespace {

// Flushes the items one by one; each leaves the list once it is on disk, or once it is found gone from its
// path (a shipping agent may take a day file as soon as it appears).
void SyncEach(std::map<std::string, platform::FolderItemPtr>& items) {
  while (!items.empty()) {
    try {
      items.begin()->second->SyncToDisk();
    } catch (const platform::IOException& e) {
      if (e.ErrorNumber != ENOENT && e.ErrorNumber != ENOTDIR) throw;
    }
    items.erase(items.begin());
  }
}

}  // namespace

FlatFileFolders::Instrument& FlatFileFolders::For(const platform::FolderItemPtr& dataFolder,
                                                  const std::string& instrument) {
  if (dataFolder != mDataFolder &&
      (!dataFolder || !mDataFolder || dataFolder->NativePath() != mDataFolder->NativePath())) {
    mInstruments.clear();  // the files written stay noted
  }
  mDataFolder = dataFolder;
  auto [it, added] = mInstruments.try_emplace(instrument);
  if (added && dataFolder) it->second.folder = dataFolder->Child(instrument);
  return it->second;
}

const platform::FolderItemPtr& FlatFileFolders::DayFile(Instrument& entry, uint32_t timestamp) {
  const int64_t day = timestamp / 86400;
  if (entry.folder && day != entry.day) {
    entry.file = entry.folder->Child(UnixSecondsToYearYearday(timestamp));
    entry.day = day;
    entry.fileWritten = false;  // the previous day's file, when written, is noted already
    entry.fileEndChecked = false;
  }
  return entry.file;
}

void FlatFileFolders::Written(Instrument& entry) {
  if (entry.fileWritten || !entry.file) return;
  mWritten.try_emplace(entry.file->NativePath(), entry.file);
  entry.fileWritten = true;
}

bool FlatFileFolders::FirstAppendSlow(Instrument& entry) {
  entry.fileEndChecked = true;
  return entry.file && mEndChecked.insert(entry.file->NativePath()).second;
}

void FlatFileFolders::Made(const platform::FolderItemPtr& item) {
  if (platform::FolderItemPtr folder = item ? item->Parent() : nullptr)
    mMade.try_emplace(folder->NativePath(), std::move(folder));
}

void FlatFileFolders::SyncWritten() {
  for (auto& [name, entry] : mInstruments) entry.fileWritten = false;
  SyncEach(mWritten);
  SyncEach(mMade);
}

}  // namespace records
