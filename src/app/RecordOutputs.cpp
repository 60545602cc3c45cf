/*
 * Member forwarders that hand the App's own state to the record and settings functions. They count
 * successful writes in the App's counters, which the run logs as its totals at the end.
 */
#include "app/App.h"
#include "records/FlatFileWriter.h"
#include "records/RecordDatabase.h"
#include "records/RecordDictionary.h"
#include "settings/Configuration.h"

std::shared_ptr<Configuration> App::getDeploymentConfig(const platform::FolderItemPtr& deployment,
                                                        const std::string& fileName) {
  // The :: prefix selects the free function. Without it, name lookup inside this member would find
  // the member itself and recurse.
  return ::getDeploymentConfig(deployment, fileName);
}

records::FlatFileResult App::writeRecordToFile(const platform::FolderItemPtr& dataFolder,
                                               const platform::MutableMemoryBlock& block, bool text) {
  // The context holds the App, its configuration, the record log pointer, the ignore-duplicates
  // switch and the flat-file folders, all read at the time of each call.
  const records::FlatFileContext context{*this, *mConfig, mExtractRecordLog.get(), mIgnoreDuplicateRecords,
                                         mFlatFileFolders.get()};
  const records::FlatFileResult result = records::writeRecordToFile(context, dataFolder, block, text);
  // Only a Written result is counted; any other result returns unchanged and leaves the file
  // counter alone.
  if (result == records::FlatFileResult::Written) ++mRecordsWrittenToFile;
  return result;
}

void App::writeRecordToDatabase(const platform::MutableMemoryBlock& block) {
  // The database counter grows only when the free function returns true.
  if (records::writeRecordToDatabase(*this, *mDatabase, block)) ++mRecordsWrittenToDatabase;
}

platform::Dictionary App::writeRecordToDictionary(const std::string& deployment,
                                                  const platform::MutableMemoryBlock& block) {
  return records::writeRecordToDictionary(*this, deployment, block);
}

std::shared_ptr<SQLiteDatabase> App::getDatabase(const platform::FolderItemPtr& folder,
                                                 const std::string& fileName) {
  return records::getDatabase(*this, folder, fileName);
}
