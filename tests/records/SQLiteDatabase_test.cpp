/*
 * Tests SQLiteDatabase against a fresh file holding table t, whose CHECK rejects values of a at 10
 * or above. The tests cover the error state after each call, prepared and cached statements, bind
 * types, record sets, and a statement that outlives its database object. Error, ErrorCode and
 * ErrorMessage describe only the latest call, including calls made through a statement. Stored
 * values are read back through SqliteFile, a separate connection, so they show what reached the
 * file.
 */
#include "records/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/SqliteFile.h"
#include "support/TempDir.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  // Every test starts from a newly created file with table t, so row ids begin at 1.
  void SetUp() override {
    db.DatabaseFile(platform::FolderItem::Make(Path()));
    ASSERT_TRUE(db.CreateDatabaseFile());
    db.SQLExecute("CREATE TABLE t (a INTEGER CHECK (a < 10), b)");
    ASSERT_FALSE(db.Error());
  }
  std::string Path() const { return tmp.file("t.sqlite"); }

  TempDir tmp;
  SQLiteDatabase db;
};

TEST_F(SQLiteDatabaseTest, ErrorDescribesOnlyTheMostRecentOperation) {
  db.SQLExecute("INSERT INTO nosuch VALUES (1)");
  EXPECT_TRUE(db.Error());
  // 1 is SQLite's generic error code.
  EXPECT_EQ(db.ErrorCode(), 1);
  EXPECT_EQ(db.ErrorMessage(), "no such table: nosuch");
  db.SQLExecute("INSERT INTO t VALUES (1, 2)");
  EXPECT_FALSE(db.Error());
  EXPECT_EQ(db.ErrorCode(), 0);
  EXPECT_EQ(db.ErrorMessage(), "");
  // A successful call resets all three error fields to their empty values.
  EXPECT_EQ(db.LastRowID(), 1);
}

TEST_F(SQLiteDatabaseTest, StatementFailureIsRecordedOnTheConnection) {
  std::unique_ptr<SQLitePreparedStatement> insert = db.Prepare("INSERT INTO t (a, b) VALUES (?, ?)");
  ASSERT_TRUE(insert);
  // 11 breaks the CHECK on a. The failure shows up on db, not on the statement.
  insert->SQLExecute({int64_t{11}, std::string_view("x")});
  EXPECT_TRUE(db.Error());
  EXPECT_EQ(db.ErrorCode(), 19);  // the primary code of a constraint failure
  EXPECT_EQ(db.ErrorMessage(), "CHECK constraint failed: a < 10");
  // The same statement stays usable after a failed run.
  insert->SQLExecute({int64_t{5}, std::string_view("y")});
  EXPECT_FALSE(db.Error());

  // A statement that cannot compile gives nullptr and leaves its message on the connection.
  EXPECT_EQ(db.Prepare("INSERT INTO nosuch VALUES (?)"), nullptr);
  EXPECT_TRUE(db.Error());
  EXPECT_EQ(db.ErrorMessage(), "no such table: nosuch");
}

TEST_F(SQLiteDatabaseTest, BindTypeDecidesTheStoredType) {
  db.SQLExecute("CREATE TABLE u (a, b)");
  std::unique_ptr<SQLitePreparedStatement> insert = db.Prepare("INSERT INTO u (a, b) VALUES (?, ?)");
  ASSERT_TRUE(insert);
  insert->BindType(0, SQLitePreparedStatement::kInteger);
  insert->BindType(1, SQLitePreparedStatement::kText);
  // kInteger on a turns the int64 4294967295 into a 64-bit integer. kText on b stores 7 as the
  // text "7", whose hex is 37.
  insert->SQLExecute({int64_t{4294967295}, int64_t{7}});
  // The string "12" is stored as integer 12 under kInteger. The three bytes a, NUL, b keep their
  // NUL as text, giving hex 610062.
  insert->SQLExecute({std::string_view("12"), std::string_view("a\0b", 3)});
  ASSERT_FALSE(db.Error()) << db.ErrorMessage();
  SqliteFile check(Path());
  EXPECT_EQ(check.Rows("SELECT typeof(a), a, typeof(b), hex(b) FROM u ORDER BY rowid"),
            (Rows{{"integer", "4294967295", "text", "37"}, {"integer", "12", "text", "610062"}}));
}

TEST_F(SQLiteDatabaseTest, RecordSetWalksTheRowsToItsEnd) {
  // One SQLExecute call runs both statements.
  db.SQLExecute("INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, 'two');");
  std::unique_ptr<RecordSet> rows = db.SQLSelect("SELECT a, b FROM t ORDER BY a");
  ASSERT_TRUE(rows);
  // A record set with rows is already positioned on the first row, so no MoveNext comes before the
  // first read.
  ASSERT_FALSE(rows->Eof());
  EXPECT_EQ(rows->ColumnInt64(0), 1);
  EXPECT_EQ(rows->ColumnText(1), "one");
  rows->MoveNext();
  ASSERT_FALSE(rows->Eof());
  EXPECT_EQ(rows->ColumnText(1), "two");
  rows->MoveNext();
  EXPECT_TRUE(rows->Eof());

  // An empty result is still a record set, with Eof true at once and no error.
  rows = db.SQLSelect("SELECT a FROM t WHERE a > 5");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->Eof());
  EXPECT_FALSE(db.Error());

  EXPECT_EQ(db.SQLSelect("SELECT nosuch FROM t"), nullptr);
  EXPECT_TRUE(db.Error());
  EXPECT_EQ(db.ErrorMessage(), "no such column: nosuch");
}

TEST_F(SQLiteDatabaseTest, StatementOutlivingItsDatabaseObjectStillWorks) {
  std::unique_ptr<SQLitePreparedStatement> insert;
  {
    SQLiteDatabase other;
    other.DatabaseFile(platform::FolderItem::Make(Path()));
    ASSERT_TRUE(other.CreateDatabaseFile());
    insert = other.Prepare("INSERT INTO t (a, b) VALUES (?, ?)");
  }
  // Runs after other has been destroyed, so the statement must keep its own connection to the
  // file.
  insert->SQLExecute({int64_t{3}, std::string_view("late")});
  // Drops the statement before the file is checked through a separate connection.
  insert.reset();
  SqliteFile check(Path());
  EXPECT_EQ(check.Rows("SELECT a, b FROM t"), (Rows{{"3", "late"}}));
}

TEST_F(SQLiteDatabaseTest, CachedStatementIsCompiledOnce) {
  // PrepareCached returns a raw pointer, unlike Prepare. The same SQL text gives back the same
  // object.
  SQLitePreparedStatement* first = db.PrepareCached("INSERT INTO t (a) VALUES (?)");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(db.PrepareCached("INSERT INTO t (a) VALUES (?)"), first);
  EXPECT_EQ(db.PrepareCached("INSERT INTO nosuch (a) VALUES (?)"), nullptr);
  EXPECT_TRUE(db.Error());
}

TEST(SQLiteDatabase, OperationsWithoutAnOpenFileReportAnError) {
  // No DatabaseFile was set, so there is no file to create or run SQL on.
  SQLiteDatabase db;
  EXPECT_FALSE(db.CreateDatabaseFile());
  EXPECT_TRUE(db.Error());
  db.SQLExecute("SELECT 1");
  EXPECT_TRUE(db.Error());
  EXPECT_EQ(db.SQLSelect("SELECT 1"), nullptr);
  EXPECT_EQ(db.Prepare("SELECT 1"), nullptr);
}

}  // namespace
