#include "stores/store_util/store_text.h"

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/sql/connection.h"
#include "sdk/sql/statement.h"

namespace zarvo {
namespace {

// The declared types of the stores' tables: STRING gives NUMERIC affinity.
class StoreTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.OpenInMemory());
    ASSERT_TRUE(db_.Execute("CREATE TABLE t (guid STRING NOT NULL,name STRING NOT NULL,PRIMARY KEY (guid))"));
  }

  // Inserts a row the way older files were written: both values bound as TEXT.
  void InsertAsText(const std::string& guid, const std::string& name) {
    sql::Statement s(db_.GetUniqueStatement("INSERT INTO t (guid, name) VALUES (?, ?)"));
    s.BindString(0, guid);
    s.BindString(1, name);
    ASSERT_TRUE(s.Run());
  }
  void InsertAsStoreText(const std::string& guid, const std::string& name) {
    sql::Statement s(db_.GetUniqueStatement("INSERT INTO t (guid, name) VALUES (?, ?)"));
    ASSERT_TRUE(BindStoreText(&s, 0, guid));
    ASSERT_TRUE(BindStoreText(&s, 1, name));
    ASSERT_TRUE(s.Run());
  }
  // The name of the row whose guid matches, through the comparison the stores use.
  bool FindName(const std::string& guid, std::string* name) {
    sql::Statement s(db_.GetUniqueStatement("SELECT name FROM t WHERE " STORE_TEXT_EQUALS("guid")));
    BindStoreText(&s, 0, guid);
    if (!s.Step()) return false;
    *name = s.ColumnString(0);
    return true;
  }

  sql::Connection db_;
};

TEST_F(StoreTextTest, NumericLookingTextRoundTripsExactly) {
  const std::string values[] = {"007", "1.50", "1e3", " 12", "-0", "0x10", "12 ", "9223372036854775808",
                                "", "Ünïcode 漢字", std::string("a\0b", 3)};
  int i = 0;
  for (const std::string& v : values) InsertAsStoreText("g" + std::to_string(i++), v);
  sql::Statement s(db_.GetUniqueStatement("SELECT name, typeof(name) FROM t ORDER BY rowid"));
  for (const std::string& v : values) {
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnString(0), v);
    EXPECT_EQ(s.ColumnString(1), "blob");
  }
}

TEST_F(StoreTextTest, TextBindingLosesWhatTheBlobBindingKeeps) {
  // Why the helper exists: the same values bound as TEXT come back changed.
  InsertAsText("a", "007");
  InsertAsText("b", "1.50");
  std::string name;
  ASSERT_TRUE(FindName("a", &name));
  EXPECT_EQ(name, "7");
  ASSERT_TRUE(FindName("b", &name));
  EXPECT_EQ(name, "1.5");
}

TEST_F(StoreTextTest, ComparisonFindsRowsOfOlderFilesAndNewOnes) {
  InsertAsText("OLD-GUID", "old");
  InsertAsStoreText("NEW-GUID", "new");
  InsertAsStoreText("007", "numeric guid");
  std::string name;
  ASSERT_TRUE(FindName("OLD-GUID", &name));
  EXPECT_EQ(name, "old");
  ASSERT_TRUE(FindName("NEW-GUID", &name));
  EXPECT_EQ(name, "new");
  ASSERT_TRUE(FindName("007", &name));
  EXPECT_EQ(name, "numeric guid");
  EXPECT_FALSE(FindName("7", &name));
  EXPECT_FALSE(FindName("old-guid", &name));  // byte-exact, not case-folded

  // A plain comparison would miss the TEXT row: a BLOB never equals TEXT.
  sql::Statement plain(db_.GetUniqueStatement("SELECT name FROM t WHERE guid=?"));
  BindStoreText(&plain, 0, "OLD-GUID");
  EXPECT_FALSE(plain.Step());
}

TEST_F(StoreTextTest, EmptyTextIsNotNullAndUtf16IsStoredAsUtf8) {
  sql::Statement s(db_.GetUniqueStatement("INSERT INTO t (guid, name) VALUES (?, ?)"));
  ASSERT_TRUE(BindStoreText16(&s, 0, u"\u00e9t\u00e9"));
  ASSERT_TRUE(BindStoreText(&s, 1, ""));  // NOT NULL holds
  ASSERT_TRUE(s.Run());
  sql::Statement r(db_.GetUniqueStatement("SELECT guid, length(CAST(guid AS BLOB)), name IS NULL FROM t"));
  ASSERT_TRUE(r.Step());
  EXPECT_EQ(r.ColumnString16(0), u"\u00e9t\u00e9");
  EXPECT_EQ(r.ColumnInt(1), 5);
  EXPECT_EQ(r.ColumnInt(2), 0);
}

TEST_F(StoreTextTest, OrderingByBytesSortsOldAndNewRowsTogether) {
  InsertAsText("B", "1");
  InsertAsStoreText("A", "2");
  InsertAsStoreText("C", "3");
  sql::Statement s(db_.GetUniqueStatement("SELECT name FROM t ORDER BY CAST(guid AS BLOB)"));
  std::string order;
  while (s.Step()) order += s.ColumnString(0);
  EXPECT_EQ(order, "213");
}

}  // namespace
}  // namespace zarvo
