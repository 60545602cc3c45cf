#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/FolderItem.h"

namespace records {

// What the flat-file writer keeps from one record to the next within a run: the folder items of each
// instrument and of its current day file, so they are not built again per record, and whether the
// instrument folder has passed its check in this run. A folder that passed stays trusted for the run; the
// opening of each day file still proves that it exists and is a folder.
//
// It also notes the day files written, and the folders and day files made, since the last SyncWritten, so
// that the run can put them on disk once per raw file, before the RCD file names their records.
class FlatFileFolders {
 public:
  struct Instrument {
    platform::FolderItemPtr folder;  // none for a name Child refuses
    bool checked = false;            // passed its check in this run
    int64_t day = -1;                // the day (Unix seconds / 86400) of file
    platform::FolderItemPtr file;
    bool fileWritten = false;  // file is noted since the last SyncWritten
  };

  // The entry of an instrument under dataFolder; entries of another data folder are dropped.
  Instrument& For(const platform::FolderItemPtr& dataFolder, const std::string& instrument);
  // The day file of the record's time stamp, or none when the instrument has no folder item.
  static const platform::FolderItemPtr& DayFile(Instrument& entry, uint32_t timestamp);

  // Bytes went to the entry's current day file.
  void Written(Instrument& entry);
  // The writer made this folder or file: the folder holding it gained an entry.
  void Made(const platform::FolderItemPtr& item);
  // Flushes to disk each day file written and each folder that gained an entry since the last call, each
  // once. Raises IOException at the first that fails; what was not flushed stays noted for the next call.
  void SyncWritten();

  // A buffer for the record's line, reused from record to record.
  std::string line;

 private:
  platform::FolderItemPtr mDataFolder;
  std::unordered_map<std::string, Instrument> mInstruments;
  // By path, so that each is flushed once however often records alternate between days.
  std::map<std::string, platform::FolderItemPtr> mWritten;  // day files
  std::map<std::string, platform::FolderItemPtr> mMade;     // folders that gained an entry
};

}  // namespace records
