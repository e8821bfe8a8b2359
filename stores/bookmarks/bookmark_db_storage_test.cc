/*
 * Runs the bookmark storage against real SQLite files in a test folder, either alone through
 * LoadTree or beneath a whole collection through WithCollection. Many tests first write the file
 * with raw SQL, then check the loaded tree through Describe and the saved rows through Query,
 * which reads the file without the storage. Both helpers run the database thread dry before they
 * return normally, so a test may read or compare the file straight afterwards. The loop, the
 * thread and the folder live for one whole test, so a later load sees what an earlier save left.
 */
#include "stores/bookmarks/bookmark_db_storage.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/bookmark_utils.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

// Leaves out the index on idx, so a test can tell from its absence that a load changed nothing.
// The text ends in a semicolon, so version rows and inserts can be appended directly.
const char kSchema[] =
    "CREATE TABLE bookmarks (guid STRING NOT NULL,idx INTEGER NOT NULL,name STRING NOT NULL,url STRING,"
    "type INTEGER NOT NULL,parent_guid STRING,PRIMARY KEY (guid));"
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);";

// guid/name, folders with their children in brackets.
std::string Describe(const zarvo::BookmarkFolder* folder) {
  // Recurses once for each folder level, so it suits shallow trees only; the test with 200000
  // nested folders describes just the bottom one.
  std::string out;
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    const zarvo::Bookmark* item = folder->GetChild(i);
    if (i) out += " ";
    out += item->guid() + "/" + base::UTF16ToUTF8(item->title());
    // The type check is what makes the cast valid. A folder without children still gets its
    // brackets, as in "SELF/own parent[]".
    if (item->GetType() == 1) out += "[" + Describe(static_cast<const zarvo::BookmarkFolder*>(item)) + "]";
  }
  return out;
}

class BookmarkDBStorageTest : public ::testing::Test {
 protected:
  // Spelled out rather than taken from kFileName: if that constant changed, these tests would look
  // at a different file from the storage.
  base::FilePath file() const { return dir_.Append("bookmarks.db"); }

  // Returns null when the load was refused. With `keep` the storage outlives the call, so the
  // caller can go on to save through it; otherwise it is destroyed here and the thread flushed.
  std::unique_ptr<zarvo::RootBookmarkFolder> LoadTree(std::unique_ptr<BookmarkDBStorage>* keep = nullptr) {
    auto storage = std::make_unique<BookmarkDBStorage>(dir_.path(), db_.runner());
    std::unique_ptr<zarvo::RootBookmarkFolder> root;
    storage->Load(base::Bind([](std::unique_ptr<zarvo::RootBookmarkFolder>* out,
                                std::unique_ptr<zarvo::RootBookmarkFolder> root) { *out = std::move(root); },
                             &root));
    // Has to come before the storage is let go: replies are bound to weak pointers, so destroying
    // it earlier would drop the callback and leave `root` null. It also keeps the callback's
    // pointer to the local `root` from being used after the return.
    zarvo::RunStoresUntilIdle(&loop_, &db_);
    if (keep) *keep = std::move(storage);
    storage.reset();
    db_.Flush();
    return root;
  }
  // Opens a collection over the folder's file, runs `change` on it, and lets it go
  // (its exit save writes what is pending).
  template <typename Change>
  void WithCollection(Change change) {
    scoped_refptr<BookmarkCollectionImpl> collection(
        new BookmarkCollectionImpl(std::make_unique<BookmarkDBStorage>(dir_.path(), db_.runner()), loop_.ui()));
    zarvo::RunStoresUntilIdle(&loop_, &db_);
    // A failed ASSERT returns from this helper only; the test body that called it carries on.
    ASSERT_TRUE(collection->IsLoaded());
    change(collection.get());
    // Drops the reference held here, which sets off the exit save. The flush after it is needed
    // because that save runs on the database thread and could still be queued when the test
    // queries the file.
    collection = nullptr;
    db_.Flush();
  }
  // Each row comes back as one string with its columns joined by "|", for example "version|1".
  std::vector<std::string> Query(const std::string& sql) { return zarvo::QueryRows(file(), sql); }

  zarvo::StoreTestLoop loop_;
  zarvo::StoreTestDatabaseThread db_;
  zarvo::StoreTestDir dir_;
};

