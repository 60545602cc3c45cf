/*
 * Checks how records::getDatabase opens or creates the SQLite file under a deployment's database
 * folder and runs the schema statements in order, and how records::writeRecordToDatabase stores
 * one framed block as a Record row plus a RecordProcess link. Each fixture builds a fresh
 * temporary folder open to all users, so an unprivileged child can create files there. SqliteFile
 * is a second, independent connection: it sets up state, holds locks and reads results back.
 * Failure cases expect a DatabaseGeneralException whose message, and whose single FATAL log line,
 * give the SQLite error code, its message and, for most steps, the SQL that failed.
 */
#include "records/RecordDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/RecordBlocks.h"
#include "records/SqliteFile.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// The schema statements exactly as the database must receive them.
const std::vector<std::string> kStatements = {
    "CREATE TABLE IF NOT EXISTS Record (id INTEGER PRIMARY KEY, recordnumber INTEGER not null, timestamp "
    "INTEGER(4) "
    "not null, instrumentid TEXT not null, recordtype INTEGER(2) not null, created INTEGER(4) not null "
    "default "
    "(strftime('%s','now')), payload TEXT );",
    "CREATE UNIQUE INDEX IF NOT EXISTS idxUniqueRecordIdTimestamp ON Record (recordnumber,timestamp);",
    "CREATE INDEX IF NOT EXISTS idxRecordTimestamp ON Record (timestamp);",
    "CREATE INDEX IF NOT EXISTS idxRecordInstrumentId ON Record (instrumentid);",
    "CREATE INDEX IF NOT EXISTS idxRecordTimestampInstrumentId ON Record (timestamp,instrumentid);",
    "CREATE TABLE IF NOT EXISTS RecordProcess ( rid INTEGER not null , pid INTEGER not null, created "
    "INTEGER(4) not "
    "null default (strftime('%s','now')), PRIMARY KEY(rid,pid) );",
    "CREATE TABLE IF NOT EXISTS Process ( id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT not null,  owner "
    "TEXT not "
    "null, CONSTRAINT name_unique UNIQUE (name, owner) );",
    "INSERT INTO Process (name, owner) Select 'korbanix', 'TesvuApps'  WHERE NOT EXISTS (SELECT 1 FROM "
    "Process WHERE "
    "name = 'korbanix' AND owner = 'TesvuApps');",
    "CREATE TABLE IF NOT EXISTS RecordProcess ( rid INTEGER not null, pid INTEGER not null, timestamp "
    "INTEGER(4) not "
    "null default (strftime('%s','now')), PRIMARY KEY(rid,pid) ) WITHOUT ROWID;",
    "CREATE TRIGGER IF NOT EXISTS Delete_Record_RecordProcess_Trigger AFTER DELETE ON Record FOR EACH ROW  "
    "BEGIN "
    "DELETE FROM RecordProcess WHERE rid = OLD.id; END",
};

// What sqlite_master keeps of a statement: the text without "IF NOT EXISTS " and without the closing ";".
std::string Stored(std::string sql) {
  // find returns npos when the phrase is absent, and erase then throws std::out_of_range, so every
  // statement passed here must contain it; 14 is the length of "IF NOT EXISTS " with its trailing
  // space.
  sql.erase(sql.find("IF NOT EXISTS "), 14);
  // At most one trailing ';' is removed; the trigger statement has none and stays whole.
  if (!sql.empty() && sql.back() == ';') sql.pop_back();
  return sql;
}

// Common start of each FATAL line and exception message from a failed store; each case appends the
// error code and the rest.
const std::string P = "writeRecordToDatabase(): SQLExecute() exception: ErrorCode:";

class RecordDatabaseTest : public ::testing::Test {
 protected:
  // Builds dep/database, the layout getDatabase looks for under the deployment folder; an explicit
  // chmod sets 0777 at each level whatever the process umask, so a child run without privileges
  // can create the file.
  void SetUp() override {
    OpenToEveryone(tmp.path());
    fs::create_directories(tmp.file("dep/database"));
    ::chmod(tmp.file("dep").c_str(), 0777);
    ::chmod(tmp.file("dep/database").c_str(), 0777);
  }

