// The bookmark views' objects over a real bookmark collection in a temporary folder: one
// wrapper per node while held, the fixed root title, moves counted as a table counts them,
// parents, the leftover entry removed at set-up, and removals that leave no stale wrapper.
// Then the older program's bookmarks copied through the favorites' one-time migration, over
// a scripted program.
#include "bookmarks/bookmarks_manager.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/bookmark_entity.h"
#include "bookmarks/testing/bookmarks_testing.h"
#include "runtime/natives/vm_exports.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "services/threads/chromium_thread.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/favorites_db/favorites_db.h"
#include "stores/favorites_db/legacy_favorites_migration.h"
#include "stores/favorites_db/testing/program_test_util.h"
#include "stores/mobile_favorites/favorites_impl.h"

namespace {

using bookmarks_testing::Describe;
using program_test::Answer;
using program_test::gScript;
namespace ex = vm_export;

// Writes down every notice of the collection.
class Notices : public zarvo::BookmarkCollectionObserver {
 public:
  // Each override adds one word and ignores its arguments, so a test can compare the kind, order
  // and number of the notices but not what they were about.
  void BookmarkAdded(zarvo::Bookmark*, int, int) override { log.push_back("added"); }
  void BookmarkRemoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, int) override { log.push_back("removed"); }
  void BookmarkMoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, zarvo::BookmarkFolder*, int, int) override {
    log.push_back("moved");
  }
  void BookmarkChanged(zarvo::Bookmark*, int) override { log.push_back("changed"); }
  // In order of arrival. Adding items through the wrappers is noted too, so a test that builds its
  // items after Open clears this before the step it measures.
  std::vector<std::string> log;
};

// A test calls Open first: until then there is no collection, manager or root folder. The tests
// then act through the wrappers and check the result on the collection's own nodes and in the
// notices.
class BookmarksModelTest : public ::testing::Test {
 protected:
  BookmarksModelTest() { sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR); }
  // The manager is shut down while the collection still exists. The observer is taken off by hand
  // because members are destroyed in reverse order: notices_ goes before home_, whose Close still
  // runs the collection's last save. Both checks cover a test that ended before Open got that far.
  ~BookmarksModelTest() override {
    if (manager_) manager_->shutdown();
    if (home_.collection()) home_.collection()->RemoveObserver(&notices_);
  }
  // The order matters. The items go in before the manager is made, so its set-up finds them
  // already there; the notices are attached last, so neither these items nor a leftover entry
  // removed at set-up is written down. A failed assertion in here ends only this function, not the
  // test that called it.
  void Open(const std::vector<std::pair<std::string, std::string>>& top = {}) {
    ASSERT_TRUE(home_.Open());
    // The null folder stands for the root and the index -1 for its end, so the items keep the
    // order of the list.
    for (const auto& [title, url] : top)
      home_.collection()->AddBookmark(url, base::UTF8ToUTF16(title), nullptr, -1, "", 0);
    manager_ = BookmarksManager::make(home_.collection());
    root_ = manager_->rootFolder();
    ASSERT_NE(root_, nullptr);
    home_.collection()->AddObserver(&notices_);
  }
  // Takes the same path through the manager's cache as the library's own wrappers, so a wrapper
  // that is still held must come back as the same object.
  std::shared_ptr<BookmarkEntity> Wrap(zarvo::Bookmark* node) { return BookmarkEntity::wrap(node, manager_); }

  // Declared first, so it is destroyed last: the manager and the root wrapper are released before
  // the collection is closed.
  bookmarks_testing::BookmarksHome home_;
  Notices notices_;
  std::shared_ptr<BookmarksManager> manager_;
  std::shared_ptr<BookmarkRootFolder> root_;
};

