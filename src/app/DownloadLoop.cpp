#include "app/App.h"
#include "platform/Text.h"
#include "records/RecordBlock.h"
#include "recovery/RecordLog.h"
#include "settings/FolderUtils.h"

void App::processDownloads(const platform::FolderItemPtr& downloads, const platform::FolderItemPtr& data,
                           const platform::FolderItemPtr& archive) {
  int32_t taken = 0;
  // From the last entry to the first: a file that leaves the folder never renumbers those still to come.
  const int count = downloads->Count();
  for (int n = count; n >= 1; --n) {
    platform::FolderItemPtr entry = downloads->Item(n);
    if (!entry) continue;
    const std::string name = entry->Name();
    if (!FolderUtils::startsWith(name, "raw.") && !FolderUtils::endsWith(name, ".DAT")) continue;

    LogNewMessage("INFO", "Processing file:" + name);
    ++taken;
    if (!entry->Exists()) continue;

    {
      auto stream = platform::BinaryStream::Open(*entry);
      while (!stream->Eof()) {
        platform::MutableMemoryBlock block = getNextRecord(*stream);
        if (block.Size() <= 30) continue;
        ++mRecordsEncountered;
        if (mDoFlatfiles) writeRecordToFile(data, block, true);
        if (mDoDatabase) writeRecordToDatabase(block);
        // Numbers from 2147483648 on arrive negative, and the log ignores them.
        mExtractRecordLog->addRecordToRanges(static_cast<int32_t>(records::RecordNumberOf(block)));
      }
      stream->Close();
    }
    mExtractRecordLog->writeRCD();

    LogNewMessage("INFO", "Archive file:" + name);
    try {
      platform::FolderItemPtr target = archive->Child(name);
      if (target && target->Exists()) {
        LogNewMessage("WARNING", "Name conflict! A file with same name (" + name +
                                     ") is already in the archive folder.");
        LogNewMessage(
            "WARNING",
            "File not transfered from downloads to archive for safety. You will need to resolve this "
            "manually.");
      } else {
        entry->MoveFileTo(*archive);
      }
    } catch (const platform::IOException& e) {
      LogNewMessage("FATAL", e.Message + " cant move datafile to archive folder:" + e.Reason);
    }
  }
  if (taken == 0) {
    LogNewMessage("INFO", "No raw files found to process.");
  } else {
    LogNewMessage("INFO", "Processed and archived " + platform::CStr(taken) + " raw files");
  }
}