TEST_F(BookmarkDBStorageTest, ANewFileHasTheSchemaIndexAndVersions) {
  std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_TRUE(root->IsRootFolder());
  // The name filter hides the indexes SQLite creates by itself for PRIMARY KEY and UNIQUE. SQLite
  // keeps the text of a CREATE statement, so even a changed space in the schema shows up here.
  EXPECT_EQ(Query("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{
                "table|bookmarks|CREATE TABLE bookmarks (guid STRING NOT NULL,idx INTEGER NOT NULL,name STRING "
                "NOT NULL,url STRING,type INTEGER NOT NULL,parent_guid STRING,PRIMARY KEY (guid))",
                "index|bookmarks_idx_index|CREATE INDEX bookmarks_idx_index ON bookmarks(idx ASC)",
                "table|meta|CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)"}));
  EXPECT_EQ(Query("SELECT key, value FROM meta ORDER BY key"),
            (std::vector<std::string>{"last_compatible_version|1", "version|1"}));
}

TEST_F(BookmarkDBStorageTest, AFileTooNewIsRefusedAndLeftUntouched) {
  // Both versions are 2, above the 1 this storage supports.
  ASSERT_TRUE(zarvo::RunSqlite3(file(), std::string(kSchema) + zarvo::MetaVersionsSql(2, 2) +
                                            "INSERT INTO bookmarks VALUES('G',0,'kept','http://k/',0,NULL);"));
  const std::string before = zarvo::FileBytes(file());
  // A file that is too new gives null, whereas a damaged one gives an empty tree: here the data is
  // good and must not be replaced by a fresh file.
  EXPECT_EQ(LoadTree(), nullptr);
  EXPECT_EQ(zarvo::FileBytes(file()), before);
  EXPECT_EQ(Query("SELECT name FROM bookmarks"), std::vector<std::string>{"kept"});
  // The file was made without this index, so its absence shows that the load stopped before
  // completing the schema.
  EXPECT_TRUE(Query("SELECT name FROM sqlite_master WHERE type='index' AND name='bookmarks_idx_index'").empty());
}

TEST_F(BookmarkDBStorageTest, NestedFoldersLoadInIdxOrderAtEveryLevel) {
  // Rows go in out of idx order and with gaps, so insertion order cannot pass for the right one.
  // At the top, B (9), A (0) and T7 (3) are inserted in that order and must load as A, T7, B.
  ASSERT_TRUE(zarvo::RunSqlite3(file(), std::string(kSchema) + zarvo::MetaVersionsSql(1, 1) +
                                            "INSERT INTO bookmarks VALUES('B',9,'b','http://b/',0,NULL);"
                                            "INSERT INTO bookmarks VALUES('A',0,'a',NULL,1,NULL);"
                                            "INSERT INTO bookmarks VALUES('A2',5,'a2',NULL,1,'A');"
                                            "INSERT INTO bookmarks VALUES('A1',0,'a1','http://a1/',0,'A');"
                                            "INSERT INTO bookmarks VALUES('A3',9,'a3','http://a3/',0,'A');"
                                            "INSERT INTO bookmarks VALUES('X9',9,'x9','http://x9/',0,'A2');"
                                            "INSERT INTO bookmarks VALUES('X0',0,'x0',NULL,1,'A2');"
                                            "INSERT INTO bookmarks VALUES('Y5',5,'y5','http://y5/',0,'X0');"
                                            "INSERT INTO bookmarks VALUES('Y1',1,'y1','http://y1/',0,'X0');"
                                            "INSERT INTO bookmarks VALUES('T7',3,'seven','http://t7/',7,NULL);"));
  std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Describe(root.get()), "A/a[A1/a1 A2/a2[X0/x0[Y1/y1 Y5/y5] X9/x9] A3/a3] T7/seven B/b");
  EXPECT_EQ(root->GetChild(1)->GetType(), 0);  // an unknown type loads as a bookmark
  // Items directly in the root folder report a null parent, not the root; deeper ones point to
  // their folder, as the last check shows.
  EXPECT_EQ(root->GetChild(0)->parent(), nullptr);
  const zarvo::Bookmark* a2 = static_cast<zarvo::BookmarkFolder*>(root->GetChild(0))->GetChild(1);
  EXPECT_EQ(static_cast<const zarvo::BookmarkFolder*>(a2)->GetChild(0)->parent(), a2);
}

