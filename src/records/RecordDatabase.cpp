/*
 * Creates the record database and stores record blocks in it. getDatabase opens the file in a
 * folder's "database" folder and runs kSchemaStatements in order, failing at the first error with
 * a FATAL log line and DatabaseGeneralException. writeRecordToDatabase decodes a block and skips
 * it when its record number and time stamp are already stored. Otherwise it inserts the Record row
 * and its RecordProcess link inside one RecordTransaction, so a failed step leaves neither row.
 * Each failure is read from the connection's Error state after the call, because SQLiteDatabase
 * itself never raises.
 */
#include "records/RecordDatabase.h"

#include <string_view>

#include "platform/Text.h"
#include "records/PayloadText.h"
#include "records/RecordBlock.h"

namespace records {

// Each getDatabase runs these in this order. The IF NOT EXISTS and WHERE NOT EXISTS guards make a
// run on an existing file add nothing. The unique index on (recordnumber,timestamp) backs the
// duplicate check in writeRecordToDatabase.
const char* const kSchemaStatements[10] = {
    "CREATE TABLE IF NOT EXISTS Record (id INTEGER PRIMARY KEY, recordnumber INTEGER not null, timestamp "
    "INTEGER(4) not null, instrumentid TEXT not null, recordtype INTEGER(2) not null, created INTEGER(4) not "
    "null default (strftime('%s','now')), payload TEXT );",
    "CREATE UNIQUE INDEX IF NOT EXISTS idxUniqueRecordIdTimestamp ON Record (recordnumber,timestamp);",
    "CREATE INDEX IF NOT EXISTS idxRecordTimestamp ON Record (timestamp);",
    "CREATE INDEX IF NOT EXISTS idxRecordInstrumentId ON Record (instrumentid);",
    "CREATE INDEX IF NOT EXISTS idxRecordTimestampInstrumentId ON Record (timestamp,instrumentid);",
    "CREATE TABLE IF NOT EXISTS RecordProcess ( rid INTEGER not null , pid INTEGER not null, created "
    "INTEGER(4) "
    "not null default (strftime('%s','now')), PRIMARY KEY(rid,pid) );",
    "CREATE TABLE IF NOT EXISTS Process ( id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT not null,  owner "
    "TEXT "
    "not null, CONSTRAINT name_unique UNIQUE (name, owner) );",
    "INSERT INTO Process (name, owner) Select 'korbanix', 'TesvuApps'  WHERE NOT EXISTS (SELECT 1 FROM "
    "Process "
    "WHERE name = 'korbanix' AND owner = 'TesvuApps');",
    "CREATE TABLE IF NOT EXISTS RecordProcess ( rid INTEGER not null, pid INTEGER not null, timestamp "
    "INTEGER(4) "
    "not null default (strftime('%s','now')), PRIMARY KEY(rid,pid) ) WITHOUT ROWID;",
    "CREATE TRIGGER IF NOT EXISTS Delete_Record_RecordProcess_Trigger AFTER DELETE ON Record FOR EACH ROW  "
    "BEGIN "
    "DELETE FROM RecordProcess WHERE rid = OLD.id; END",
};

namespace {

// Five parameters, in the order of the BindType calls below: three integers, then the instrument
// id and the payload as text.
constexpr std::string_view kInsertRecord =
    "insert into record(recordnumber,timestamp,recordtype,instrumentid,payload) Values ( ?,?,?,?,?)";

// Logs fatal under FATAL but raises with message, so the log line can carry more detail than the
// exception text.
[[noreturn]] void Fail(platform::LogSink& log, const std::string& fatal, const std::string& message) {
  log.LogNewMessage("FATAL", fatal);
  throw DatabaseGeneralException(message);
}

// "<prefix>ErrorCode:<code>\n ErrorMsg:<message>\n"
std::string ErrorLines(std::string_view prefix, const SQLiteDatabase& db) {
  std::string text(prefix);
  text += "ErrorCode:";
  text += platform::CStr(db.ErrorCode());
  text += platform::EndOfLine;
  text += " ErrorMsg:";
  text += db.ErrorMessage();
  text += platform::EndOfLine;
  return text;
}

// "<prefix>ErrorCode:<code> msg:<message>"
std::string ShortError(std::string_view prefix, const SQLiteDatabase& db) {
  return std::string(prefix) + "ErrorCode:" + platform::CStr(db.ErrorCode()) + " msg:" + db.ErrorMessage();
}

constexpr std::string_view kWritePrefix = "writeRecordToDatabase(): SQLExecute() exception: ";

// A failed statement of the record's transaction, reported with the statement itself.
[[noreturn]] void FailStatement(platform::LogSink& log, const SQLiteDatabase& db, std::string_view sql) {
  std::string text = ErrorLines(kWritePrefix, db);
  text += "  For SQL:";
  text += sql;
  Fail(log, text, text);
}

// One record's transaction: begun on construction, rolled back on destruction unless committed, so a failed
// step leaves the connection outside any transaction. A failed begin raises before there is anything to
// roll back.
class RecordTransaction {
 public:
  // When BEGIN fails, FailStatement raises from the constructor. The destructor of an object that
  // was never fully constructed does not run, so no ROLLBACK is tried.
  RecordTransaction(platform::LogSink& log, SQLiteDatabase& db) : mLog(log), mDb(db) {
    mDb.SQLExecute("BEGIN TRANSACTION");
    if (mDb.Error()) FailStatement(mLog, mDb, "BEGIN TRANSACTION");
  }
  ~RecordTransaction() {
    // Before Commit, any way out of the scope, a return or an exception, undoes the record's
    // inserts.
    if (mCommitted) return;
    // Runs while a failure unwinds: a rollback that cannot even be issued is left to the connection's close.
    try {
      mDb.SQLExecute("ROLLBACK TRANSACTION");
    } catch (...) {
    }
  }
  RecordTransaction(const RecordTransaction&) = delete;
  RecordTransaction& operator=(const RecordTransaction&) = delete;

