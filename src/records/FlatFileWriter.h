#pragma once

#include "platform/FolderItem.h"
#include "platform/LogSink.h"
#include "platform/MutableMemoryBlock.h"
#include "records/FlatFileFolders.h"
#include "recovery/RecordLog.h"
#include "settings/Configuration.h"

namespace records {

// What the flat-file writer needs from the run.
struct FlatFileContext {
  platform::LogSink& log;
  const Configuration& config;
  const RecordRecoveryUtils::RecordLog* recordLog;  // asked only when ignoreDuplicates is set
  bool ignoreDuplicates;
  // Kept by the run from record to record; without it every record builds its folder items and checks its
  // instrument folder afresh. The day files written and the folders and files made are noted there for
  // FlatFileFolders::SyncWritten.
  FlatFileFolders* folders = nullptr;
};

// What became of one record in the flat files.
enum class FlatFileResult {
  Written,     // its line was appended (the caller counts it)
  NotWritten,  // left out as already received, or written as raw bytes (nothing to count)
  LeftOut,     // its instrument name can never name a folder: logged FATAL, never to be written
  Refused,     // the file system refused its day file: logged FATAL; a later run may write it
};

// Appends one record to its instrument's datafile for the record's UTC day, under dataFolder. With text
// false the block's bytes are written as they are and nothing is counted. Before the first line of a run
// goes to a day file, a partial line at its end (bytes after its last LF, left by a run that was killed
// mid-write or by a power cut) is cut off with a WARNING. The line goes out in one write; a failed write or
// flush cuts the datafile back to its length before the record and raises the IOException. A datafile that
// cannot be opened or created is logged FATAL and the record is left out. A configuration without
// TimeFormat raises ConfigurationItemNotFoundException.
FlatFileResult writeRecordToFile(const FlatFileContext& context, const platform::FolderItemPtr& dataFolder,
                                 const platform::MutableMemoryBlock& block, bool text);

}  // namespace records
