// FavoritesDB in a temporary home with a running program: what it starts and configures,
// what it registers with the program, flush and teardown.
#include "stores/favorites_db/favorites_db.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bindings/dovra_exception.h"
#include "runtime/natives/vm_exports.h"
#include "sdk/base/bind.h"
#include "sdk/base/file_util.h"
#include "sdk/base/logging.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "services/threads/chromium_thread.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/bookmark_db_storage.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/favorites_db/legacy_favorites_migration.h"
#include "stores/favorites_db/testing/program_test_util.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/favorites_impl.h"
#include "stores/store_util/testing/store_test_util.h"
#include "stores/suggestion/native_suggestion_provider.h"

namespace {

using program_test::Answer;
using program_test::gEchoes;
using program_test::gScript;
using ::testing::Contains;
namespace ex = vm_export;

class FavoritesDBTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ChromiumThread::setupUIThread();
    FavoritesImpl::ResetInstanceForTesting();
    sdk::UserDefaults::resetStandard();
    BootProgram(program_test::EchoSource(ex::nativeui_suggestions_api_addNativeSuggestionProvider) +
                program_test::EchoSource(ex::nativeui_favsrc_api_setNativePartnerContentStore) +
                program_test::EchoSource(ex::nativeui_api_requestThumbnail) +
                program_test::EchoSource(ex::nativeui_api_setRequestGraphicsSizes) + ExtraProgramSource());
  }
  virtual std::string ExtraProgramSource() { return std::string(); }
  bool Migrated() { return sdk::UserDefaults::standard()->boolForKey("Settings_DovraFavoritesMigrated"); }
  void TearDown() override {
    // A history store opens its file on a thread of its own and may not have come to it
    // yet on a busy machine: a round trip through that thread waits for it, so that the
    // file is never opened while the home is being removed.
    if (history_) {
      bool answered = false;
      history_->historyCollection()->GetEntriesDateRange(
          base::Bind([](bool* answered, const base::Time&, const base::Time&) { *answered = true; }, &answered));
      for (int i = 0; !answered && i < 10000; ++i) {
        sdk::RunLoop::main().runUntilIdle();
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(answered);
    }
    db_.reset();
    FavoritesImpl::ResetInstanceForTesting();
    history_.reset();
    sdk::RunLoop::main().runUntilIdle();
    ProgramTest::TearDown();
  }

  void Start() {
    db_ = FavoritesDB::init(history_);
    ASSERT_TRUE(db_);
    Settle();
  }
  void Settle() {
    for (int round = 0; round < 6; ++round) {
      zarvo::FlushRunner(db_->dbThread()->proxy());
      zarvo::FlushRunner(db_->fileThread()->proxy());
      sdk::RunLoop::main().runUntilIdle();
    }
  }
  FavoritesImpl* Tree() { return FavoritesImpl::Instance(); }
  // The URLs of the sites in a copy of "favorites.db" (the store holds the file itself
  // open exclusively).
  std::vector<std::string> SavedURLs() {
    return SavedRows(FavoriteDBStorage::kFileName,
                     "SELECT CAST(url AS TEXT) FROM favorites WHERE type = 0 ORDER BY idx");
  }
  // The same of "bookmarks.db".
  std::vector<std::string> SavedBookmarkURLs() {
    return SavedRows(BookmarkDBStorage::kFileName, "SELECT CAST(url AS TEXT) FROM bookmarks ORDER BY idx");
  }
  std::vector<std::string> SavedRows(const char* file_name, const char* query) {
    const base::FilePath file(documents() + "/" + file_name);
    const base::FilePath copy(home() + "/copy.db");
    base::DeleteFile(copy, false);
    EXPECT_TRUE(base::CopyFile(file, copy));
    return zarvo::QueryRows(copy, query);
  }

  // The history store the favorites are handed to; none unless a test makes one.
  std::shared_ptr<HistoryDB> history_;
  std::unique_ptr<FavoritesDB> db_;
};

// The bookmark layer's importer as a test sees it: each call is written down in `log`
// with whether the flag was set by then, and adds one bookmark, or raises the program's
// exception after it.
class RecordingBookmarksImporter : public DovraBookmarksImporter {
 public:
  explicit RecordingBookmarksImporter(std::vector<std::string>* log) : log_(log) {
    LegacyFavoritesMigration::SetDovraBookmarksImporter(this);
  }
  ~RecordingBookmarksImporter() override { LegacyFavoritesMigration::SetDovraBookmarksImporter(nullptr); }

