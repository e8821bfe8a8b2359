/*
 * Runs the storage against real SQLite files in a test directory. A test seeds favorites.db
 * through the storage, through a collection over it or with raw SQL, lets the UI loop and the
 * database thread run until idle, and then compares the loaded tree or the rows read back. The
 * connection closes on the database thread, so a test drops its storage or collection and flushes
 * that thread before it looks at the file from outside. PickleHex builds old records by hand, so
 * migration input doesn't depend on the current serializer.
 */
#include "stores/favorites/favorite_db_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/favorite_collection_impl.h"
#include "stores/favorites/favorite_data_format.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

// The hex of a pickle of 32-bit values and padded byte runs, for X'..' literals.
class PickleHex {
 public:
  // Writes the value lowest byte first, so 1 becomes 01 00 00 00. The cast to unsigned keeps the
  // shift well defined for negative values.
  PickleHex& Int(int32_t v) {
    for (int i = 0; i < 4; ++i) payload_.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  // The length is a separate argument because a UTF-16 keyword counts units, not bytes: "k\0w\0"
  // is 4 bytes with length 2. Padding is measured on the whole payload, which works because each
  // earlier write left it at a multiple of four; the 3 bytes of "a\0b" get one zero.
  PickleHex& Bytes(const std::string& bytes, int length) {
    Int(length);
    payload_ += bytes;
    while (payload_.size() % 4) payload_.push_back('\0');
    return *this;
  }
  std::string Hex() const {
    std::string all;
    // The header is the payload size without itself, so a lone Int(1) gives X'0400000001000000'.
    PickleHex header;
    header.Int(static_cast<int32_t>(payload_.size()));
    all = header.payload_ + payload_;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex = "X'";
    // The bytes are taken as unsigned so that values above 0x7f give an index from 0 to 15 instead
    // of a negative one.
    for (unsigned char c : all) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    return hex + "'";
  }

 private:
  std::string payload_;
};

// For files seeded by hand. The INSERT statements below name no columns, so they depend on this
// column order: guid, idx, name, url, type, parent_guid, serialized_data.
const char kSchema[] =
    "CREATE TABLE favorites (guid STRING NOT NULL,idx INTEGER NOT NULL,name STRING NOT NULL,url STRING,"
    "type INTEGER NOT NULL,parent_guid STRING,serialized_data BLOB,PRIMARY KEY (guid));"
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);";

// "title" or guid, with children in brackets: the shape and order of a loaded tree.
std::string Describe(const FavoriteFolder* folder) {
  std::string out;
  for (int i = 0; i < folder->child_count(); ++i) {
    const FavoriteItem* item = folder->GetChild(i);
    if (i) out += " ";
    out += item->guid() + "/" + std::to_string(item->GetType());
    if (!item->title().empty()) out += "/" + base::UTF16ToUTF8(item->title());
    // The cast relies on type 1 being a FavoriteFolder. A folder gets its brackets even without
    // children, so an empty one reads "S/1/-0[]" and can't be taken for a site.
    if (item->GetType() == 1) out += "[" + Describe(static_cast<const FavoriteFolder*>(item)) + "]";
  }
  return out;
}

// Holds one directory for the whole test, so successive loads, saves and raw queries see the same
// file.
class FavoriteDBStorageTest : public ::testing::Test {
 protected:
  base::FilePath file() const { return dir_.Append("favorites.db"); }