TEST_F(BookmarkDBStorageTest, RowsBelowNoFolderAreAttachedToTheRootAndKept) {
  ASSERT_TRUE(zarvo::RunSqlite3(
      file(), std::string(kSchema) + zarvo::MetaVersionsSql(1, 1) +
                  "INSERT INTO bookmarks VALUES('TOP',0,'top','http://top/',0,NULL);"
                  "INSERT INTO bookmarks VALUES('UNDER-URL',0,'under a bookmark','http://u/',0,'TOP');"
                  "INSERT INTO bookmarks VALUES('LOST',1,'lost parent','http://l/',0,'GONE');"
                  // Two folders naming each other, with a bookmark below one of them.
                  "INSERT INTO bookmarks VALUES('C1',2,'cycle one',NULL,1,'C2');"
                  "INSERT INTO bookmarks VALUES('C2',3,'cycle two',NULL,1,'C1');"
                  "INSERT INTO bookmarks VALUES('IN',0,'in the cycle','http://in/',0,'C2');"
                  "INSERT INTO bookmarks VALUES('SELF',4,'own parent',NULL,1,'SELF');"
                  "INSERT INTO bookmarks VALUES('',5,'no guid','http://n/',0,NULL);"));
  std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  // The row with an empty guid is given a new one on loading, which cannot be known beforehand and
  // is therefore read from the tree. It sits at position 1, after TOP, because rows that belong to
  // the root come before the stray ones.
  const std::string new_guid = root->GetChild(1)->guid();
  EXPECT_EQ(new_guid.size(), 36u);
  // The cycle is cut at C1, which goes to the root and brings C2 and IN along. IN is not attached
  // by itself, although its idx 0 is below C1's 2, because its parent C2 is a folder that gets
  // loaded.
  EXPECT_EQ(Describe(root.get()), "TOP/top " + new_guid +
                                      "/no guid UNDER-URL/under a bookmark LOST/lost parent "
                                      "C1/cycle one[C2/cycle two[IN/in the cycle]] SELF/own parent[]");
  EXPECT_EQ(CountBookmarkItems(root.get()), 8);

  // The next save keeps them, attached where they now are.
  WithCollection([](BookmarkCollectionImpl* collection) {
    EXPECT_EQ(CountBookmarkItems(collection->Root()), 8);
    // Gives the collection a change to save, and a save rewrites every row, including the ones
    // that were reattached.
    collection->AddBookmark("http://new/", u"new", nullptr, -1, "NEW", 1);
  });
  // The store writes its texts as blobs: a literal compares with them as text.
  EXPECT_EQ(Query("SELECT guid, parent_guid IS NULL FROM bookmarks WHERE CAST(guid AS TEXT) IN "
                  "('LOST','C1','C2','IN') ORDER BY guid"),
            (std::vector<std::string>{"C1|1", "C2|0", "IN|0", "LOST|1"}));
  // The eight loaded rows and NEW. C1 now has a NULL parent in the file, so the cycle is gone for
  // later loads.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM bookmarks"), std::vector<std::string>{"9"});
  root = LoadTree();
  EXPECT_EQ(Describe(root.get()).substr(0, 7), "TOP/top");
  // TOP, the item that had no guid, UNDER-URL, LOST, C1, SELF and NEW; C2 and IN stay below C1.
  EXPECT_EQ(root->GetChildCount(), 7);
}

TEST_F(BookmarkDBStorageTest, ItemsRoundTripWithNumericLookingTitlesAndNullColumns) {
  WithCollection([](BookmarkCollectionImpl* collection) {
    // SQLite gives a column declared STRING numeric affinity, so text that looks like a number
    // would be converted: "1.50" to 1.5, "1e3" to 1000, "007" to 7. Blobs are stored unchanged,
    // which is what this test relies on.
    zarvo::BookmarkFolder* folder = collection->AddFolder(u"1.50", nullptr, -1, "F", 1);
    zarvo::BookmarkFolder* inner = collection->AddFolder(u"1e3", folder, -1, "G", 1);
    // The same numeric-looking text serves as guid, URL and title, so all three columns are
    // covered.
    collection->AddBookmark("007", u"007", inner, -1, "007", 1);
    collection->AddBookmark("http://x/", u"-0", nullptr, -1, "H", 1);
    collection->AddBookmark("", u"no url", nullptr, -1, "N", 1);
  });
  std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Describe(root.get()), "F/1.50[G/1e3[007/007]] H/-0 N/no url");
  const auto* inner = static_cast<const zarvo::BookmarkFolder*>(
      static_cast<const zarvo::BookmarkFolder*>(root->GetChild(0))->GetChild(0));
  EXPECT_EQ(inner->GetChild(0)->url(), "007");
  // In "N|1|1|blob" the first 1 shows that an empty URL is saved as NULL, the second that an item
  // directly in the root has a NULL parent.
  EXPECT_EQ(Query("SELECT guid, url IS NULL, parent_guid IS NULL, typeof(name) FROM bookmarks ORDER BY guid"),
            (std::vector<std::string>{"007|0|0|blob", "F|1|1|blob", "G|1|0|blob", "H|0|1|blob", "N|1|1|blob"}));
}