// Compares pointers, not contents: wrapping a node, listing a folder and the call that added the
// item must all lead to one object.
TEST_F(BookmarksModelTest, ANodeHasOneWrapperWhileHeldAndANewOneAfterRelease) {
  Open();
  std::shared_ptr<BookmarkFolder> folder = root_->addSubfolderTitled("F");
  ASSERT_NE(folder, nullptr);
  std::shared_ptr<Bookmark> inside = folder->addBookmarkTitled("a", sdk::URL::URLWithString("http://a.test/"));
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(Wrap(folder->entity()), folder);
  EXPECT_EQ(root_->bookmarks().at(0), folder);
  EXPECT_EQ(folder->bookmarks().at(0), inside);
  EXPECT_EQ(manager_->rootFolder(), root_);
  EXPECT_EQ(Wrap(home_.collection()->Root()), root_) << "the root node's wrapper is the kept root folder";

  // The collection keeps the node whether or not it has a wrapper, so this raw pointer is still
  // good after the wrapper is released.
  zarvo::Bookmark* node = inside->entity();
  std::weak_ptr<Bookmark> released = inside;
  inside.reset();
  ASSERT_TRUE(released.expired()) << "the cache keeps no wrapper alive";
  // The cache may still hold an expired entry for this node. It must count as no wrapper, and the
  // new one must be of the node's kind, here a bookmark.
  std::shared_ptr<BookmarkEntity> again = Wrap(node);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->title(), "a");
  EXPECT_NE(dynamic_cast<Bookmark*>(again.get()), nullptr);
}

TEST_F(BookmarksModelTest, TheRootsTitleIsTheLocalizedOneAndCannotChange) {
  Open();
  EXPECT_EQ(root_->title(), "Bookmarks");
  // The write is dropped without an error: the shown title stays, the node's own title stays
  // empty, and no notice goes out.
  root_->setTitle("Mine");
  EXPECT_EQ(root_->title(), "Bookmarks");
  EXPECT_TRUE(home_.collection()->Root()->title().empty());
  EXPECT_TRUE(notices_.log.empty());
  EXPECT_EQ(root_->folder(), nullptr) << "the collection takes null for its root";
}

// Each setter must reach the node and send one notice, which is why two setters leave exactly two
// entries in the log.
TEST_F(BookmarksModelTest, WritesGoToTheNodeThroughTheCollection) {
  Open({{"a", "http://a.test/"}});
  auto a = std::static_pointer_cast<Bookmark>(root_->bookmarks().at(0));
  a->setTitle("renamed");
  a->setUrl(sdk::URL::URLWithString("http://b.test/x"));
  EXPECT_EQ(base::UTF16ToUTF8(a->entity()->title()), "renamed");
  EXPECT_EQ(a->entity()->url(), "http://b.test/x");
  EXPECT_EQ(notices_.log, (std::vector<std::string>{"changed", "changed"}));
  // The wrapper's setter takes an sdk::URL, so plain text that is no URL is put in through the
  // collection here. Reading it back through the wrapper must cope with it.
  home_.collection()->SetURL(a->entity(), "not a url", 0);
  EXPECT_FALSE(a->url()) << "text that is no URL reads as the null URL";
}

// Each row moves the child at `from` of a folder of a, b, c, d to `to`, counted once it has
// left its place; equal indexes change nothing and send nothing. In the root and in a folder.
TEST_F(BookmarksModelTest, MovesCountTheTargetAfterTheRemovalAndEqualIndexesSendNothing) {
  // For {0, 2}, taking a out leaves b c d, and index 2 there lies between c and d: b c a d.
  // Counted before the removal, the same index would give b a c d. For {1, 3}, taking b out leaves
  // a c d, and index 3 is the end: a c d b.
  struct Row {
    size_t from, to;
    const char* order;
  } rows[] = {{0, 2, "b c a d"}, {3, 0, "d a b c"}, {1, 3, "a c d b"}, {2, 2, "a b c d"}, {0, 0, "a b c d"}};
  Open();
  for (bool nested : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(nested ? "folder " : "root ") + std::to_string(row.from) + " -> " +
                   std::to_string(row.to));
      std::shared_ptr<BookmarkFolder> folder = root_;
      std::shared_ptr<BookmarkFolder> holder;
      if (nested) folder = holder = root_->addSubfolderTitled("F");
      for (const char* title : {"a", "b", "c", "d"})
        folder->addBookmarkTitled(title, sdk::URL::URLWithString(std::string("http://") + title + ".test/"));
      // The adds above, and the new folder's, were noted; only the move is to be counted.
      notices_.log.clear();
      folder->moveSubitemFromIndex(row.from, row.to);
      std::string order;
      for (const auto& item : folder->bookmarks())
        if (!std::dynamic_pointer_cast<BookmarkFolder>(item)) order += (order.empty() ? "" : " ") + item->title();
      EXPECT_EQ(order, row.order);
      // A move is a single notice. Carried out as a removal and an add, it would leave two.
      EXPECT_EQ(notices_.log.size(), row.from == row.to ? 0u : 1u);
      // The next row starts from an empty folder again.
      while (!root_->bookmarks().empty()) root_->removeSubitem(root_->bookmarks().front());
    }
  }
}