  // Loads the folder's file with a storage of its own; null when the load failed.
  std::unique_ptr<FavoriteFolder> LoadTree(std::unique_ptr<FavoriteDBStorage>* keep = nullptr) {
    // The callback writes into locals of this function, so it has to run before the function
    // returns; running both threads until idle sees to that. `called` tells a load that answered
    // null from one that never answered.
    auto storage = std::make_unique<FavoriteDBStorage>(dir_.path(), db_.runner());
    std::unique_ptr<FavoriteFolder> root;
    bool called = false;
    storage->Load(base::Bind(
        [](std::unique_ptr<FavoriteFolder>* out, bool* called, std::unique_ptr<FavoriteFolder> root) {
          *out = std::move(root);
          *called = true;
        },
        &root, &called));
    zarvo::RunStoresUntilIdle(&loop_, &db_);
    EXPECT_TRUE(called);
    if (keep) *keep = std::move(storage);
    // Does nothing when `keep` took the storage: the moved-from pointer is already null, the
    // connection stays open, and the flush below only drains the queue.
    storage.reset();
    db_.Flush();  // the connection closes
    return root;
  }
  // Reads the file (the storage's connection is closed by then).
  std::vector<std::string> Query(const std::string& sql) { return zarvo::QueryRows(file(), sql); }
  bool Save(FavoriteDBStorage* storage, std::vector<FavoriteData> rows, bool on_exit = false) {
    scoped_refptr<FavoriteSnapshot> snapshot(new FavoriteSnapshot);
    snapshot->rows = std::move(rows);
    // Stays -1 when the reply never comes, so a dropped save and a reported failure both return
    // false. The exit save has no reply, so its true says nothing about success; the caller has to
    // read the file.
    int result = -1;
    if (on_exit) {
      storage->SafeSaveFavoriteDataOnExit(snapshot);
    } else {
      storage->SaveFavoriteData(snapshot, base::Bind([](int* out, bool ok) { *out = ok; }, &result));
    }
    zarvo::RunStoresUntilIdle(&loop_, &db_);
    return on_exit || result == 1;
  }
  static FavoriteData Row(const std::string& guid, int idx, const std::string& name, int type = 0,
                          const std::string& parent = "") {
    FavoriteData row;
    row.guid = guid;
    row.idx = idx;
    row.name = base::UTF8ToUTF16(name);
    row.url = type == 0 ? "http://" + guid + ".example/" : "";
    row.type = type;
    row.parent_guid = parent;
    row.serialized_data = SerializeFavoriteData(FavoriteItemData());
    return row;
  }

  zarvo::StoreTestLoop loop_;
  zarvo::StoreTestDatabaseThread db_;
  zarvo::StoreTestDir dir_;
};

TEST_F(FavoriteDBStorageTest, ANewFileHasTheSchemaAndVersionsAndAnEmptyRoot) {
  std::unique_ptr<FavoriteFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->child_count(), 0);
  EXPECT_EQ(root->guid().size(), 36u);
  EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE type='table' ORDER BY name"),
            (std::vector<std::string>{
                "CREATE TABLE favorites (guid STRING NOT NULL,idx INTEGER NOT NULL,name STRING NOT NULL,"
                "url STRING,type INTEGER NOT NULL,parent_guid STRING,serialized_data BLOB,PRIMARY KEY (guid))",
                "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)"}));
  // These are kCompatibleVersion and kVersion; raising either constant means changing this
  // expectation too.
  EXPECT_EQ(Query("SELECT key, value FROM meta ORDER BY key"),
            (std::vector<std::string>{"last_compatible_version|1", "version|3"}));
}