  void importDovraBookmarks() override {
    const bool migrated = sdk::UserDefaults::standard()->boolForKey(LegacyFavoritesMigration::kMigratedKey);
    log_->push_back(migrated ? "bookmarks after the flag" : "bookmarks");
    zarvo::BookmarkCollection* bookmarks = FavoritesImpl::Instance()->GetBookmarkCollection();
    EXPECT_TRUE(bookmarks->AddBookmark("http://bookmark.test/", u"Bookmark", nullptr, -1, std::string(), 1));
    if (fail) throw DovraException("getBookmarkTitle failed");
  }
  bool fail = false;

 private:
  std::vector<std::string>* const log_;
};

TEST_F(FavoritesDBTest, StartsItsThreadsAndCollectionsAndConfiguresTheTree) {
  Start();
  EXPECT_EQ(db_->dbThread()->name(), "FavoritesDB::DB");
  EXPECT_EQ(db_->fileThread()->name(), "FavoritesDB::File");
  EXPECT_TRUE(db_->collection()->IsLoaded());
  EXPECT_TRUE(db_->bookmarkCollection()->IsLoaded());
  EXPECT_EQ(Tree()->favorite_collection(), db_->collection().get());
  EXPECT_EQ(Tree()->GetBookmarkCollection(), db_->bookmarkCollection().get());
  EXPECT_TRUE(Tree()->IsReady());
  EXPECT_EQ(Tree()->thumbnail_directory(), sdk::AppHome::applicationSupport() + "/");
  EXPECT_TRUE(base::DirectoryExists(base::FilePath(sdk::AppHome::applicationSupport())));
  EXPECT_EQ(Tree()->saved_pages_directory(), documents() + "/savedpages/");
  EXPECT_EQ(Tree()->bookmarks_folder_mode(), 1);
  ASSERT_TRUE(Tree()->delegate());
  // The bookmarks folder is shown even without bookmarks.
  EXPECT_TRUE(Tree()->GetBookmarksFolder());
  EXPECT_EQ(db_->favoriteSuggestionProvider()->source(), 0);
  EXPECT_EQ(db_->bookmarkSuggestionProvider()->source(), 1);
  EXPECT_EQ(std::count(gEchoes.begin(), gEchoes.end(), "114: object"), 2);
  EXPECT_THAT(gEchoes, Contains("79: object"));
  // The view's sizes reach the program through the delegate.
  Tree()->SetRequestGraphicsSizes(48, 160);
  EXPECT_EQ(gEchoes.back(), "219: 48 160");
}

TEST_F(FavoritesDBTest, TheGivenHistoryRanksByTheFavoritesWhileTheyLive) {
  history_ = HistoryDB::init();
  ASSERT_TRUE(history_);
  Start();
  EXPECT_EQ(history_->historyFavorites(), db_->collection().get());

  // Going away, they are taken back: the history keeps them unretained.
  db_.reset();
  EXPECT_EQ(history_->historyFavorites(), nullptr);

  // The history going first leaves the favorites nothing to reach.
  FavoritesImpl::ResetInstanceForTesting();
  Start();
  EXPECT_EQ(history_->historyFavorites(), db_->collection().get());
  std::shared_ptr<HistoryDB> gone = std::move(history_);
  gone->flush();
  gone.reset();
  db_.reset();
}

TEST_F(FavoritesDBTest, FlushWritesAtOnceAndTeardownSavesWhatIsPending) {
  Start();
  ASSERT_TRUE(Tree()->CreateFavorite(Tree()->GetRoot(), 0, base::ASCIIToUTF16("a"), GURL("http://a.test/")));
  Settle();
  // Saves wait three seconds; flush does not.
  EXPECT_THAT(SavedURLs(), ::testing::IsEmpty());
  db_->flush();
  Settle();
  EXPECT_THAT(SavedURLs(), ::testing::ElementsAre("http://a.test/"));

  // A change made just before the owner goes is in the file at the next start.
  ASSERT_TRUE(Tree()->CreateFavorite(Tree()->GetRoot(), 1, base::ASCIIToUTF16("b"), GURL("http://b.test/")));
  db_.reset();
  FavoritesImpl::ResetInstanceForTesting();
  sdk::RunLoop::main().runUntilIdle();
  Start();
  mobile::Folder* root = Tree()->GetRoot();
  std::vector<std::string> urls;
  for (int i = 0; i < root->GetChildCount(); ++i) urls.push_back(root->GetChild(i)->GetURL().spec());
  EXPECT_THAT(urls, Contains("http://a.test/"));
  EXPECT_THAT(urls, Contains("http://b.test/"));
}