// Being directly in the root reads as having no parent: parent() gives null there, not the root
// folder's wrapper.
TEST_F(BookmarksModelTest, ATopLevelItemHasNoParentAndANestedOneItsFolder) {
  Open({{"top", "http://top.test/"}});
  std::shared_ptr<BookmarkEntity> top = root_->bookmarks().at(0);
  EXPECT_EQ(top->parent(), nullptr);
  std::shared_ptr<BookmarkFolder> outer = root_->addSubfolderTitled("outer");
  std::shared_ptr<BookmarkFolder> inner = outer->addSubfolderTitled("inner");
  std::shared_ptr<Bookmark> deep = inner->addBookmarkTitled("deep", sdk::URL::URLWithString("http://deep.test/"));
  EXPECT_EQ(deep->parent(), inner);
  EXPECT_EQ(inner->parent(), outer);
  EXPECT_EQ(outer->parent(), nullptr);
  // Moved to the root, it has no parent any more.
  EXPECT_EQ(root_->addSubitemFromAnotherFolder(deep), deep);
  EXPECT_EQ(deep->parent(), nullptr);
  // The moved item lands at the root's end, and the folder it left stays where it was, empty.
  EXPECT_EQ(Describe(home_.collection()->Root()), "top, outer[inner[]], deep");
}

// Both leftover entries are in place before the manager is made. The second one survives, so
// set-up stops at its first match and does not clear out every item with that URL.
TEST_F(BookmarksModelTest, SetUpRemovesOnlyTheFirstTopLevelLeftoverEntry) {
  Open({{"x", "http://x.test/"}, {"first", "zarvo:bookmarks"}, {"y", "http://y.test/"}, {"second", "zarvo:bookmarks"}});
  EXPECT_EQ(Describe(home_.collection()->Root()), "x, y, second");
}

TEST_F(BookmarksModelTest, ARemovedFoldersWrappersAreDetachedAndNeverReturnedForNewNodes) {
  Open();
  std::shared_ptr<BookmarkFolder> folder = root_->addSubfolderTitled("F");
  std::shared_ptr<BookmarkFolder> sub = folder->addSubfolderTitled("G");
  std::shared_ptr<Bookmark> child = sub->addBookmarkTitled("c", sdk::URL::URLWithString("http://c.test/"));
  std::shared_ptr<Bookmark> other = folder->addBookmarkTitled("d", sdk::URL::URLWithString("http://d.test/"));
  // Only the outer folder is named here, yet the wrappers at every level below it must be detached
  // as well, since their nodes go with it.
  root_->removeSubitem(folder);
  for (const std::shared_ptr<BookmarkEntity>& gone :
       std::vector<std::shared_ptr<BookmarkEntity>>{folder, sub, child, other}) {
    // A detached wrapper answers with null or empty values and must not reach for its node, which
    // is gone by now.
    EXPECT_EQ(gone->entity(), nullptr);
    EXPECT_EQ(gone->title(), "");
    EXPECT_EQ(gone->parent(), nullptr);
  }
  EXPECT_EQ(sub->addBookmarkTitled("lost", sdk::URL::URLWithString("http://lost.test/")), nullptr)
      << "a removed folder takes nothing, and never the root in its place";
  EXPECT_EQ(home_.collection()->ChildCount(), 0);

  // New nodes of both kinds, likely at the freed addresses: each gets a new wrapper of its
  // own kind.
  for (int i = 0; i < 8; ++i) {
    // The kinds alternate, so an old folder's address may be taken by a bookmark and the other way
    // round, the case where a stale cache entry would do harm.
    std::shared_ptr<BookmarkFolder> newFolder = root_->addSubfolderTitled("N" + std::to_string(i));
    std::shared_ptr<Bookmark> newBookmark =
        root_->addBookmarkTitled("n" + std::to_string(i), sdk::URL::URLWithString("http://n.test/"));
    for (const std::shared_ptr<BookmarkEntity>& made :
         std::vector<std::shared_ptr<BookmarkEntity>>{newFolder, newBookmark}) {
      ASSERT_NE(made, nullptr);
      // The old wrappers are still held by the test, so a new one cannot share an address with
      // them by chance: a different pointer means a new object.
      for (const std::shared_ptr<BookmarkEntity>& gone :
           std::vector<std::shared_ptr<BookmarkEntity>>{folder, sub, child, other})
        EXPECT_NE(made, gone);
    }
  }
}