// SQLite gives a column declared STRING numeric affinity, so a title bound as text would be turned
// into a number: "007" into 7, "1.50" into 1.5, "1e3" into 1000. Blobs are exempt from that
// conversion, so these titles come back unchanged only if they were bound as blobs.
TEST_F(FavoriteDBStorageTest, ItemsRoundTripThroughTheFileWithNumericLookingTitles) {
  {
    scoped_refptr<FavoriteCollectionImpl> collection(new FavoriteCollectionImpl(
        loop_.ui(), std::make_unique<FavoriteDBStorage>(dir_.path(), db_.runner()), nullptr));
    zarvo::RunStoresUntilIdle(&loop_, &db_);
    ASSERT_TRUE(collection->IsLoaded());
    collection->AddSite(GURL("http://a.example/"), u"007", nullptr, -1, "A", 1);
    FavoriteFolder* folder = collection->AddFolder(u"1.50", -1, "F", 1);
    collection->AddKeywordSite(GURL("http://k.example/"), u"1e3", folder, "K", std::string("a\0b", 3), true,
                               {u"kw", u"Ünï"}, -1, 1);
    collection->AddPushedSite(GURL("http://p.example/"), u" 12", folder, "P", 5, 6, 7, 8, -1, 1);
    collection->AddSystemFolder(u"-0", -1, "S", 1);
    collection->AddSite(GURL(), u"no url", nullptr, -1, "N", 1);
    collection->SaveNow();
    zarvo::RunStoresUntilIdle(&loop_, &db_);
  }
  // The collection and its storage ended with the block above, so this flush closes their
  // connection before LoadTree opens the file again.
  db_.Flush();
  std::unique_ptr<FavoriteFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Describe(root.get()), "A/0/007 F/1/1.50[K/0/1e3 P/0/ 12] S/1/-0[] N/0/no url");
  const FavoriteFolder* folder = static_cast<FavoriteFolder*>(root->GetChild(1));
  const FavoriteItemData& k = folder->GetChild(0)->data();
  EXPECT_EQ(k.url.spec(), "http://k.example/");
  // The explicit length 3 matters: a text cut at its first zero byte would come back as "a".
  EXPECT_EQ(k.aux_text, std::string("a\0b", 3));
  EXPECT_TRUE(k.aux_flag);
  EXPECT_EQ(k.keywords, (std::vector<base::string16>{u"kw", u"Ünï"}));
  const FavoriteItemData& p = folder->GetChild(1)->data();
  EXPECT_EQ(p.activation_count, 5);
  EXPECT_EQ(p.push_checksum, 8);
  EXPECT_TRUE(root->GetChild(2)->data().system_flag);
  EXPECT_EQ(root->GetChild(1)->parent(), nullptr);
  EXPECT_EQ(folder->GetChild(0)->parent(), folder);
  // Empty texts are NULL; the texts themselves are bytes, kept as given.
  EXPECT_EQ(Query("SELECT guid, url IS NULL, parent_guid IS NULL, typeof(name) FROM favorites ORDER BY guid"),
            (std::vector<std::string>{"A|0|1|blob", "F|1|1|blob", "K|0|0|blob", "N|1|1|blob", "P|0|0|blob",
                                      "S|1|1|blob"}));
}

TEST_F(FavoriteDBStorageTest, AFileTooNewIsRefusedAndLeftUntouched) {
  // The file is version 5 and readable down to version 4, while kVersion is 3. The comparison of
  // whole file bytes also catches a change to the meta table or the schema.
  ASSERT_TRUE(zarvo::RunSqlite3(file(), std::string(kSchema) + zarvo::MetaVersionsSql(5, 4) +
                                     "INSERT INTO favorites VALUES('G',0,'kept','http://k/',0,NULL,NULL);"));
  const std::string before = zarvo::FileBytes(file());
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(LoadTree(), nullptr);
  EXPECT_EQ(zarvo::FileBytes(file()), before);

  // A collection over it stays unloaded and never schedules a save.
  scoped_refptr<FavoriteCollectionImpl> collection(new FavoriteCollectionImpl(
      loop_.ui(), std::make_unique<FavoriteDBStorage>(dir_.path(), db_.runner()), nullptr));
  zarvo::RunStoresUntilIdle(&loop_, &db_);
  EXPECT_FALSE(collection->IsLoaded());
  // Dropping the collection gives an exit save its chance to run, and the flush lets it reach the
  // file before the bytes are compared again.
  collection = nullptr;
  db_.Flush();
  EXPECT_EQ(zarvo::FileBytes(file()), before);
}