TEST_F(BookmarkDBStorageTest, OlderTextRowsAndNewBlobRowsLoadAlike) {
  // Rows written as TEXT by another writer, children found through blob comparisons.
  ASSERT_TRUE(zarvo::RunSqlite3(file(), std::string(kSchema) + zarvo::MetaVersionsSql(1, 1) +
                                            "INSERT INTO bookmarks VALUES('F',0,'folder',NULL,1,NULL);"
                                            "INSERT INTO bookmarks VALUES('C',0,'child','http://c/',0,'F');"));
  // SQLite never treats a TEXT value and a BLOB as equal, even with the same bytes. A load
  // comparing parent_guid with a bound blob, without converting either, would find folder F empty.
  WithCollection([](BookmarkCollectionImpl* collection) {
    EXPECT_EQ(Describe(collection->Root()), "F/folder[C/child]");
    collection->AddBookmark("http://d/", u"d", static_cast<zarvo::BookmarkFolder*>(collection->Child(0)), -1, "D", 1);
  });
  // The save rewrote the whole table, so F and C are blobs by now and this load covers the newer
  // form.
  EXPECT_EQ(Describe(LoadTree().get()), "F/folder[C/child D/d]");
}

TEST_F(BookmarkDBStorageTest, CancelStopsSavesButNotTheExitSave) {
  std::unique_ptr<BookmarkDBStorage> storage;
  // Saves are ignored until a load has succeeded, so the storage is loaded first and kept.
  ASSERT_NE(LoadTree(&storage), nullptr);
  // Builds a new snapshot for each save, since one must not change after it is handed over.
  auto snapshot = [](const std::string& guid) {
    scoped_refptr<BookmarkSnapshot> s(new BookmarkSnapshot);
    s->rows.push_back(BookmarkData{guid, 0, u"n", std::string("http://u/"), 0, std::string()});
    return s;
  };
  // Starts at -1 so that a missing reply can be told from a reply of false, which stores 0.
  int result = -1;
  storage->Cancel();
  storage->SaveBookmarkData(snapshot("A"), base::Bind([](int* out, bool ok) { *out = ok; }, &result));
  zarvo::RunStoresUntilIdle(&loop_, &db_);
  EXPECT_EQ(result, 0);
  // Gives no reply, so the file is the only evidence: B must be there, and A, skipped by the
  // cancel, must not.
  storage->SafeSaveBookmarkDataOnExit(snapshot("B"));
  storage.reset();
  db_.Flush();
  EXPECT_EQ(Query("SELECT guid FROM bookmarks"), std::vector<std::string>{"B"});
}