// The process ends without waiting for the stores' threads: flushAndWait returns only once
// the favorites and the bookmarks are in their files, and gives up after its bound when
// the database thread is held up (a stuck disk), saying so in the log.
TEST_F(FavoritesDBTest, FlushAndWaitReturnsOnceTheSavesAreInTheirFilesOrItsBoundHasPassed) {
  Start();
  ASSERT_TRUE(Tree()->CreateFavorite(Tree()->GetRoot(), 0, base::ASCIIToUTF16("a"), GURL("http://a.test/")));
  ASSERT_TRUE(db_->bookmarkCollection()->AddBookmark("http://b.test/", u"b", nullptr, -1, std::string(), 1));
  Settle();
  ASSERT_THAT(SavedURLs(), ::testing::IsEmpty());

  // The database thread held until the test lets it go.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  db_->dbThread()->proxy()->PostTask(FROM_HERE, base::Bind([opened] { opened.wait(); }));
  static std::vector<std::string>* warnings = nullptr;
  std::vector<std::string> logged;
  warnings = &logged;
  logging::SetLogMessageHandler([](logging::LogSeverity, const std::string& message) {
    warnings->push_back(message);
    return true;
  });
  const bool heldUp = db_->flushAndWait(std::chrono::milliseconds(200));
  logging::SetLogMessageHandler(nullptr);
  gate->set_value();
  EXPECT_FALSE(heldUp);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("FavoritesDB::DB did not finish its queued work within 200 ms"), std::string::npos)
      << logged[0];

  ASSERT_TRUE(Tree()->CreateFavorite(Tree()->GetRoot(), 1, base::ASCIIToUTF16("c"), GURL("http://c.test/")));
  EXPECT_TRUE(db_->flushAndWait());
  // Read at once, nothing run in between.
  EXPECT_THAT(SavedURLs(), ::testing::ElementsAre("http://a.test/", "http://c.test/"));
  EXPECT_THAT(SavedBookmarkURLs(), ::testing::ElementsAre("http://b.test/"));
}

TEST_F(FavoritesDBTest, AFailedImportOfTheProgramsFavoritesLeavesTheFlagUnset) {
  // This program has no favorites walk: the import fails and is tried at the next start,
  // also when the bookmarks were imported before it.
  Start();
  EXPECT_FALSE(Migrated());

  db_.reset();
  FavoritesImpl::ResetInstanceForTesting();
  std::vector<std::string> log;
  RecordingBookmarksImporter importer(&log);
  Start();
  EXPECT_EQ(log, std::vector<std::string>{"bookmarks"});
  EXPECT_FALSE(Migrated());
}

TEST_F(FavoritesDBTest, NoBookmarksAreImportedIntoACollectionStillLoading) {
  Start();
  std::vector<std::string> log;
  RecordingBookmarksImporter importer(&log);
  // A bookmark collection whose load has not come back yet.
  ASSERT_TRUE(base::CreateDirectory(base::FilePath(home() + "/other")));
  scoped_refptr<zarvo::BookmarkCollection> loading = new BookmarkCollectionImpl(
      std::make_unique<BookmarkDBStorage>(base::FilePath(home() + "/other"), db_->dbThread()->proxy()),
      ChromiumThread::uiThread()->proxy());
  ASSERT_FALSE(loading->IsLoaded());
  LegacyFavoritesMigration migration(Tree(), db_->collection(), loading, ChromiumThread::uiThread()->proxy(),
                                     db_->dbThread()->proxy(), db_->fileThread()->proxy(),
                                     sdk::UserDefaults::standard());
  migration.Ready();
  Settle();
  EXPECT_THAT(log, ::testing::IsEmpty());
  EXPECT_FALSE(Migrated());
}