TEST_F(FavoriteDBStorageTest, AVersionTwoFileIsMigrated) {
  // Version-2 properties: no format marker. The aux text holds a zero byte.
  const std::string site_data = PickleHex()
                                    .Int(1)
                                    .Bytes(std::string("k\0w\0", 4), 2)
                                    .Int(1)  // system flag: dropped by the migration
                                    .Int(1)
                                    .Bytes(std::string("a\0b", 3), 3)
                                    .Int(1)
                                    .Int(2)
                                    .Int(3)
                                    .Int(4)
                                    .Int(5)
                                    .Hex();
  // An empty text is just its length 0, with no bytes and no padding. The second value sets the
  // system flag, as in the site's record.
  const std::string folder_data = PickleHex().Int(0).Int(1).Int(0).Bytes("", 0).Int(0).Int(0).Int(0).Int(0).Int(0).Hex();
  ASSERT_TRUE(zarvo::RunSqlite3(
      file(), std::string(kSchema) + zarvo::MetaVersionsSql(2, 1) +
                  "INSERT INTO favorites VALUES('EMPTY',0,'empty folder',NULL,1,NULL," + folder_data + ");"
                  "INSERT INTO favorites VALUES('FULL',1,'full folder',NULL,1,NULL," + folder_data + ");"
                  "INSERT INTO favorites VALUES('SITE',2,'site','http://site.example/',0,NULL," + site_data + ");"
                  "INSERT INTO favorites VALUES('CHILD',0,'child','http://child.example/',0,'FULL',NULL);"
                  "INSERT INTO favorites VALUES('EMPTY-CHILDLESS-SITE',3,'plain','http://p.example/',0,NULL,NULL);"));
  std::unique_ptr<FavoriteFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  // EMPTY is gone because the migration drops folders without children, while FULL stays for its
  // one child. The remaining top-level items keep their order by idx: 1, 2, 3.
  EXPECT_EQ(Describe(root.get()), "FULL/1/full folder[CHILD/0/child] SITE/0/site EMPTY-CHILDLESS-SITE/0/plain");
  const FavoriteItemData& site = root->GetChild(1)->data();
  EXPECT_FALSE(site.system_flag);
  EXPECT_TRUE(site.aux_flag);
  EXPECT_EQ(site.aux_text, std::string("a\0b", 3));
  EXPECT_EQ(site.keywords, std::vector<base::string16>{u"kw"});
  EXPECT_EQ(site.activation_count, 1);
  EXPECT_EQ(site.push_checksum, 5);
  EXPECT_TRUE(root->GetChild(0)->data().folder_push_id == 0);
  EXPECT_EQ(Query("SELECT value FROM meta WHERE key='version'"), std::vector<std::string>{"3"});
  // Every row now holds the version-3 layout, as a blob, marker first.
  EXPECT_EQ(Query("SELECT guid, typeof(serialized_data), hex(substr(serialized_data, 5, 4)) FROM favorites "
                  "ORDER BY guid"),
            (std::vector<std::string>{"CHILD|blob|01000000", "EMPTY-CHILDLESS-SITE|blob|01000000",
                                      "FULL|blob|01000000", "SITE|blob|01000000"}));
}

// The rows are inserted out of order, so the result can't come from insertion order. Types 3 and 7
// load as sites, type 2 stays a reference, and the folder's children follow their idx: 0, 5, 9.
TEST_F(FavoriteDBStorageTest, RowsLoadByKindParentAndOrder) {
  ASSERT_TRUE(zarvo::RunSqlite3(
      file(), std::string(kSchema) + zarvo::MetaVersionsSql(3, 1) +
                  "INSERT INTO favorites VALUES('T3',1,'three',NULL,3,NULL,NULL);"
                  "INSERT INTO favorites VALUES('T7',2,'seven',NULL,7,NULL,NULL);"
                  "INSERT INTO favorites VALUES('F',0,'folder',NULL,1,NULL,NULL);"
                  "INSERT INTO favorites VALUES('C9',9,'nine','http://9/',0,'F',NULL);"
                  "INSERT INTO favorites VALUES('C0',0,'zero','http://0/',0,'F',NULL);"
                  "INSERT INTO favorites VALUES('C5',5,'five','http://5/',2,'F',NULL);"
                  "INSERT INTO favorites VALUES('UNDER-SITE',0,'under a site','http://u/',0,'T3',NULL);"
                  "INSERT INTO favorites VALUES('ORPHAN',1,'orphan','http://o/',0,'GONE',NULL);"
                  "INSERT INTO favorites VALUES('',3,'no guid','http://n/',0,NULL,NULL);"));
  std::unique_ptr<FavoriteFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  const std::string tree = Describe(root.get());
  EXPECT_EQ(tree.substr(0, tree.find(" ORPHAN")),
            "F/1/folder[C0/0/zero C5/2/five C9/0/nine] T3/0/three T7/0/seven " + root->GetChild(3)->guid() +
                "/0/no guid");
  EXPECT_EQ(root->GetChild(3)->guid().size(), 36u);  // an empty guid gets a new one
  // Children of a site and of no row end the top level, in parent_guid order.
  EXPECT_EQ(tree.substr(tree.find(" ORPHAN")), " ORPHAN/0/orphan UNDER-SITE/0/under a site");
}