TEST_F(BookmarksModelTest, AfterShutdownWrappersChangeNothing) {
  Open({{"a", "http://a.test/"}});
  std::shared_ptr<BookmarkEntity> a = root_->bookmarks().at(0);
  // The fixture's destructor calls shutdown again, so a second call has to be harmless.
  manager_->shutdown();
  EXPECT_EQ(manager_->collection(), nullptr);
  EXPECT_EQ(root_->addSubfolderTitled("F"), nullptr);
  // This wrapper was made before the shutdown, which detached it. The removal must not reach the
  // collection, so its one item is still counted below.
  root_->removeSubitem(a);
  EXPECT_EQ(home_.collection()->ChildCount(), 1);
  EXPECT_TRUE(root_->bookmarks().empty());
}

// ---- The older program's bookmarks ----

// One entry of the scripted program's bookmark tree.
struct Entry {
  // None makes the program answer null for the title, which is not the same as an empty title.
  std::optional<std::string> title;
  std::optional<std::string> url;  // none: a folder
  // Ids of the entries below this one, in the program's order. The tests' trees start at the id
  // -1, and a bookmark's list is empty.
  std::vector<int32_t> children;
};
using ProgramTree = std::map<int32_t, Entry>;

// The favorites' migration over a scripted program: the bookmarks through the installed
// importer (the process's manager), then the program's favorites (none here), then the flag.
class DovraImportTest : public program_test::ProgramTest {
 protected:
  // Drops the process-wide objects an earlier test may have left, the stores, the defaults with
  // the migration's flag and the manager, before the importer is installed.
  void SetUp() override {
    ProgramTest::SetUp();
    ChromiumThread::setupUIThread();
    FavoritesImpl::ResetInstanceForTesting();
    sdk::UserDefaults::resetStandard();
    BookmarksManager::resetForTesting();
    LegacyFavoritesMigration::SetDovraBookmarksImporter(BookmarksManager::importer());
  }
  // The importer is taken out first, so that nothing can start a copy while things are torn down.
  // The manager is reset here as well as in Stop, because Stop returns early when no database was
  // opened.
  void TearDown() override {
    LegacyFavoritesMigration::SetDovraBookmarksImporter(nullptr);
    BookmarksManager::resetForTesting();
    Stop();
    ProgramTest::TearDown();
  }
  // The program answers the bookmark calls from the tree; with `failingURLs` every URL
  // read raises the program's exception.
  void BootWith(const ProgramTree& tree, bool failingURLs = false) {
    // The answers below look into this member each time the program calls, long after this
    // function has returned, so they must not refer to the argument. The retry test passes tree_
    // itself, which assigns the map to itself and changes nothing.
    tree_ = tree;
    std::string source = program_test::EchoSource(ex::nativeui_suggestions_api_addNativeSuggestionProvider) +
                         program_test::EchoSource(ex::nativeui_favsrc_api_setNativePartnerContentStore) +
                         program_test::EchoSource(ex::nativeui_api_requestThumbnail) +
                         program_test::EchoSource(ex::nativeui_api_setRequestGraphicsSizes);
    // These exports get their answers from gScript, which is filled in after the boot below.
    for (int32_t index :
         {ex::nativeui_legacy_api_getBookmarkFolderContent, ex::nativeui_legacy_api_isBookmarkFolder,
          ex::nativeui_legacy_api_getBookmarkTitle, ex::nativeui_favsrc_api_getSavedPagesFolder,
          ex::nativeui_favsrc_api_getLegacyBookmarksFolder, ex::nativeui_favsrc_api_isFolder,
          ex::nativeui_favsrc_api_isPushed, ex::nativeui_favsrc_api_getTitle, ex::nativeui_favsrc_api_getURL,
          ex::nativeui_favsrc_api_getThumbnail, ex::nativeui_favsrc_api_getFile, ex::nativeui_favsrc_api_getChildren})
      source += program_test::ScriptSource(index);
    // The throwing function takes the place of the scripted one under the same export, so the URL
    // answer set further down is not used in this case.
    if (failingURLs)
      source += ".func failingURL ints=1 export=" + std::to_string(ex::nativeui_legacy_api_getBookmarkURL) +
                "\n    push_null throw\n";
    else
      source += program_test::ScriptSource(ex::nativeui_legacy_api_getBookmarkURL);
    BootProgram(source);
    // An id that is not in the tree answers null, while an empty folder and a bookmark answer an
    // empty list.
    gScript[ex::nativeui_legacy_api_getBookmarkFolderContent] = [this](auto& a) {
      auto it = tree_.find(a[0]);
      return it == tree_.end() ? Answer::Null() : Answer::Ints(it->second.children);
    };
    // An entry is a folder when it is in the tree and has no URL; an unknown id is no folder.
    gScript[ex::nativeui_legacy_api_isBookmarkFolder] = [this](auto& a) {
      auto it = tree_.find(a[0]);
      return Answer::Int(it != tree_.end() && !it->second.url);
    };
    gScript[ex::nativeui_legacy_api_getBookmarkTitle] = [this](auto& a) {
      auto it = tree_.find(a[0]);
      return it == tree_.end() || !it->second.title ? Answer::Null() : Answer::String(*it->second.title);
    };
    gScript[ex::nativeui_legacy_api_getBookmarkURL] = [this](auto& a) {
      auto it = tree_.find(a[0]);
      return it == tree_.end() || !it->second.url ? Answer::Null() : Answer::String(*it->second.url);
    };
    // No older favorites: an empty program root beside the saved pages folder.
    gScript[ex::nativeui_favsrc_api_getSavedPagesFolder] = [](auto&) { return Answer::Int(20); };
    gScript[ex::nativeui_favsrc_api_getLegacyBookmarksFolder] = [](auto&) { return Answer::Int(-1); };
    gScript[ex::nativeui_favsrc_api_isFolder] = [](auto&) { return Answer::Int(1); };
    gScript[ex::nativeui_favsrc_api_isPushed] = [](auto&) { return Answer::Int(0); };
    gScript[ex::nativeui_favsrc_api_getChildren] = [](auto&) { return Answer::Ints({}); };
  }
  void Start() {
    db_ = FavoritesDB::init({});
    ASSERT_TRUE(db_);
    Settle();
  }
  // Work passes between the database thread, the file thread and the main loop, and one flush runs
  // only what was posted before it. Repeating the rounds carries such a chain to its end; a longer
  // chain would need more rounds.
  void Settle() {
    for (int round = 0; round < 6; ++round) {
      zarvo::FlushRunner(db_->dbThread()->proxy());
      zarvo::FlushRunner(db_->fileThread()->proxy());
      sdk::RunLoop::main().runUntilIdle();
    }
  }
  // Ends the stores as the process would (what is pending is written).
  void Stop() {
    // TearDown calls this also when Start was not reached or failed.
    if (!db_) return;
    // The manager goes first, because its reference would keep the collection alive past the reset
    // of the stores.
    BookmarksManager::resetForTesting();
    db_.reset();
    FavoritesImpl::ResetInstanceForTesting();
    sdk::RunLoop::main().runUntilIdle();
  }
  bool Migrated() { return sdk::UserDefaults::standard()->boolForKey(LegacyFavoritesMigration::kMigratedKey); }
  // Reads the process's collection itself, not the manager's wrappers, so the text shows what was
  // really added.
  std::string Bookmarks() { return Describe(FavoritesImpl::Instance()->GetBookmarkCollection()->Root(), true); }