  // The path getDatabase is expected to create or open: the deployment folder, then database, then
  // the file name.
  std::string DbPath() const { return tmp.file("dep/database/dep.sqlite"); }
  platform::FolderItemPtr Deployment() const { return platform::FolderItem::Make(tmp.file("dep")); }
  // A short wait for a busy database: the cases below hold a lock until the step has failed.
  std::shared_ptr<SQLiteDatabase> Open() {
    // The same call returns null for a bad folder or file name and throws DatabaseGeneralException
    // when SQLite refuses, as the cases below show.
    return records::getDatabase(log, Deployment(), "dep.sqlite", /*busyTimeoutMilliseconds=*/50);
  }

  // Removed together with the fixture; log collects every line the code under test emits, each
  // prefixed with its level.
  TempDir tmp;
  RecordingLog log;
};

TEST_F(RecordDatabaseTest, SchemaStatementsAreTheExactTexts) {
  // Pins both the count and each text; any changed text would also change what sqlite_master keeps
  // and break the next case.
  ASSERT_EQ(kStatements.size(), 10u);
  for (std::size_t i = 0; i < kStatements.size(); ++i)
    EXPECT_EQ(records::kSchemaStatements[i], kStatements[i]);
}

TEST_F(RecordDatabaseTest, NewFileReceivesTheWholeSchemaAndTheProcessRow) {
  // A fresh file must open without a single log line.
  ASSERT_TRUE(Open());
  EXPECT_TRUE(log.lines.empty());
  SqliteFile check(DbPath());
  // Eight objects, not ten: statement 8 is an insert, and statement 9 names RecordProcess again
  // under IF NOT EXISTS, so once statement 6 has made the table it creates nothing.
  const Rows expected = {
      {"Record", Stored(kStatements[0])},
      {"idxUniqueRecordIdTimestamp", Stored(kStatements[1])},
      {"idxRecordTimestamp", Stored(kStatements[2])},
      {"idxRecordInstrumentId", Stored(kStatements[3])},
      {"idxRecordTimestampInstrumentId", Stored(kStatements[4])},
      {"RecordProcess", Stored(kStatements[5])},
      {"Process", Stored(kStatements[6])},
      {"Delete_Record_RecordProcess_Trigger", Stored(kStatements[9])},
  };
  // Ordering by rowid checks the creation order; automatic objects named sqlite%, such as the
  // UNIQUE constraint's index and the AUTOINCREMENT sequence table, are left out.
  EXPECT_EQ(check.Rows("select name, sql from sqlite_master where name not like 'sqlite%' order by rowid"),
            expected);
  // The guarded insert runs once on a new file, so the Process row gets id 1.
  EXPECT_EQ(check.Rows("select id, name, owner from Process"), (Rows{{"1", "korbanix", "TesvuApps"}}));
  // A created column (statement 6's shape) rather than timestamp (statement 9's) shows the first
  // definition won.
  EXPECT_EQ(check.Rows("select name from pragma_table_info('RecordProcess')"),
            (Rows{{"rid"}, {"pid"}, {"created"}}));
  EXPECT_NO_THROW(check.Rows("select rowid from RecordProcess"));  // an ordinary table with a row id
}