TEST_F(FavoriteDBStorageTest, SavesRewriteTheTableAndMapUnknownKinds) {
  std::unique_ptr<FavoriteDBStorage> storage;
  ASSERT_NE(LoadTree(&storage), nullptr);
  EXPECT_TRUE(Save(storage.get(), {Row("A", 0, "a"), Row("B", 1, "b")}));
  FavoriteData odd = Row("X", 0, "odd");
  odd.type = 5;
  // Type 5 is stored as -1. The two C rows share the primary key, and the later one wins with idx
  // 2 instead of failing the save. A and B disappear because they are not in this snapshot.
  EXPECT_TRUE(Save(storage.get(), {odd, Row("C", 1, "c"), Row("C", 2, "c again")}));
  storage.reset();
  db_.Flush();
  EXPECT_EQ(Query("SELECT guid, idx, name, type FROM favorites ORDER BY guid"),
            (std::vector<std::string>{"C|2|c again|0", "X|0|odd|-1"}));
}

TEST_F(FavoriteDBStorageTest, CancelStopsSavesButNotTheExitSave) {
  std::unique_ptr<FavoriteDBStorage> storage;
  ASSERT_NE(LoadTree(&storage), nullptr);
  EXPECT_TRUE(Save(storage.get(), {Row("A", 0, "a")}));
  storage->Cancel();
  EXPECT_TRUE(storage->IsCancelled());
  // The rejected row B must not reach the file either; the final query would show it if the
  // cancelled save had still been written.
  EXPECT_FALSE(Save(storage.get(), {Row("B", 0, "b")}));
  EXPECT_TRUE(Save(storage.get(), {Row("C", 0, "c")}, /*on_exit=*/true));
  storage.reset();
  db_.Flush();
  EXPECT_EQ(Query("SELECT guid FROM favorites"), std::vector<std::string>{"C"});
}

TEST_F(FavoriteDBStorageTest, AFailedInsertRollsTheWholeSaveBackAndIsReported) {
  std::unique_ptr<FavoriteDBStorage> storage;
  // This first load only creates the table that the trigger needs. It keeps no storage, so its
  // connection is closed before the trigger is added from outside.
  ASSERT_NE(LoadTree(), nullptr);
  // Another writer's trigger makes one row fail.
  ASSERT_TRUE(zarvo::RunSqlite3(file(), "CREATE TRIGGER boom BEFORE INSERT ON favorites WHEN "
                                 "CAST(NEW.name AS TEXT) = 'boom' BEGIN SELECT RAISE(ABORT, 'no'); END;"));
  ASSERT_NE(LoadTree(&storage), nullptr);
  EXPECT_TRUE(Save(storage.get(), {Row("A", 0, "a"), Row("B", 1, "b")}));
  // By the time D fails, the old rows have been replaced and C is in. Finding A and B afterwards
  // shows that both steps were rolled back.
  EXPECT_FALSE(Save(storage.get(), {Row("C", 0, "c"), Row("D", 1, "boom"), Row("E", 2, "e")}));
  storage.reset();
  db_.Flush();
  EXPECT_EQ(Query("SELECT guid FROM favorites ORDER BY guid"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(FavoriteDBStorageTest, TheExitSaveWritesTheChangesOfTheLastSeconds) {
  {
    scoped_refptr<FavoriteCollectionImpl> collection(new FavoriteCollectionImpl(
        loop_.ui(), std::make_unique<FavoriteDBStorage>(dir_.path(), db_.runner()), nullptr));
    zarvo::RunStoresUntilIdle(&loop_, &db_);
    collection->AddSite(GURL("http://a.example/"), u"a", nullptr, -1, "A", 1);
    // The block ends before the scheduled save is due, so row A can reach the file only through
    // the save made when the collection goes away.
    loop_.Advance(1);  // scheduled, not yet written
  }
  db_.Flush();
  EXPECT_EQ(Query("SELECT guid FROM favorites"), std::vector<std::string>{"A"});
}

TEST_F(FavoriteDBStorageTest, ASecondLoadAnswersNullAtOnce) {
  std::unique_ptr<FavoriteDBStorage> storage;
  ASSERT_NE(LoadTree(&storage), nullptr);
  bool called = false;
  storage->Load(base::Bind(
      [](bool* called, std::unique_ptr<FavoriteFolder> root) {
        *called = true;
        EXPECT_EQ(root, nullptr);
      },
      &called));
  // Nothing runs the loop between Load and this check, so the callback must have been called
  // inside Load itself.
  EXPECT_TRUE(called);
}

}  // namespace