  ProgramTree tree_;
  std::unique_ptr<FavoritesDB> db_;
};

TEST_F(DovraImportTest, TheProgramsTreeIsCopiedOnceInItsOrder) {
  BootWith({{-1, {"", std::nullopt, {1, 2, 3, 4, 5, 7}}},
            {1, {"A", "http://a.test/", {}}},
            {2, {"Bad", "http://exa mple.com:99999/", {}}},  // not a URL: skipped
            {3, {"Empty", std::nullopt, {}}},                // kept, empty
            {4, {std::nullopt, "b.test/page", {}}},          // untitled: kept, untitled
            {5, {"Loop", std::nullopt, {6, 5}}},             // lists itself: read once
            {6, {"In loop", "http://c.test/", {}}},
            {7, {"Last", "http://d.test/", {}}}});
  Start();
  // The two spaces before b.test are the separator's and the one Describe puts before a URL, with
  // the empty title between them. The entry's text had no scheme and gained http. Entry 5 lists 6
  // and then itself, and shows only 6.
  EXPECT_EQ(Bookmarks(),
            "A <http://a.test/>, Empty[],  <http://b.test/page>, Loop[In loop <http://c.test/>], "
            "Last <http://d.test/>");
  EXPECT_TRUE(Migrated());

  // The next start copies nothing again.
  Stop();
  // The defaults are not reset in between, so the flag still holds. The same text also shows that
  // the copied tree was saved and read back.
  Start();
  EXPECT_EQ(Bookmarks(),
            "A <http://a.test/>, Empty[],  <http://b.test/page>, Loop[In loop <http://c.test/>], "
            "Last <http://d.test/>");
}