// A chain of folders far deeper than the stack could hold in recursive walks: it loads,
// takes changes at its bottom, saves, loads back whole and is taken apart.
TEST_F(BookmarkDBStorageTest, AChainOf200000FoldersLoadsSavesAndCloses) {
  const int kDepth = 200000;
  // The recursive query counts n from 0 to 199999. F0 lies directly in the root, each later Fn
  // below F(n-1), and LEAF below F199999, which makes 200001 rows in all.
  ASSERT_TRUE(zarvo::RunSqlite3(
      file(), std::string(kSchema) + zarvo::MetaVersionsSql(1, 1) +
                  "WITH RECURSIVE chain(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM chain WHERE n < " +
                  std::to_string(kDepth - 1) +
                  ") INSERT INTO bookmarks SELECT 'F' || n, 0, 'f' || n, NULL, 1,"
                  " CASE n WHEN 0 THEN NULL ELSE 'F' || (n - 1) END FROM chain;"
                  "INSERT INTO bookmarks VALUES('LEAF',0,'leaf','http://leaf/',0,'F" +
                  std::to_string(kDepth - 1) + "');"));
  const std::string bottom = "F" + std::to_string(kDepth - 1);
  WithCollection([&](BookmarkCollectionImpl* collection) {
    zarvo::Bookmark* leaf = collection->FindByGUID("LEAF");
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(leaf->parent(), nullptr);
    EXPECT_EQ(leaf->parent()->guid(), bottom);
    collection->SetTitle(leaf, u"changed", 0);
    auto* bottomFolder = static_cast<zarvo::BookmarkFolder*>(collection->FindByGUID(bottom));
    // LEAF holds position 0, so index 1 puts the new bookmark right after it.
    ASSERT_NE(collection->AddBookmark("http://added/", u"added", bottomFolder, 1, "ADDED", 0), nullptr);
  });
  std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  int depth = 0;
  const zarvo::BookmarkFolder* folder = root.get();
  // Walks down with a loop, since recursion this deep could exhaust the stack. Following the first
  // child is enough: each folder above the bottom has just one, and at the bottom the first child
  // is LEAF, a bookmark, which ends the loop. F0 counts as depth 1, so F199999 gives 200000.
  while (folder->GetChildCount() > 0 && folder->GetChild(0)->GetType() == 1) {
    folder = static_cast<const zarvo::BookmarkFolder*>(folder->GetChild(0));
    depth++;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(folder->guid(), bottom);
  ASSERT_EQ(folder->GetChildCount(), 2);
  EXPECT_EQ(Describe(folder), "LEAF/changed ADDED/added");
  root.reset();  // the teardown walks the chain too
}

// A file that is not the store's own is kept aside (never written to, never adopted) and
// the store starts empty in a new file; the next save lands there.
TEST_F(BookmarkDBStorageTest, ADamagedOrForeignFileIsKeptAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    // A std::function, because the cut-short case captures `filled` and so could not be a plain
    // function pointer.
    std::function<void(const base::FilePath&)> make;
  };
  // A store file of some size, for the cut-short case.
  auto filled = [](const base::FilePath& path) {
    // 2000 rows with 100-character names come to over 200000 bytes, many database pages, so
    // halving the file loses real data. The single transaction spares a commit for each row.
    std::string sql = std::string(kSchema) + zarvo::MetaVersionsSql(1, 1) + "BEGIN;";
    for (int i = 0; i < 2000; ++i) {
      sql += "INSERT INTO bookmarks VALUES('G" + std::to_string(i) + "'," + std::to_string(i) + ",'" +
             std::string(100, 'x') + "','http://x/',0,NULL);";
    }
    return zarvo::RunSqlite3(path, sql + "COMMIT;");
  };
  // The kinds differ in how they can trip a load: some are not SQLite at all, one is a valid
  // database without the store's tables, and two are not regular files. Opening a FIFO for reading
  // normally waits for a writer, so a load that simply opened it could hang.
  const Case cases[] = {
      {"random bytes",
       [](const base::FilePath& path) {
         std::string bytes(65536, '\0');
         uint32_t x = 17;
         // A generator with a fixed seed, so each run writes the same bytes; unsigned overflow
         // simply wraps. The first byte comes out as 43, while a SQLite file starts with "S" (83).
         for (char& b : bytes) b = char((x = x * 1103515245 + 12345) >> 16);
         std::ofstream(path.value(), std::ios::binary) << bytes;
       }},
      {"a store file cut short",
       [&](const base::FilePath& path) {
         ASSERT_TRUE(filled(path));
         // The first page survives, so the file still begins like a SQLite database; what it lacks
         // are the pages at its end.
         std::filesystem::resize_file(path.value(), std::filesystem::file_size(path.value()) / 2);
       }},
      {"another program's database",
       [](const base::FilePath& path) {
         ASSERT_TRUE(zarvo::RunSqlite3(path,
                                       "CREATE TABLE accounts (name TEXT, secret TEXT);"
                                       "INSERT INTO accounts VALUES('a','b');"));
       }},
      {"a folder", [](const base::FilePath& path) { std::filesystem::create_directories(path.value() + "/x"); }},
      {"a FIFO", [](const base::FilePath& path) { ASSERT_EQ(mkfifo(path.value().c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names are cleared so that nothing carries over from the case before. remove_all is
    // needed because the folder case leaves a folder that is not empty.
    std::filesystem::remove_all(file().value());
    std::filesystem::remove_all(file().value() + ".damaged");
    c.make(file());
    // Only a regular file has bytes to compare; reading the FIFO here could block the test.
    const bool regular = std::filesystem::is_regular_file(file().value());
    const std::string before = regular ? zarvo::FileBytes(file()) : std::string();
    std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetChildCount(), 0);
    const base::FilePath aside(file().value() + ".damaged");
    // symlink_status looks at the name itself without opening it, so it works for the folder and
    // the FIFO as well.
    ASSERT_NE(std::filesystem::symlink_status(aside.value()).type(), std::filesystem::file_type::not_found);
    if (regular) {
      // Compared inside EXPECT_TRUE so that a failure does not print the whole binary content.
      EXPECT_TRUE(zarvo::FileBytes(aside) == before) << "kept as it was";
    }
    WithCollection([](BookmarkCollectionImpl* collection) {
      ASSERT_NE(collection->AddBookmark("http://new/", u"new", nullptr, 0, "NEW", 1), nullptr);
    });
    EXPECT_EQ(Query("SELECT guid FROM bookmarks"), std::vector<std::string>{"NEW"});
    // The new file must have mode 0600 exactly: read and write for the owner, nothing for anybody
    // else.
    EXPECT_EQ(std::filesystem::status(file().value()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// A link at the store file's name leads to a file that is not the program's, even one that
// holds the store's own tables: the link is kept aside as the link it is, and neither the
// load nor the saves after it read or write what it leads to.
TEST_F(BookmarkDBStorageTest, ALinkAtTheFilesNameIsKeptAsideAndWhatItLeadsToIsLeftAlone) {
  // Lies beside the test folder, not in it, so the test removes it itself at the end.
  const base::FilePath elsewhere(dir_.path().value() + "-elsewhere.db");
  // This file has the right tables and versions and would load normally under its own name. An
  // empty tree can therefore only come from the link being turned away.
  ASSERT_TRUE(
      zarvo::RunSqlite3(elsewhere, std::string(kSchema) + zarvo::MetaVersionsSql(1, 1) +
                                       "INSERT INTO bookmarks VALUES('THEIRS',0,'theirs','http://t/',0,NULL);"));
  const std::string before = zarvo::FileBytes(elsewhere);
  std::filesystem::create_symlink(elsewhere.value(), file().value());

  std::unique_ptr<zarvo::RootBookmarkFolder> root = LoadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetChildCount(), 0) << "nothing of the file the link leads to is read";
  // is_symlink examines the link and not its target, so this shows that the link itself was moved,
  // not a copy of what it leads to.
  EXPECT_TRUE(std::filesystem::is_symlink(file().value() + ".damaged"));
  WithCollection([](BookmarkCollectionImpl* collection) {
    ASSERT_NE(collection->AddBookmark("http://new/", u"new", nullptr, 0, "NEW", 1), nullptr);
  });
  // The save went to a new file at this name, not through a link.
  EXPECT_FALSE(std::filesystem::is_symlink(file().value()));
  EXPECT_EQ(Query("SELECT guid FROM bookmarks"), std::vector<std::string>{"NEW"});
  EXPECT_TRUE(zarvo::FileBytes(elsewhere) == before) << "what the link leads to is as it was";
  std::filesystem::remove(elsewhere.value());
}

// An empty file is an empty database, and the store's own tables with nothing in them
// are its own: neither is taken for damage.
TEST_F(BookmarkDBStorageTest, AnEmptyFileIsAdoptedNotKeptAside) {
  // The unnamed stream is destroyed at the end of the statement, leaving a closed file of length
  // zero before the load opens it.
  std::ofstream(file().value(), std::ios::binary);
  ASSERT_NE(LoadTree(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file().value() + ".damaged"));
  // The same version rows as in a newly created file, which shows that the empty one was set up in
  // place.
  EXPECT_EQ(Query("SELECT key, value FROM meta ORDER BY key"),
            (std::vector<std::string>{"last_compatible_version|1", "version|1"}));
}

}  // namespace
