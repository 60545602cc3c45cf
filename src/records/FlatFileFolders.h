#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/FolderItem.h"

namespace records {

// What the flat-file writer keeps from one record to the next within a run: the folder items of each
// instrument and of its current day file, so they are not built again per record, and whether the
// instrument folder has passed its check in this run. A folder that passed stays trusted for the run; the
// opening of each day file still proves that it exists and is a folder.
//
// It also notes the day files written, and the folders and day files made, since the last SyncWritten, so
// that the run can put them on disk once per raw file, before the RCD file names their records; and the day
// files whose end has been checked for a partial line in this run, which is done before the first append.
class FlatFileFolders {
 public:
  struct Instrument {
    platform::FolderItemPtr folder;  // none for a name Child refuses
    bool checked = false;            // passed its check in this run
    int64_t day = -1;                // the day (Unix seconds / 86400) of file
    platform::FolderItemPtr file;
    bool fileWritten = false;     // file is noted since the last SyncWritten
    bool fileEndChecked = false;  // file's end was checked for a partial line in this run
  };

  // The entry of an instrument under dataFolder; entries of another data folder are dropped.
  Instrument& For(const platform::FolderItemPtr& dataFolder, const std::string& instrument);
  // The day file of the record's time stamp, or none when the instrument has no folder item.
  static const platform::FolderItemPtr& DayFile(Instrument& entry, uint32_t timestamp);

  // Bytes went to the entry's current day file.
  void Written(Instrument& entry);
  // True once per run for each day file: the first append to it is about to happen, and what an earlier run
  // left at its end has to be checked first.
  bool FirstAppend(Instrument& entry) {
    if (entry.fileEndChecked) return false;
    return FirstAppendSlow(entry);
  }
  // The writer made this folder or file: the folder holding it gained an entry.
  void Made(const platform::FolderItemPtr& item);
  // Flushes to disk each day file written and each folder that gained an entry since the last call, each
  // once. One that no longer stands at its path (another program moved or deleted it, or a folder above it)
  // is passed over: nothing of the run's is left there to flush. Raises IOException at the first other
  // failure; what was not flushed stays noted for the next call.
  void SyncWritten();

  // A buffer for the record's line, reused from record to record.
  std::string line;

 private:
  bool FirstAppendSlow(Instrument& entry);

  platform::FolderItemPtr mDataFolder;
  std::unordered_map<std::string, Instrument> mInstruments;
  // By path, so that each is flushed once however often records alternate between days.
  std::map<std::string, platform::FolderItemPtr> mWritten;  // day files
  std::map<std::string, platform::FolderItemPtr> mMade;     // folders that gained an entry
  std::unordered_set<std::string> mEndChecked;              // day files by path
};

}  // namespace records
