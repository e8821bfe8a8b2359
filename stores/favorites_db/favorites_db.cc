#include "stores/favorites_db/favorites_db.h"

#include <string>
#include <utility>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_saved_pages.h"
#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "services/threads/chromium_thread.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/bookmark_db_storage.h"
#include "stores/bookmarks/bookmark_suggestion_provider.h"
#include "stores/favorites/favorite_collection_impl.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/favorites/favorite_suggestion_provider.h"
#include "stores/favorites_db/dovra_delegate.h"
#include "stores/favorites_db/legacy_favorites_migration.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/favorites_impl.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "stores/mobile_favorites/saved_pages_reader.h"
#include "stores/suggestion/native_suggestion_provider.h"

namespace {

// The favorites collection's delegate: the Speed Dial needs nothing told around its adds
// and moves.
class NoOpFavoriteCollectionDelegate : public FavoriteCollectionDelegate {
 public:
  void WillPlaceItem(FavoriteItem*, FavoriteFolder*, int) override {}
  void ItemChanged(FavoriteItem*, const FavoriteItemData&, int) override {}
  void ItemPlaced(FavoriteItem*, int) override {}
};

// The tree's delegate, made once and kept for the whole process, like the tree.
DovraDelegate* SharedDovraDelegate() {
  static DovraDelegate* delegate = new DovraDelegate();
  return delegate;
}

// Makes the suggestion source native number `source` and registers it with the program.
std::shared_ptr<NativeSuggestionProvider> RegisterSuggestions(std::unique_ptr<zarvo::SuggestionProvider> provider,
                                                              int source) {
  std::shared_ptr<NativeSuggestionProvider> native = NativeSuggestionProvider::initWithProvider(&provider, source);
  try {
    VMEntry::nativeui_suggestions_api_addNativeSuggestionProvider(native);
  } catch (const DovraException& e) {
    LOG(WARNING) << "The program did not take suggestion source " << source << ": " << e.what();
  }
  return native;
}

// The folder of the pages the user saves, where the program and the page engine keep
// them, as a file-system path; empty when the home has none.
std::string SavedPagesFolder() {
  char* path = nullptr;
  if (NvxSavedPages_folderPath(&path) != NVX_OK) return std::string();
  std::string folder(path);
  NvxMemory_free(path);
  return folder;
}

}  // namespace

std::unique_ptr<FavoritesDB> FavoritesDB::init(std::weak_ptr<HistoryDB> history) {
  std::unique_ptr<FavoritesDB> db(new FavoritesDB());
  db->_history = std::move(history);
  if (!db->start()) return nullptr;
  return db;
}

bool FavoritesDB::start() {
  _dbThread = ChromiumThread::initForIOWithName(std::string("FavoritesDB::DB"));
  _fileThread = ChromiumThread::initForIOWithName(std::string("FavoritesDB::File"));
  if (!_dbThread || !_dbThread->start()) return false;
  if (!_fileThread || !_fileThread->start()) return false;

  const base::FilePath documents(sdk::AppHome::documents());
  scoped_refptr<base::MessageLoopProxy> ui = ChromiumThread::uiThread()->proxy();

  _bookmarkCollection =
      new BookmarkCollectionImpl(std::make_unique<BookmarkDBStorage>(documents, _dbThread->proxy()), ui);
  _collection = new FavoriteCollectionImpl(ui, std::make_unique<FavoriteDBStorage>(documents, _dbThread->proxy()),
                                           std::make_unique<NoOpFavoriteCollectionDelegate>());

  // The saved pages folder is rebuilt from disk once the favorites have loaded.
  FavoritesImpl::SetSavedPagesReaderFactory(&SavedPagesListReader::Create);
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  const std::string thumbnails = sdk::AppHome::applicationSupport();
  if (!thumbnails.empty()) base::CreateDirectory(base::FilePath(thumbnails));
  favorites->SetThumbnailPath(thumbnails);
  favorites->SetSavedPagesPath(SavedPagesFolder());
  favorites->SetDelegate(SharedDovraDelegate());
  favorites->SetBookmarksFolderMode(kBookmarksFolderMode);
  // The program's older favorites move over once, when the favorites have loaded.
  _migration =
      std::make_unique<LegacyFavoritesMigration>(favorites, _collection, _bookmarkCollection, ui, _dbThread->proxy(),
                                                 _fileThread->proxy(), sdk::UserDefaults::standard());
  favorites->AddObserver(_migration.get());
  favorites->Attach(_collection.get(), _bookmarkCollection.get(), ui, _fileThread->proxy());

  _favoriteSuggestionProvider =
      RegisterSuggestions(std::make_unique<FavoriteSuggestionProvider>(_collection.get()), kFavoriteSuggestionSource);
  _bookmarkSuggestionProvider = RegisterSuggestions(
      std::make_unique<BookmarkSuggestionProvider>(_bookmarkCollection.get()), kBookmarkSuggestionSource);

  if (std::shared_ptr<HistoryDB> history = _history.lock()) history->setHistoryFavorites(_collection.get());
  return true;
}

FavoritesDB::~FavoritesDB() {
  if (_migration) mobile::Favorites::GetInstance()->RemoveObserver(_migration.get());
  // The history store keeps the collection unretained: it must not reach it once gone.
  if (std::shared_ptr<HistoryDB> history = _history.lock();
      history && _collection && history->historyFavorites() == _collection.get())
    history->setHistoryFavorites(nullptr);
  // The program may still hold the sources; they must not reach the collections any more.
  for (const std::shared_ptr<NativeSuggestionProvider>& provider :
       {_favoriteSuggestionProvider, _bookmarkSuggestionProvider}) {
    if (provider) provider->shutdown();
  }
  // What is unsaved is written before the database thread ends; it runs its queue first.
  if (_collection) flush();
  if (_fileThread) _fileThread->stop();
  if (_dbThread) _dbThread->stop();
}

void FavoritesDB::flush() {
  if (_collection) _collection->SaveNow();
  if (_bookmarkCollection) _bookmarkCollection->SaveNow();
}

bool FavoritesDB::flushAndWait(std::chrono::steady_clock::duration bound) {
  flush();
  mobile::Favorites::GetInstance()->WriteWaitingChanges();
  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + bound;
  // The database's tasks go first: what they hand on to the file thread is queued there
  // before the file thread is waited for.
  for (const std::shared_ptr<ChromiumThread>& thread : {_dbThread, _fileThread}) {
    if (thread && thread->waitForQueuedTasks(deadline)) continue;
    LOG(WARNING) << "SYNC: the favorites' thread " << (thread ? thread->name() : std::string("(none)"))
                 << " did not finish its queued work within "
                 << std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()
                 << " ms; the latest Speed Dial and bookmark changes may not be in favorites.db and bookmarks.db.";
    return false;
  }
  return true;
}