// A program whose older favorites are one site at the top level.
class LegacyImportTest : public FavoritesDBTest {
 protected:
  std::string ExtraProgramSource() override {
    std::string s;
    for (int32_t index :
         {ex::nativeui_favsrc_api_getSavedPagesFolder, ex::nativeui_favsrc_api_getLegacyBookmarksFolder,
          ex::nativeui_favsrc_api_isFolder, ex::nativeui_favsrc_api_isPushed, ex::nativeui_favsrc_api_getTitle,
          ex::nativeui_favsrc_api_getURL, ex::nativeui_favsrc_api_getThumbnail, ex::nativeui_favsrc_api_getFile,
          ex::nativeui_favsrc_api_getChildren})
      s += program_test::ScriptSource(index);
    return s;
  }
  void ScriptOneSite() {
    gScript[ex::nativeui_favsrc_api_getSavedPagesFolder] = [](auto&) { return Answer::Int(20); };
    gScript[ex::nativeui_favsrc_api_getLegacyBookmarksFolder] = [](auto&) { return Answer::Int(-1); };
    gScript[ex::nativeui_favsrc_api_isFolder] = [](auto& a) { return Answer::Int(a[0] == -1); };
    gScript[ex::nativeui_favsrc_api_isPushed] = [](auto&) { return Answer::Int(0); };
    gScript[ex::nativeui_favsrc_api_getTitle] = [](auto&) { return Answer::String("Old"); };
    gScript[ex::nativeui_favsrc_api_getURL] = [](auto&) { return Answer::String("old.test"); };
    gScript[ex::nativeui_favsrc_api_getThumbnail] = [](auto&) { return Answer::Null(); };
    gScript[ex::nativeui_favsrc_api_getFile] = [](auto&) { return Answer::Null(); };
    gScript[ex::nativeui_favsrc_api_getChildren] = [](auto& a) {
      return a[0] == -1 ? Answer::Ints({1}) : Answer::Ints({});
    };
  }
};

TEST_F(LegacyImportTest, BookmarksComeFirstThenFavoritesThenTheFlagOnceBothAreSaved) {
  ScriptOneSite();
  std::vector<std::string> log;
  // The favorites walk begins by asking for the saved pages folder.
  gScript[ex::nativeui_favsrc_api_getSavedPagesFolder] = [&](auto&) {
    log.push_back(Migrated() ? "favorites after the flag" : "favorites");
    return Answer::Int(20);
  };
  RecordingBookmarksImporter importer(&log);
  Start();
  EXPECT_EQ(log, (std::vector<std::string>{"bookmarks", "favorites"}));
  EXPECT_TRUE(Migrated());
  EXPECT_EQ(SavedURLs(), std::vector<std::string>{"http://old.test/"});
  EXPECT_EQ(SavedBookmarkURLs(), std::vector<std::string>{"http://bookmark.test/"});

  // The next start imports neither again.
  db_.reset();
  FavoritesImpl::ResetInstanceForTesting();
  Start();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(SavedBookmarkURLs(), std::vector<std::string>{"http://bookmark.test/"});
}

TEST_F(LegacyImportTest, AFailedBookmarkImportStopsBeforeTheFavorites) {
  ScriptOneSite();
  std::vector<std::string> log;
  gScript[ex::nativeui_favsrc_api_getSavedPagesFolder] = [&](auto&) {
    log.push_back("favorites");
    return Answer::Int(20);
  };
  RecordingBookmarksImporter importer(&log);
  importer.fail = true;
  Start();
  EXPECT_EQ(log, std::vector<std::string>{"bookmarks"});
  EXPECT_FALSE(Migrated());
  EXPECT_EQ(Tree()->GetRoot()->GetChildCount(), 1);  // the bookmarks folder alone

  // Once the program answers, the next start imports both.
  importer.fail = false;
  db_.reset();
  FavoritesImpl::ResetInstanceForTesting();
  Start();
  EXPECT_EQ(log, (std::vector<std::string>{"bookmarks", "bookmarks", "favorites"}));
  EXPECT_TRUE(Migrated());
}