TEST_F(DovraImportTest, FoldersNestedBeyondTheLimitAreLeftOut) {
  // A chain of folders 1 -> 2 -> ... -> 40, each holding the next.
  ProgramTree tree{{-1, {"", std::nullopt, {1}}}};
  for (int32_t id = 1; id <= 40; ++id)
    tree[id] = {"f" + std::to_string(id), std::nullopt,
                id < 40 ? std::vector<int32_t>{id + 1} : std::vector<int32_t>{}};
  BootWith(tree);
  Start();
  // No folder here has more than one child, so following the first child counts the levels: f1 to
  // f32 are copied, f33 to f40 are not. The cast holds because this tree has no bookmarks.
  int depth = 0;
  for (zarvo::Bookmark* node = FavoritesImpl::Instance()->GetBookmarkCollection()->Child(0); node;
       node = static_cast<zarvo::BookmarkFolder*>(node)->GetChild(0))
    ++depth;
  EXPECT_EQ(depth, BookmarksManager::kMaxImportDepth);
}

TEST_F(DovraImportTest, AFailureMidWalkAddsNothingAndTheNextStartCopiesTheTreeOnce) {
  // The folders are read before the bookmark whose URL read fails.
  BootWith({{-1, {"", std::nullopt, {1, 3}}},
            {1, {"F", std::nullopt, {2}}},
            {2, {"G", std::nullopt, {}}},
            {3, {"b", "http://b.test/", {}}}},
           /*failingURLs=*/true);
  Start();
  // Folders 1 and 2 had been read when the URL of entry 3 failed. Neither may show, and the flag
  // must stay unset, or the next start would not try again.
  EXPECT_EQ(Bookmarks(), "");
  EXPECT_FALSE(Migrated());

  // Once the program answers, the next start copies the tree, once.
  Stop();
  // The program with the throwing export has to go before one that answers can be booted. The
  // defaults stay as the failed start left them.
  PellixRuntime::shutdown();
  runtime_.reset();
  BootWith(tree_);
  Start();
  // Anything kept from the failed attempt would show up here as a second F.
  EXPECT_EQ(Bookmarks(), "F[G[]], b <http://b.test/>");
  EXPECT_TRUE(Migrated());
}

}  // namespace
