/*
 * Exercises the SQLite wrapper against real databases: opening settings, statement reuse, binary
 * values, nested transactions, the version table, closing and refused paths. Tests that need a
 * file, a second connection or a reopening use a fresh temporary folder, removed after each test;
 * the others run in memory. Results are mostly read back through SQL on the same connection, so
 * they show what SQLite holds rather than what the wrapper remembers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sdk/base/file_util.h"
#include "sdk/sql/connection.h"
#include "sdk/sql/meta_table.h"
#include "sdk/sql/statement.h"
#include "sdk/sql/transaction.h"

namespace sql {
namespace {

class SQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zarvo-sql-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = base::FilePath(tmpl);
    path_ = dir_.Append("test.db");
  }
  void TearDown() override { base::DeleteFile(dir_, true); }

  int CountRows(Connection& db, const char* table) {
    Statement s(db.GetUniqueStatement((std::string("SELECT COUNT(*) FROM ") + table).c_str()));
    // -1 marks a query that failed, which keeps a missing table apart from an empty one.
    return s.Step() ? s.ColumnInt(0) : -1;
  }

  base::FilePath dir_;
  base::FilePath path_;
};

TEST_F(SQLTest, OpensWithPageSizeCacheSizeAndExclusiveLocking) {
  Connection db;
  // The settings are applied while the file opens, and the page size takes effect only because the
  // database is still empty.
  db.set_page_size(32768);
  db.set_cache_size(32);
  db.set_exclusive_locking();
  ASSERT_TRUE(db.Open(path_));
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a INTEGER)"));
  ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (1)"));
  for (auto [pragma, value] : {std::pair{"PRAGMA page_size", "32768"},
                               std::pair{"PRAGMA cache_size", "32"},
                               std::pair{"PRAGMA locking_mode", "exclusive"}}) {
    Statement s(db.GetUniqueStatement(pragma));
    ASSERT_TRUE(s.Step()) << pragma;
    EXPECT_EQ(s.ColumnString(0), value) << pragma;
  }
  // The exclusive lock, taken by the write, keeps another connection out.
  Connection other;
  // Open fails by itself, without a later statement, because it ends with a probe that reads
  // sqlite_master and the lock blocks that read.
  EXPECT_FALSE(other.Open(path_));
}

TEST_F(SQLTest, CachedStatementNeverSeesTheLastUsersBindings) {
  Connection db;
  ASSERT_TRUE(db.OpenInMemory());
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a TEXT, b TEXT)"));
  {
    Statement s(db.GetCachedStatement(SQL_FROM_HERE, "INSERT INTO t (a, b) VALUES (?, ?)"));
    s.BindString(0, "one");
    s.BindString(1, "two");
    ASSERT_TRUE(s.Run());
  }
  for (int i = 0; i < 2; ++i) {
    // The same id gives the same prepared statement, reset: b, left unbound, is NULL.
    Statement s(db.GetCachedStatement(StatementID("insert"), "INSERT INTO t (a, b) VALUES (?, ?)"));
    s.BindString(0, "three");
    // The first pass binds both values and the second only a. Were the bindings not cleared when
    // the cached statement is handed out again, the second row would read "three/four" too.
    if (i == 0) s.BindString(1, "four");
    ASSERT_TRUE(s.Run());
  }
  Statement q(db.GetUniqueStatement("SELECT a, b FROM t ORDER BY rowid"));
  // The column type is kept beside the text because ColumnString gives an empty string for NULL,
  // so "three/" alone could not tell NULL from empty text.
  std::vector<std::pair<std::string, int>> rows;
  while (q.Step()) rows.push_back({q.ColumnString(0) + "/" + q.ColumnString(1), q.ColumnType(1)});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].first, "three/four");
  EXPECT_EQ(rows[2].first, "three/");
  EXPECT_EQ(rows[2].second, COLUMN_TYPE_NULL);
}

TEST_F(SQLTest, TextAndBlobsKeepEmbeddedNulBytes) {
  Connection db;
  ASSERT_TRUE(db.OpenInMemory());
  ASSERT_TRUE(db.Execute("CREATE TABLE t (s STRING, b BLOB)"));
  // The explicit lengths matter: built from the bare literals, the strings would end at the first
  // NUL, leaving "a" and an empty blob.
  const std::string text("a\0b", 3);
  const std::string blob("\0\1\0\2", 4);
  Statement ins(db.GetUniqueStatement("INSERT INTO t VALUES (?, ?)"));
  ins.BindString(0, text);
  ins.BindBlob(1, blob.data(), static_cast<int>(blob.size()));
  ASSERT_TRUE(ins.Run());
  Statement q(db.GetUniqueStatement("SELECT s, b FROM t"));
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.ColumnString(0), text);
  std::string read;
  ASSERT_TRUE(q.ColumnBlobAsString(1, &read));
  EXPECT_EQ(read, blob);
  ASSERT_TRUE(q.ColumnBlobAsString(0, &read));  // text read as bytes
  EXPECT_EQ(read, text);
  EXPECT_EQ(q.ColumnString16(0), std::u16string(u"a\0b", 3));
}

TEST_F(SQLTest, NestedTransactionRollbackUndoesTheOuterOne) {
  Connection db;
  ASSERT_TRUE(db.OpenInMemory());
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a INTEGER)"));
  {
    Transaction outer(&db);
    ASSERT_TRUE(outer.Begin());
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (1)"));
    {
      Transaction inner(&db);
      ASSERT_TRUE(inner.Begin());
      ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (2)"));
    }  // rolled back at scope end
    // The inner rollback only lowers the nesting from 2 to 1 and marks the connection. This commit
    // reaches 0, finds the mark, runs ROLLBACK and answers false, so row 1 is lost along with row
    // 2.
    EXPECT_FALSE(outer.Commit());
  }
  EXPECT_EQ(CountRows(db, "t"), 0);
  {
    Transaction t(&db);
    // Begin succeeds again because the failed commit cleared the mark.
    ASSERT_TRUE(t.Begin());
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(t.Commit());
  }
  EXPECT_EQ(CountRows(db, "t"), 1);
  // Both earlier inserts were undone, so the table was empty and the new row gets rowid 1,
  // although its value is 3.
  EXPECT_EQ(db.GetLastInsertRowId(), 1);
}

TEST_F(SQLTest, MetaTableIsCreatedOnceWithBothVersions) {
  {
    // The inner scope closes this connection, so the values checked further down must come from
    // the file.
    Connection db;
    ASSERT_TRUE(db.Open(path_));
    MetaTable meta;
    ASSERT_TRUE(meta.Init(&db, 3, 1));
    EXPECT_EQ(meta.GetVersionNumber(), 3);
    EXPECT_EQ(meta.GetCompatibleVersionNumber(), 1);
    Statement schema(db.GetUniqueStatement("SELECT sql FROM sqlite_master WHERE name='meta'"));
    ASSERT_TRUE(schema.Step());
    // SQLite keeps the text of the CREATE statement, so a change of spacing or column types in
    // MetaTable::Init shows up here.
    EXPECT_EQ(schema.ColumnString(0),
              "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)");
    // Replaces the row written by Init; 4 differs from every version passed to Init, so reading it
    // later proves the update was stored.
    meta.SetCompatibleVersionNumber(4);
  }
  Connection db;
  ASSERT_TRUE(db.Open(path_));
  MetaTable meta;
  ASSERT_TRUE(meta.Init(&db, 1, 1));  // an existing table keeps its values
  EXPECT_EQ(meta.GetVersionNumber(), 3);
  EXPECT_EQ(meta.GetCompatibleVersionNumber(), 4);
  // The 7 shows that a failed lookup leaves the caller's variable untouched.
  int missing = 7;
  EXPECT_FALSE(meta.GetValue("nothing", &missing));
  EXPECT_EQ(missing, 7);
}

TEST_F(SQLTest, ClosingInvalidatesStatementsAndFailuresAreReported) {
  Connection db;
  ASSERT_TRUE(db.OpenInMemory());
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a INTEGER)"));
  // Both the cache and this object hold the statement. Close drops the cache's reference, then
  // finalizes whatever is still registered as open, which is how it reaches this one.
  Statement held(db.GetCachedStatement(SQL_FROM_HERE, "SELECT a FROM t"));
  EXPECT_TRUE(held.is_valid());
  EXPECT_FALSE(Statement(db.GetUniqueStatement("SELEKT nonsense")).is_valid());
  db.Close();
  EXPECT_FALSE(held.is_valid());
  EXPECT_FALSE(held.Step());
  EXPECT_FALSE(held.Succeeded());
  EXPECT_FALSE(db.Execute("SELECT 1"));
  Statement after(db.GetUniqueStatement("SELECT 1"));
  EXPECT_FALSE(after.Step());

  // A file that is not a database does not open.
  ASSERT_EQ(base::WriteFile(path_, "not a database file at all, not at all", 38), 38);
  Connection bad;
  // sqlite3_open_v2 does not read the file's header, so the failure comes from the probe query,
  // after which the connection closes itself again.
  EXPECT_FALSE(bad.Open(path_));
  EXPECT_FALSE(bad.is_open());
}

// SQLite opens its files by path: a link at the file's name, or in place of its folder,
// is never followed.
TEST_F(SQLTest, ALinkAtTheFileOrInPlaceOfItsFolderIsNeverOpened) {
  const base::FilePath real = dir_.Append("real.db");
  // A valid database is made first, so following either link would open it; the refusals can then
  // be put down to the links.
  Connection made;
  ASSERT_TRUE(made.Open(real));
  made.Close();
  ASSERT_EQ(symlink(real.value().c_str(), path_.value().c_str()), 0);
  // This link points back at the test's own folder, so folder/real.db names the same file as
  // real.db. The folder step refuses it, while SQLITE_OPEN_NOFOLLOW refuses the link at the file's
  // name.
  ASSERT_EQ(symlink(dir_.value().c_str(), dir_.Append("folder").value().c_str()), 0);
  for (const base::FilePath& linked : {path_, dir_.Append("folder").Append("real.db")}) {
    SCOPED_TRACE(linked.value());
    Connection refused;
    EXPECT_FALSE(refused.Open(linked));
    EXPECT_FALSE(refused.OpenReadOnly(linked));
    EXPECT_FALSE(refused.is_open());
  }
}

}  // namespace
}  // namespace sql