// The top level's items in the tree: title and address of each, the bookmarks folder as
// "[bookmarks]".
std::vector<std::string> TopLevel(FavoritesImpl* tree) {
  std::vector<std::string> items;
  mobile::Folder* root = tree->GetRoot();
  for (int i = 0; root && i < root->GetChildCount(); ++i) {
    mobile::Favorite* item = root->GetChild(i);
    items.push_back(item == tree->GetBookmarksFolder()
                        ? "[bookmarks]"
                        : base::UTF16ToUTF8(item->GetTitle()) + "|" + item->GetURL().spec());
  }
  return items;
}

TEST_F(LegacyImportTest, AProgramThatAnswersNothingImportsNothing) {
  // Every export answers nothing (0, no text, no children), as a program without older
  // favorites does: there is nothing to import, and that import is done.
  for (int32_t index : {ex::nativeui_favsrc_api_getSavedPagesFolder, ex::nativeui_favsrc_api_getLegacyBookmarksFolder,
                        ex::nativeui_favsrc_api_isFolder, ex::nativeui_favsrc_api_isPushed})
    gScript[index] = [](auto&) { return Answer::Int(0); };
  Start();
  EXPECT_TRUE(Migrated());
  EXPECT_EQ(TopLevel(Tree()), std::vector<std::string>{"[bookmarks]"});
  EXPECT_EQ(SavedRows(FavoriteDBStorage::kFileName, "SELECT COUNT(*) FROM favorites WHERE type = 0"),
            std::vector<std::string>{"0"});
}

TEST_F(LegacyImportTest, AnUntitledSiteWithoutAnAddressAtTheTopLevelGoesAtTheNextStart) {
  ScriptOneSite();
  Start();
  ASSERT_TRUE(Migrated());
  // What an earlier import left: untitled sites without an address at the top level, beside
  // sites that lack only one of the two and one such site inside a folder.
  mobile::Folder* root = Tree()->GetRoot();
  ASSERT_TRUE(Tree()->CreateFavorite(root, 0, base::string16(), GURL()));
  ASSERT_TRUE(Tree()->CreateFavorite(root, root->GetChildCount(), base::ASCIIToUTF16("titled"), GURL()));
  ASSERT_TRUE(Tree()->CreateFavorite(root, root->GetChildCount(), base::string16(), GURL("http://untitled.test/")));
  ASSERT_TRUE(Tree()->CreateFavorite(root, root->GetChildCount(), base::string16(), GURL()));
  mobile::Folder* folder = Tree()->CreateFolder(root->GetChildCount(), base::ASCIIToUTF16("F"));
  ASSERT_TRUE(folder);
  ASSERT_TRUE(Tree()->CreateFavorite(folder, 0, base::ASCIIToUTF16("in"), GURL("http://in.test/")));
  ASSERT_TRUE(Tree()->CreateFavorite(folder, 1, base::string16(), GURL()));
  db_->flush();
  Settle();
  const std::vector<std::string> kept{"[bookmarks]", "http://old.test/", "titled|", "|http://untitled.test/", "F|"};
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the next start" : "the start after it");
    db_.reset();
    FavoritesImpl::ResetInstanceForTesting();
    Start();
    std::vector<std::string> top = TopLevel(Tree());
    // The imported site's title is its own.
    ASSERT_EQ(top.size(), kept.size());
    top[1] = top[1].substr(top[1].find('|') + 1);
    EXPECT_EQ(top, kept);
    EXPECT_EQ(Tree()->GetRoot()->GetChild(4)->GetType(), 1);
    EXPECT_EQ(static_cast<mobile::Folder*>(Tree()->GetRoot()->GetChild(4))->GetChildCount(), 2);
    EXPECT_EQ(SavedRows(FavoriteDBStorage::kFileName,
                        "SELECT COUNT(*) FROM favorites WHERE type = 0 AND parent_guid IS NULL AND "
                        "(url IS NULL OR url = '') AND name = ''"),
              std::vector<std::string>{"0"});
  }
}

TEST_F(LegacyImportTest, TheProgramsFavoritesAreImportedOnceAndSavedBeforeTheFlag) {
  ScriptOneSite();
  Start();
  EXPECT_TRUE(Migrated());
  // The flag came after the save: the site is in the file already.
  EXPECT_EQ(SavedURLs(), std::vector<std::string>{"http://old.test/"});

  // The next start imports nothing.
  db_.reset();
  FavoritesImpl::ResetInstanceForTesting();
  Start();
  EXPECT_EQ(SavedURLs(), std::vector<std::string>{"http://old.test/"});
}
}  // namespace
