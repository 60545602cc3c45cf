#include "records/FlatFileFolders.h"

#include "records/TimeFormat.h"

namespace records {

FlatFileFolders::Instrument& FlatFileFolders::For(const platform::FolderItemPtr& dataFolder,
                                                  const std::string& instrument) {
  if (dataFolder != mDataFolder &&
      (!dataFolder || !mDataFolder || dataFolder->NativePath() != mDataFolder->NativePath())) {
    mInstruments.clear();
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
  }
  return entry.file;
}

}  // namespace records
