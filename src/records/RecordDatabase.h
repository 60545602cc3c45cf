#pragma once

#include <memory>
#include <string>

#include "platform/FolderItem.h"
#include "platform/LogSink.h"
#include "platform/MutableMemoryBlock.h"
#include "platform/RuntimeException.h"
#include "records/SQLiteDatabase.h"

// A database failure, raised after its FATAL line; nothing catches it, so it ends the run.
TESVU_DECLARE_EXCEPTION(DatabaseGeneralException, platform::RuntimeException, "DatabaseGeneralException");

namespace records {

// The record database's schema statements, in the order they run. Each creates only what is missing.
extern const char* const kSchemaStatements[10];

// Opens or creates the database file fileName in folder's "database" folder and puts the schema in place.
// No connection (and no log line) when the folder, its "database" folder or the file item is not available.
// Raises DatabaseGeneralException, after a FATAL line, when the file cannot be opened or a schema statement
// fails. Each step waits up to busyTimeoutMilliseconds for another connection's lock.
std::shared_ptr<SQLiteDatabase> getDatabase(
    platform::LogSink& log, const platform::FolderItemPtr& folder, const std::string& fileName,
    int busyTimeoutMilliseconds = SQLiteDatabase::kBusyTimeoutMilliseconds);

// Stores one record block unless a record with its record number and time stamp is already stored: a
// Record row and its RecordProcess row in one transaction. True when stored (the caller counts it).
// Raises DatabaseGeneralException, after a FATAL line, when a step fails; that record's rows stay out.
bool writeRecordToDatabase(platform::LogSink& log, SQLiteDatabase& db,
                           const platform::MutableMemoryBlock& block);

}  // namespace records