  void Commit() {
    mDb.SQLExecute("COMMIT TRANSACTION");
    if (mDb.Error()) FailStatement(mLog, mDb, "COMMIT TRANSACTION");
    mCommitted = true;
  }

 private:
  platform::LogSink& mLog;
  SQLiteDatabase& mDb;
  bool mCommitted = false;
};

}  // namespace

std::shared_ptr<SQLiteDatabase> getDatabase(platform::LogSink& log, const platform::FolderItemPtr& folder,
                                            const std::string& fileName, int busyTimeoutMilliseconds) {
  // Each missing piece returns no connection, with no log line and no exception, so the caller
  // must test for null.
  if (!folder || !folder->Exists() || !folder->Directory()) return nullptr;
  const platform::FolderItemPtr databaseFolder = folder->Child("database");
  if (!databaseFolder || !databaseFolder->Exists() || !databaseFolder->Directory()) return nullptr;
  platform::FolderItemPtr file = databaseFolder->Child(fileName);
  if (!file) return nullptr;

  auto db = std::make_shared<SQLiteDatabase>();
  db->DatabaseFile(std::move(file));
  // Set before CreateDatabaseFile, which applies the stored wait to the handle it opens.
  db->BusyTimeout(busyTimeoutMilliseconds);
  if (!db->CreateDatabaseFile()) {
    const std::string text =
        db->Error()
            ? "getDatabase():Failed connecting to database: db.ErrorCode:" + platform::CStr(db->ErrorCode()) +
                  "  db,ErrorMsg:" + db->ErrorMessage()
            : std::string("getDatabase():Failed connecting to database: No db.Error info was provided");
    Fail(log, text, text);
  }

  constexpr std::string_view prefix = "getDatabase(): SQLExecute() exception: ";
  for (int i = 0; i < 10; ++i) {
    const char* sql = kSchemaStatements[i];
    db->SQLExecute(sql);
    if (!db->Error()) continue;
    const std::string fatal = ErrorLines(prefix, *db) + "  For SQL:" + sql;
    // For the index statements (1 to 4) the exception carries the one-line message. For every
    // other statement it carries the full text with its SQL. The FATAL line always gets the full
    // text.
    const bool indexStatement = i >= 1 && i <= 4;
    Fail(log, fatal, indexStatement ? ShortError(prefix, *db) : fatal);
  }
  return db;
}

bool writeRecordToDatabase(platform::LogSink& log, SQLiteDatabase& db,
                           const platform::MutableMemoryBlock& block) {
  const RecordFields fields = ReadRecordFields(block);
  WarnIfUnrecognizedType(log, "writeRecordToDatabase()", fields);

  // The duplicate key is record number and time stamp alone, whatever the instrument.
  {
    const std::unique_ptr<RecordSet> rows = db.SQLSelect(
        "select rowid as rowid from record where recordnumber=" + platform::CStr(fields.RecordNumber) +
        " and timestamp=" + platform::CStr(fields.Timestamp) + ";");
    if (db.Error()) Fail(log, ErrorLines(kWritePrefix, db), ShortError(kWritePrefix, db));
    // A current row means the block is already stored. A missing record set with no error also
    // returns false. Only an empty result goes on to insert.
    if (!rows || !rows->Eof()) return false;
  }
  // Built only for a record that is stored: a raw file read again is all duplicates.
  const std::string payload = StoredPayloadText(fields.TypeByte, Payload(block));

  // From here until Commit, every raise leaves through the transaction's destructor, which rolls
  // back.
  RecordTransaction transaction(log, db);

  // Compiled once per connection; a statement that cannot be compiled is reported like a failed insert.
  SQLitePreparedStatement* insert = db.PrepareCached(kInsertRecord);
  // BindType positions count from 0 and map to the statement's parameters 1 to 5. payload is a
  // local that outlives this call, as the text binding requires.
  if (insert) {
    insert->BindType(0, SQLitePreparedStatement::kInteger);
    insert->BindType(1, SQLitePreparedStatement::kInteger);
    insert->BindType(2, SQLitePreparedStatement::kInteger);
    insert->BindType(3, SQLitePreparedStatement::kText);
    insert->BindType(4, SQLitePreparedStatement::kText);
    insert->SQLExecute({int64_t{fields.RecordNumber}, int64_t{fields.Timestamp}, int64_t{fields.RecordType},
                        std::string_view(fields.InstrumentID), std::string_view(payload)});
  }
  // A cached statement that could not be compiled leaves its compile error on the connection, so
  // it is reported like a failed insert.
  if (!insert || db.Error()) Fail(log, ErrorLines(kWritePrefix, db), ShortError(kWritePrefix, db));

  // The full 64-bit row id: a signed 32-bit one would point at the wrong row from 2147483648 on.
  const std::string linkSql =
      "insert into recordprocess(rid,pid) Values (" + platform::CStr(db.LastRowID()) + ", 1);";
  db.SQLExecute(linkSql);
  if (db.Error()) FailStatement(log, db, linkSql);

  // A failed commit raises here, and the destructor then rolls back both inserts, so no Record row
  // is left without its link.
  transaction.Commit();
  return true;
}

}  // namespace records