TEST_F(RecordDatabaseTest, SecondOpenChangesNothing) {
  {
    // Scoped so this connection is closed before the schema is read and the file reopened.
    auto db = Open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(records::writeRecordToDatabase(log, *db, Block("abc", 0, 1, 100, "x")));
  }
  // A new connection for each read, so before and after both see committed state.
  const auto schema = [&] {
    SqliteFile check(DbPath());
    return check.Rows("select type, name, sql from sqlite_master order by rowid");
  };
  const Rows before = schema();
  ASSERT_TRUE(Open());
  EXPECT_EQ(schema(), before);
  SqliteFile check(DbPath());
  // The NOT EXISTS guard keeps a second open from adding another Process row.
  EXPECT_EQ(check.Value("select count(*) from Process"), "1");
  EXPECT_EQ(check.Value("select count(*) from Record"), "1");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(RecordDatabaseTest, SecondRecordProcessShapeIsKeptAndStoredInto) {
  {
    SqliteFile setup(DbPath());
    // Creating RecordProcess first in statement 9's shape, WITHOUT ROWID and with a timestamp
    // column, turns statement 6 into a no-op; the writer must still link into it, and timestamp
    // gets its default because the link insert names only rid and pid.
    setup.Exec(kStatements[8]);
  }
  auto db = Open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(records::writeRecordToDatabase(log, *db, Block("abc", 0, 1, 100, "x")));
  SqliteFile check(DbPath());
  EXPECT_EQ(check.Value("select sql from sqlite_master where name = 'RecordProcess'"),
            Stored(kStatements[8]));
  // rid 1 is the first Record id, pid 1 the Process row.
  EXPECT_EQ(check.Rows("select rid, pid from RecordProcess"), (Rows{{"1", "1"}}));
  EXPECT_EQ(check.Value("select timestamp is not null from RecordProcess"), "1");
}

TEST_F(RecordDatabaseTest, NoConnectionAndNoLogLineWhenAFolderOrTheFileItemIsMissing) {
  // plainfile stands where a folder is expected, nodb lacks the database subfolder, and dbfile
  // holds a file named database instead of a folder.
  tmp.write("plainfile", "x");
  fs::create_directories(tmp.file("nodb"));
  fs::create_directories(tmp.file("dbfile"));
  tmp.write("dbfile/database", "x");
  struct Case {
    const char* name;
    platform::FolderItemPtr folder;
    std::string fileName;
  };
  // The last three cases use the valid deployment with a file name that is "..", holds a slash, or
  // is empty; each must be refused.
  const std::vector<Case> cases = {
      {"no folder", nullptr, "dep.sqlite"},
      {"folder missing", platform::FolderItem::Make(tmp.file("missing")), "dep.sqlite"},
      {"folder is a file", platform::FolderItem::Make(tmp.file("plainfile")), "dep.sqlite"},
      {"no database folder", platform::FolderItem::Make(tmp.file("nodb")), "dep.sqlite"},
      {"database is a file", platform::FolderItem::Make(tmp.file("dbfile")), "dep.sqlite"},
      {"file name ..", Deployment(), ".."},
      {"file name with a slash", Deployment(), "a/b.sqlite"},
      {"empty file name", Deployment(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called without the timeout argument, so its default applies.
    EXPECT_EQ(records::getDatabase(log, c.folder, c.fileName), nullptr);
  }
  // None of these refusals may log, unlike the SQLite failures further down.
  EXPECT_TRUE(log.lines.empty());
  // Empty shows that no database file was created for the cases that use the valid deployment
  // folder.
  EXPECT_TRUE(fs::is_empty(tmp.file("dep/database")));
}

// Requires call to throw DatabaseGeneralException with this message, that class name and error
// number 0, and the log to hold exactly one line, the fatal text at FATAL level; fatal and message
// differ where the exception leaves out the SQL.
void ExpectDatabaseFailure(const std::function<void()>& call, RecordingLog& log, const std::string& fatal,
                           const std::string& message) {
  try {
    call();
    // Reached only when call returned without throwing.
    ADD_FAILURE() << "no DatabaseGeneralException";
  } catch (const DatabaseGeneralException& e) {
    EXPECT_EQ(e.Message, message);
    EXPECT_STREQ(e.ClassName(), "DatabaseGeneralException");
    EXPECT_EQ(e.ErrorNumber, 0);
  }
  // Checked even when nothing was thrown, so a failed case also shows what was logged.
  EXPECT_EQ(log.lines, std::vector<std::string>{"FATAL " + fatal});
}

TEST_F(RecordDatabaseTest, FileThatCannotBeOpenedIsADatabaseFailure) {
  // With a folder at the database path SQLite cannot open the file and reports code 14; the log
  // and the exception carry the same text.
  fs::create_directories(DbPath());  // a folder where the file should be
  const std::string text =
      "getDatabase():Failed connecting to database: db.ErrorCode:14  db,ErrorMsg:unable to open database "
      "file";
  ExpectDatabaseFailure([&] { Open(); }, log, text, text);
}

TEST_F(RecordDatabaseTest, FileThatCannotBeCreatedInAReadOnlyFolderIsADatabaseFailure) {
  ::chmod(tmp.file("dep/database").c_str(), 0555);
  EXPECT_UNPRIVILEGED([&] {
    // Results inside the child are collected through ChildChecks and handed back by Result().
    ChildChecks checks;
    try {
      Open();
      checks.Expect(false, "no exception");
    } catch (const DatabaseGeneralException& e) {
      checks.ExpectEq(
          e.Message,
          "getDatabase():Failed connecting to database: db.ErrorCode:14  db,ErrorMsg:unable to open "
          "database file",
          "message");
    }
    // Only the number of log lines is checked in this case.
    checks.Expect(log.lines.size() == 1, "one FATAL line");
    return checks.Result();
  });
}

TEST_F(RecordDatabaseTest, ReadOnlyEmptyFileFailsAtTheFirstSchemaStatement) {
  ::chmod(tmp.write("dep/database/dep.sqlite", "").c_str(), 0444);
  EXPECT_UNPRIVILEGED([&] {
    ChildChecks checks;
    const std::string fatal =
        "getDatabase(): SQLExecute() exception: ErrorCode:8\n ErrorMsg:attempt to write a "
        "readonly database\n  For SQL:" +
        kStatements[0];
    try {
      Open();
      checks.Expect(false, "no exception");
    } catch (const DatabaseGeneralException& e) {
      checks.ExpectEq(e.Message, fatal, "message");
    }
    checks.Expect(log.lines == std::vector<std::string>{"FATAL " + fatal}, "FATAL line");
    return checks.Result();
  });
}

// Each case prepares the file so that exactly one schema statement fails, then checks the FATAL
// line and the exception for it.
TEST_F(RecordDatabaseTest, FailedSchemaStatementIsLoggedAndRaisedWithItsText) {
  // Statement 1's stored form with its ';' put back, usable as setup SQL so that Record exists,
  // holding rows, before getDatabase runs.
  const std::string recordTable = Stored(kStatements[0]) + ";";
  struct Case {
    const char* name;
    std::string setup;
    bool holdSharedLock;  // another connection keeps a read transaction open during the open
    // Another connection holds BEGIN EXCLUSIVE, so even statement 1 meets a locked file.
    bool holdExclusiveLock;
    int statement;  // from 1
    // The SQLite error code as it appears in the text.
    std::string code;
    std::string message;
  };
  // IF NOT EXISTS does not help when the name belongs to another kind of object, so each clash
  // makes its statement fail; duplicate keys make the unique index (2) fail; a view named Process
  // makes the insert (8) fail; and an open read transaction keeps statement 8, the first that has
  // to write once the schema exists, from completing.
  const std::vector<Case> cases = {
      {"1: an index named Record", "CREATE TABLE t(a); CREATE INDEX Record ON t(a);", false, false, 1, "1",
       "there is already an index named Record"},
      {"1: locked by another writer", "", false, true, 1, "5", "database is locked"},
      {"2: duplicate keys",
       recordTable + "INSERT INTO Record (recordnumber,timestamp,instrumentid,recordtype) "
                     "VALUES (1,2,'a',0),(1,2,'b',0);",
       false, false, 2, "19", "UNIQUE constraint failed: Record.recordnumber, Record.timestamp"},
      {"3: a table of the index's name", "CREATE TABLE idxRecordTimestamp(a);", false, false, 3, "1",
       "there is already a table named idxRecordTimestamp"},
      {"4: a table of the index's name", "CREATE TABLE idxRecordInstrumentId(a);", false, false, 4, "1",
       "there is already a table named idxRecordInstrumentId"},
      {"5: a table of the index's name", "CREATE TABLE idxRecordTimestampInstrumentId(a);", false, false, 5,
       "1", "there is already a table named idxRecordTimestampInstrumentId"},
      {"6: an index named RecordProcess", "CREATE TABLE t(a); CREATE INDEX RecordProcess ON t(a);", false,
       false, 6, "1", "there is already an index named RecordProcess"},
      {"7: an index named Process", "CREATE TABLE t(a); CREATE INDEX Process ON t(a);", false, false, 7, "1",
       "there is already an index named Process"},
      {"8: Process is a view", "CREATE VIEW Process AS SELECT 1 AS id, 'a' AS name, 'b' AS owner;", false,
       false, 8, "1", "cannot modify Process because it is a view"},
      {"8: a reader holds the file", "", true, false, 8, "5", "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new file; clearing log keeps earlier cases' lines out of the
    // comparison.
    fs::remove(DbPath());
    log.lines.clear();
    SqliteFile other(DbPath());
    other.Exec(c.setup);
    if (c.holdSharedLock) {
      // Applies statements 1 to 9 but not the trigger, so getDatabase finds the earlier statements
      // already done.
      for (int i = 0; i < 9; ++i) other.Exec(kStatements[i]);
      // BEGIN alone takes no lock; the SELECT takes the shared lock, and the open transaction
      // keeps holding it.
      other.Exec("BEGIN");
      other.Rows("SELECT count(*) FROM Process");
    }
    if (c.holdExclusiveLock) other.Exec("BEGIN EXCLUSIVE");
    // statement counts from 1 and kStatements from 0.
    const std::string& sql = kStatements[c.statement - 1];
    const std::string prefix = "getDatabase(): SQLExecute() exception: ErrorCode:" + c.code;
    const std::string fatal = prefix + "\n ErrorMsg:" + c.message + "\n  For SQL:" + sql;
    // For the index statements, 2 to 5, the exception carries only the code and a " msg:" text
    // while the log line keeps the full form with the SQL; for any other statement both hold the
    // same text.
    const bool indexStatement = c.statement >= 2 && c.statement <= 5;
    ExpectDatabaseFailure([&] { Open(); }, log, fatal, indexStatement ? prefix + " msg:" + c.message : fatal);
  }
}

// A failure at statement 7, the index already named Process, leaves the earlier statements' tables
// and indexes in the file; the expected rows are in byte order, so capitalized names sort before
// idx.
TEST_F(RecordDatabaseTest, StatementsBeforeAFailedOneStayApplied) {
  {
    SqliteFile setup(DbPath());
    setup.Exec("CREATE TABLE t(a); CREATE INDEX Process ON t(a);");
  }
  EXPECT_THROW(Open(), DatabaseGeneralException);
  SqliteFile check(DbPath());
  EXPECT_EQ(
      check.Rows("select name from sqlite_master where name in ('Record', 'idxRecordTimestampInstrumentId', "
                 "'RecordProcess') order by name"),
      (Rows{{"Record"}, {"RecordProcess"}, {"idxRecordTimestampInstrumentId"}}));
}

// ---- storing records ----

class RecordWriterTest : public RecordDatabaseTest {
 protected:
  // If the open fails, the ASSERT in SetUp stops the case before its body runs.
  void SetUp() override {
    RecordDatabaseTest::SetUp();
    db = Open();
    ASSERT_TRUE(db);
  }
  // True when a new row was written, false when the key was already there, as the cases below
  // show.
  bool Store(const platform::MutableMemoryBlock& block) {
    return records::writeRecordToDatabase(log, *db, block);
  }

  // The connection shared by a case; cases that need the file closed reset it first.
  std::shared_ptr<SQLiteDatabase> db;
};

TEST_F(RecordWriterTest, StoresTheRecordAndLinksItToThisProgram) {
  EXPECT_TRUE(Store(Block("ABC", 0, 42, 1500000000, "hello")));
  SqliteFile check(DbPath());
  // The instrument text is stored lower-cased, created gets its default, and the link pairs the
  // new id with Process id 1.
  EXPECT_EQ(
      check.Rows("select id, recordnumber, timestamp, recordtype, instrumentid, payload, created is not null "
                 "from Record"),
      (Rows{{"1", "42", "1500000000", "0", "abc", "hello", "1"}}));
  EXPECT_EQ(check.Rows("select rid, pid, created is not null from RecordProcess"), (Rows{{"1", "1", "1"}}));
  EXPECT_TRUE(log.lines.empty());
}

// Type 0 stores the payload as text cut at the first zero byte and type 1 as upper-case hex text;
// only the low byte decides, so 256 acts as 0, while low byte 2 (2, or 258 = 0x0102) is unknown,
// warns, and falls back to hex. recordtype keeps the whole 16-bit value.
TEST_F(RecordWriterTest, PayloadFormFollowsTheTypeByteAndTheWholeTypeIsStored) {
  struct Case {
    uint16_t recordType;
    std::string payload;
    std::string storedHex;  // hex(payload) of the stored text
    // Whether the single WARNING line for an unknown type byte is expected.
    bool warns;
  };
  const std::vector<Case> cases = {
      {0, std::string("ab\0cd", 5), "6162", false},  // text ends at the first 0 byte
      {0, std::string("\0abc", 4), "", false},
      {0, "", "", false},
      {0, "\xff\xfe", "FFFE", false},  // bytes that are no UTF-8 reach the database unchanged
      {1, "", "", false},
      {1, "\x0a\xff", "30414646", false},  // the text "0AFF"
      {2, "\x0a\xff", "30414646", true},
      {256, "text", "74657874", false},
      {258, "\x0a", "3041", true},
  };
  // Each case gets its own record number, so none hits the duplicate key and each row can be
  // selected alone.
  uint32_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(number);
    // Cleared for each case so that only this store's warning is compared.
    log.lines.clear();
    EXPECT_TRUE(Store(Block("abc", c.recordType, number, 1000, c.payload)));
    SqliteFile check(DbPath());
    EXPECT_EQ(check.Rows("select hex(payload), recordtype from Record where recordnumber = " +
                         std::to_string(number)),
              (Rows{{c.storedHex, std::to_string(c.recordType)}}));
    const std::vector<std::string> warning = {
        "WARNING writeRecordToDatabase() unrecognized recordType in record number:" + std::to_string(number) +
        "\ninstrumentID:abc recordType:2\nRecord written using type binary."};
    EXPECT_EQ(log.lines, c.warns ? warning : std::vector<std::string>{});
    ++number;
  }
}

// Only recordnumber and timestamp form the key: a new instrument, type or payload alone is refused
// as a duplicate, returning false without a log line, while a new timestamp makes a new record;
// 4294967295, the largest uint32 value, must come back unchanged.
TEST_F(RecordWriterTest, RecordNumberAndTimestampAloneAreTheDuplicateKey) {
  struct Step {
    const char* name;
    platform::MutableMemoryBlock block;
    bool stored;
  };
  const std::vector<Step> steps = {
      {"first", Block("abc", 0, 1, 1000, "a"), true},
      {"same block", Block("abc", 0, 1, 1000, "a"), false},
      {"other instrument", Block("xyz", 0, 1, 1000, "b"), false},
      {"other payload", Block("abc", 1, 1, 1000, "c"), false},
      {"other time stamp", Block("abc", 0, 1, 1001, "a"), true},
      {"largest numbers", Block("abc", 0, 4294967295u, 4294967295u, "m"), true},
      {"largest numbers again", Block("abc", 0, 4294967295u, 4294967295u, "m"), false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Store(s.block), s.stored);
  }
  EXPECT_TRUE(log.lines.empty());
  SqliteFile check(DbPath());
  EXPECT_EQ(
      check.Rows("select recordnumber, timestamp, instrumentid, payload from Record order by id"),
      (Rows{{"1", "1000", "abc", "a"}, {"1", "1001", "abc", "a"}, {"4294967295", "4294967295", "abc", "m"}}));
  // Only stored records are linked: three rows, three links.
  EXPECT_EQ(check.Value("select count(*) from RecordProcess"), "3");
}

TEST_F(RecordWriterTest, DuplicateWithAnUnknownTypeStillWarns) {
  // The first store warns too; that line is cleared so only the duplicate's output is counted.
  EXPECT_TRUE(Store(Block("abc", 2, 5, 1000, "a")));
  log.lines.clear();
  // The payload form is chosen, and warned about, whether or not the row is then stored.
  EXPECT_FALSE(Store(Block("abc", 2, 5, 1000, "a")));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(RecordWriterTest, InstrumentTextIsLowerCasedAndKeepsAllSixteenCharacters) {
  // All sixteen characters of the instrument field come through lower-cased, and a shorter one is
  // stored without padding.
  EXPECT_TRUE(Store(Block("ABCDEFGHIJKLMNOP", 0, 1, 1000, "")));
  EXPECT_TRUE(Store(Block("ABC", 0, 2, 1000, "")));
  SqliteFile check(DbPath());
  EXPECT_EQ(check.Rows("select instrumentid from Record order by id"), (Rows{{"abcdefghijklmnop"}, {"abc"}}));
}

TEST_F(RecordWriterTest, RowIdBeyondThirtyTwoBitsIsLinkedWhole) {
  {
    SqliteFile setup(DbPath());
    // A row id above 2^32 placed first makes the next id 4294967301 + 1 = 4294967302; the link
    // must hold that value whole, not cut to 32 bits.
    setup.Exec(
        "INSERT INTO Record (id, recordnumber, timestamp, instrumentid, recordtype) VALUES (4294967301, 9, "
        "9, "
        "'x', 0)");
  }
  EXPECT_TRUE(Store(Block("abc", 0, 1, 1000, "a")));
  SqliteFile check(DbPath());
  EXPECT_EQ(check.Value("select id from Record where recordnumber = 1"), "4294967302");
  EXPECT_EQ(check.Rows("select rid, pid from RecordProcess"), (Rows{{"4294967302", "1"}}));
}

// Each case breaks one step of a store on a fresh file, expects its FATAL line and exception, and
// then checks that neither a Record row nor a link is left; the texts that end in a newline
// without SQL have the shorter " msg:" form in the exception.
TEST_F(RecordWriterTest, FailedStepIsLoggedRaisedAndLeavesNothingOfTheRecord) {
  struct Case {
    const char* name;
    // Prepares the failure; what it returns is kept alive during the store.
    std::function<std::unique_ptr<SqliteFile>(SQLiteDatabase&)> provoke;
    std::string fatal;
    std::string message;  // empty: the same text as the FATAL line
  };
  // Captured by the lock cases, which open a second connection to the same file.
  const std::string path = DbPath();
  const std::vector<Case> cases = {
      {"3: record table dropped",
       [](SQLiteDatabase& d) {
         d.SQLExecute("DROP TABLE Record");
         return nullptr;
       },
       P + "1\n ErrorMsg:no such table: record\n", P + "1 msg:no such table: record"},
      {"3: another connection holds an exclusive lock",
       [&](SQLiteDatabase&) {
         // Returned so the exclusive lock lasts until holder is reset after the store.
         auto other = std::make_unique<SqliteFile>(path);
         other->Exec("BEGIN EXCLUSIVE");
         return other;
       },
       P + "5\n ErrorMsg:database is locked\n", P + "5 msg:database is locked"},
      {"4: already in a transaction",
       [](SQLiteDatabase& d) {
         // Leaves the connection inside a transaction, so the store's own BEGIN TRANSACTION fails.
         d.SQLExecute("BEGIN");
         return nullptr;
       },
       P + "1\n ErrorMsg:cannot start a transaction within a transaction\n  For SQL:BEGIN TRANSACTION", ""},
      {"5: insert refused",
       [](SQLiteDatabase& d) {
         // A BEFORE INSERT trigger that aborts makes the Record insert fail with code 19 and the
         // trigger's message.
         d.SQLExecute(
             "CREATE TRIGGER refuse BEFORE INSERT ON Record BEGIN SELECT RAISE(ABORT, 'record refused'); "
             "END");
         return nullptr;
       },
       P + "19\n ErrorMsg:record refused\n", P + "19 msg:record refused"},
      {"5: insert cannot be compiled",
       [](SQLiteDatabase& d) {
         // The view's empty result lets the step before pass, so the failure comes when the insert
         // into Record cannot be prepared.
         d.SQLExecute(
             "DROP TABLE Record; CREATE VIEW Record AS SELECT 0 AS rowid, 0 AS recordnumber, 0 AS timestamp "
             "WHERE 0");
         return nullptr;
       },
       P + "1\n ErrorMsg:cannot modify Record because it is a view\n",
       P + "1 msg:cannot modify Record because it is a view"},
      {"6: link refused",
       [](SQLiteDatabase& d) {
         // This refusal comes after the Record row was inserted, so the check below shows that row
         // rolled back with it.
         d.SQLExecute(
             "CREATE TRIGGER refuse BEFORE INSERT ON RecordProcess BEGIN SELECT RAISE(ABORT, 'link "
             "refused'); END");
         return nullptr;
       },
       P + "19\n ErrorMsg:link refused\n  For SQL:insert into recordprocess(rid,pid) Values (1, 1);", ""},
      {"7: a reader keeps the commit from its lock",
       [&](SQLiteDatabase&) {
         // The reader's shared lock lets the inserts run but keeps COMMIT from finishing; with the
         // 50 ms busy timeout it fails quickly with code 5.
         auto other = std::make_unique<SqliteFile>(path);
         other->Exec("BEGIN");
         other->Rows("SELECT count(*) FROM Process");
         return other;
       },
       P + "5\n ErrorMsg:database is locked\n  For SQL:COMMIT TRANSACTION", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the previous connection before its file is removed and made anew.
    db.reset();
    fs::remove(DbPath());
    db = Open();
    ASSERT_TRUE(db);
    log.lines.clear();
    // holder keeps any second connection, and so its lock, alive while the store runs.
    std::unique_ptr<SqliteFile> holder = c.provoke(*db);
    // The provoking SQL must itself succeed, or the case would test some other failure.
    ASSERT_FALSE(db->Error()) << db->ErrorMessage();
    ExpectDatabaseFailure([&] { Store(Block("abc", 0, 42, 1000, "x")); }, log, c.fatal,
                          c.message.empty() ? c.fatal : c.message);
    // Locks are released and the writer closed before reading back through a new connection.
    holder.reset();
    db.reset();
    SqliteFile check(DbPath());
    EXPECT_EQ(check.Value("select count(*) from RecordProcess"), "0");
    // In some cases Record is gone or a view; its rows are counted only where it is still a table.
    if (check.Value("select count(*) from sqlite_master where type = 'table' and name = 'Record'") == "1") {
      EXPECT_EQ(check.Value("select count(*) from Record"), "0");
    }
  }
}

// A failed record is rolled back, so the connection is not left inside its transaction.
TEST_F(RecordWriterTest, ConnectionIsUsableAgainAfterAFailedCommit) {
  {
    // The reader's shared lock makes the commit fail; the block's end closes the reader before the
    // retry.
    SqliteFile reader(DbPath());
    reader.Exec("BEGIN");
    reader.Rows("SELECT count(*) FROM Process");
    EXPECT_THROW(Store(Block("abc", 0, 42, 1000, "x")), DatabaseGeneralException);
  }
  // The same block now stores, so the failed attempt left neither a row nor an open transaction
  // behind.
  EXPECT_TRUE(Store(Block("abc", 0, 42, 1000, "x")));
  SqliteFile check(DbPath());
  EXPECT_EQ(check.Value("select count(*) from Record"), "1");
  EXPECT_EQ(check.Value("select count(*) from RecordProcess"), "1");
}

// A begin that fails has started nothing of its own, so it must not roll back the transaction it met.
TEST_F(RecordWriterTest, AFailedBeginLeavesTheOpenTransactionAlone) {
  // An outer transaction with a change of its own is open when the store runs, so the store's
  // BEGIN fails.
  db->SQLExecute("BEGIN");
  db->SQLExecute("CREATE TABLE kept(a)");
  ASSERT_FALSE(db->Error()) << db->ErrorMessage();
  EXPECT_THROW(Store(Block("abc", 0, 42, 1000, "x")), DatabaseGeneralException);
  // COMMIT succeeding shows that the outer transaction was still open, and the kept table that its
  // work was not rolled back.
  db->SQLExecute("COMMIT");
  EXPECT_FALSE(db->Error()) << db->ErrorMessage();
  db.reset();
  SqliteFile check(DbPath());
  EXPECT_EQ(check.Value("select count(*) from sqlite_master where name = 'kept'"), "1");
}

}  // namespace
