// FavoritesImpl: the one implementation of mobile::Favorites (mobile_favorites.h).
//
// It mirrors the favorites collection: every site and ordinary folder the collection
// reports gets an item (mobile_favorite_items.h) under a fresh id, entered in the map by
// id (which owns every item) and the map by the entry's GUID; the collection's removals,
// moves and changes are passed on to the observers. Two folders of the collection have
// fixed GUIDs and play a part of their own: the bookmarks pseudo-folder and the saved
// pages folder. Saved pages are items of the tree alone.
//
// Thumbnails are files "favorite_<GUID><suffix>" in the thumbnail folder: looked for on
// the file thread when an entry arrives from the collection, otherwise requested from the
// delegate, which reports back through the ThumbnailReceiver face; requests made before a
// delegate and a folder exist wait in a set. Thumbnail file names never leave the
// thumbnail folder.
//
// UI thread only. File tasks run on the file task runner and answer on the UI task runner;
// they carry copies of the paths they need and a plain pointer to this object, which must
// outlive them (the process's instance is never destroyed).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdk/base/observer_list.h"
#include "sdk/url/gurl.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/favorites/favorite_collection.h"
#include "stores/favorites/savedpages/saved_page_importer.h"
#include "stores/mobile_favorites/mobile_favorite_items.h"
#include "stores/mobile_favorites/mobile_favorites.h"

// The face the saved-pages list reader is given.
class SavedPagesOwner {
 public:
  virtual ~SavedPagesOwner() = default;
  // The saved pages folder, made in the favorites collection when missing; null when it
  // cannot be made.
  virtual mobile::Folder* GetOrCreateSavedPagesFolder() = 0;
  // A new saved page item (not yet placed in any folder's child list).
  virtual mobile::SavedPage* CreateSavedPage(const base::string16& title, const GURL& url, const std::string& name,
                                             const std::string& path) = 0;
  // The reader has finished; it is deleted.
  virtual void SavedPagesReaderDone() = 0;
};

// Rebuilds the saved pages folder from the list file and the saved pages folder on disk.
class SavedPagesReader {
 public:
  virtual ~SavedPagesReader() = default;
  virtual void Read() = 0;
};

// Makes the saved-pages list reader (owner, UI and file task runners, thumbnail folder,
// saved pages folder); null when none is installed.
using SavedPagesReaderFactory = std::unique_ptr<SavedPagesReader> (*)(
    SavedPagesOwner* owner, const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
    const scoped_refptr<base::SequencedTaskRunner>& file_task_runner, const std::string& thumbnail_directory,
    const std::string& saved_pages_directory);

class FavoritesImpl : public mobile::Favorites,
                      public ThumbnailReceiver,
                      public FavoritesImporter,
                      public PartnerContentInterface,
                      public zarvo::BookmarkCollectionObserver,
                      public zarvo::FavoriteCollectionObserver,
                      public SavedPagesOwner {
 public:
  static const char kSavedPagesGuid[];   // "b0dd39f6-1ce5-457f-b37f-82e8e4cc75a6"
  static const char kBookmarksGuid[];    // "2962baa6-ada0-4b73-8ccd-1580854237f9"
  static const char kThumbnailPrefix[];  // "favorite_"
  // The sources the tree passes with its own changes, and with its system folders.
  static const int kSourceTree = 1;
  static const int kSourceSystem = 3;
  // The address the tree makes of a URL text of the program, which may come without a
  // scheme: "http://" goes in front of such a text.
  static GURL URLWithScheme(const char* text);

  FavoritesImpl();
  // Stops observing the collections and deletes every item; saved page files stay.
  ~FavoritesImpl() override;
  FavoritesImpl(const FavoritesImpl&) = delete;
  FavoritesImpl& operator=(const FavoritesImpl&) = delete;

  // The process's instance, as GetInstance gives it.
  static FavoritesImpl* Instance();
  // Replaces the process's instance by a fresh one (tests only).
  static void ResetInstanceForTesting();
  // The reader StartSavedPagesRead makes; installed at start-up.
  static void SetSavedPagesReaderFactory(SavedPagesReaderFactory factory);

  // mobile::Favorites
  bool IsLoaded() const override;
  bool IsReady() const override { return IsLoaded() && loaded_; }
  mobile::Folder* GetRoot() const override { return root_; }
  mobile::Folder* GetBookmarksFolder() const override { return bookmarks_folder_; }
  mobile::Folder* GetSavedPagesFolder() const override { return saved_pages_folder_; }
  void SetBookmarksFolderTitle(const base::string16& title) override;
  void SetSavedPagesFolderTitle(const base::string16& title) override;
  void SetRequestGraphicsSizes(int first, int second) override;
  void SetThumbnailPath(const std::string& directory) override;
  void SetSavedPagesPath(const std::string& directory) override;
  void SetDelegate(mobile::FavoritesDelegate* delegate) override;
  void SetBookmarksFolderMode(int mode) override;
  void WriteWaitingChanges() override {
    if (saved_pages_folder_) saved_pages_folder_->WriteListNow();
  }
  void Attach(zarvo::FavoriteCollection* favorites, zarvo::BookmarkCollection* bookmarks,
              const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
              const scoped_refptr<base::SequencedTaskRunner>& file_task_runner) override;
  mobile::Folder* CreateFolder(int position, const base::string16& title) override;
  mobile::Folder* CreateFolder(int position, const base::string16& title, int folder_push_id) override;
  mobile::Favorite* CreateFavorite(mobile::Folder* parent, int position, const base::string16& title,
                                   const GURL& url) override;
  mobile::SavedPage* AddSavedPage(const base::string16& title, const GURL& url, const std::string& path) override;
  void Remove(mobile::Favorite* item) override;
  void RemoveById(int64_t id) override;
  mobile::Favorite* GetById(int64_t id) const override;
  void AddObserver(mobile::FavoritesObserver* observer) override;
  void RemoveObserver(mobile::FavoritesObserver* observer) override;
  zarvo::BookmarkCollection* GetBookmarkCollection() const override { return bookmarks_.get(); }
  zarvo::SuggestionProvider* CreateBookmarkSuggestionProvider() override;
  zarvo::SuggestionProvider* CreateFavoriteSuggestionProvider() override;
  bool ImportLegacyFavorites() override;

  // ThumbnailReceiver
  void ThumbnailFinished(int64_t id) override;
  void ThumbnailError(int64_t) override {}

  // FavoritesImporter
  void BeginFolder(const char* title) override;
  void BeginPushedFolder(const char* title, int folder_push_id) override;
  void EndFolder() override;
  void ImportFavorite(const char* title, const char* url, const char* thumbnail_file) override;
  void ImportPartnerContent(const char* title, const char* url, const char* thumbnail_file, int activation_count,
                            int channel, int push_id, int checksum) override;
  void ImportSavedPage(const char* title, const char* url, const char* file_path, const char* thumbnail_file) override;

  // PartnerContentInterface
  int64_t getRoot() override { return root_->id(); }
  bool isPushed(int64_t id) override;
  int64_t getParent(int64_t id) override;
  int getPushActivationCount(int64_t id) override;
  int getPushId(int64_t id) override;
  int64_t findEntryFromPushChannel(int channel) override;
  int64_t findFolderFromPushId(int push_id) override;
  void remove(int64_t id) override;
  void resetActivationCountForAllPartnerContent() override;
  void setPushData(int64_t id, int channel, int push_id, int checksum, int activation_count) override;
  int getChildCount(int64_t id) override;
  void updatePushedGroupId(int64_t id) override;
  void getHeaderDataForAllPartnerContent(int** data, int* count) override;
  void getUsageHeaderDataForAllPartnerContent(int** data, int* count) override;
  int64_t createPartnerContent(int64_t parent_id, int position, const char* title, const char* url,
                               const uint8_t* thumbnail, int thumbnail_length, int channel, int push_id,
                               int checksum) override;
  int64_t createFolder(int position, const char* title, int folder_push_id) override;
  void updatePartnerContent(int64_t id, const char* title, const char* url, const uint8_t* thumbnail,
                            int thumbnail_length) override;

  // zarvo::BookmarkCollectionObserver
  void BookmarksLoaded() override { UpdateBookmarksFolder(); }
  void BookmarkAdded(zarvo::Bookmark*, int, int) override { UpdateBookmarksFolder(); }
  // The bookmark is still in place: a top-level one counts as gone already.
  void BookmarkRemoved(zarvo::Bookmark*, zarvo::BookmarkFolder* parent, int, int) override {
    UpdateBookmarksFolder(parent ? 0 : 1);
  }
  void BookmarkMoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, zarvo::BookmarkFolder*, int, int) override {}
  void BookmarkChanged(zarvo::Bookmark*, int) override {}

  // zarvo::FavoriteCollectionObserver
  void FavoritesLoaded() override;
  void FavoriteAdded(FavoriteItem* entry, int index, int source) override;
  void FavoriteRemoved(FavoriteItem* entry, FavoriteFolder* parent, int index, int source) override;
  void FavoriteGuidRemoved(const std::string& guid, int source) override;
  void FavoriteMoved(FavoriteItem* entry, FavoriteFolder* old_parent, int old_index, FavoriteFolder* new_parent,
                     int new_index, int source) override;
  void FavoriteChanged(FavoriteItem* entry, const FavoriteItemData& old_data, int source) override;

  // SavedPagesOwner
  mobile::Folder* GetOrCreateSavedPagesFolder() override;
  mobile::SavedPage* CreateSavedPage(const base::string16& title, const GURL& url, const std::string& name,
                                     const std::string& path) override;
  void SavedPagesReaderDone() override;

  // Writes the bytes as the item's thumbnail file on the file thread; the item then gets
  // the file as its thumbnail path, or, when the write fails, a fresh request.
  void SetThumbnailData(mobile::Favorite* item, const uint8_t* bytes, size_t length);
  // The thumbnail's file name inside the thumbnail folder: the item's own path when it
  // lies there, else "favorite_" + GUID + image suffix.
  std::string ThumbnailFileName(const mobile::Favorite* item) const;
  // Asks the delegate for the item's thumbnail, or keeps the request until a delegate and
  // a thumbnail folder exist.
  void RequestThumbnail(mobile::Favorite* item);
  // On the file thread: moves the program's thumbnail file to the item's thumbnail name.
  void PostMoveDovraFavoriteThumbnail(const std::string& source_path, const std::string& guid, int64_t id,
                                      const char* task_name);

  const std::string& thumbnail_directory() const { return thumbnail_directory_; }
  const std::string& saved_pages_directory() const { return saved_pages_directory_; }
  int bookmarks_folder_mode() const { return bookmarks_folder_mode_; }
  bool HasPendingThumbnailRequest(const mobile::Favorite* item) const;

  // What the items call.
  int64_t NextId();
  zarvo::FavoriteCollection* favorite_collection() const { return favorites_.get(); }
  mobile::FavoritesDelegate* delegate() const { return delegate_; }
  mobile::Folder* GetFolderById(int64_t id) const;
  void NotifyItemChanged(int64_t id, int64_t parent_id, int change);
  void NotifyAdded(int64_t id, int64_t parent_id, int position);
  void NotifyRemoved(int64_t id, int64_t parent_id, int position);
  void MirrorMove(int64_t id, int64_t old_parent_id, int old_position, int64_t new_parent_id, int new_position);
  void DeleteSavedPageFile(const std::string& path);
  // Takes the item out of both maps and deletes it; it must not read its collection
  // entry, which may be gone.
  void EraseItem(mobile::Favorite* item);
  void BookmarksFolderDeleted(mobile::BookmarksFolder* folder);
  // Removes every bookmark, top-level items first with their subtrees; the bookmarks
  // folder stays meanwhile.
  void RemoveAllBookmarks();
  void SavedPagesFolderDeleted(mobile::SavedPagesFolder* folder);

 private:
  friend class FavoritesFileTasks;

  // Owns the item; fills both maps (the GUID map when `guid` is not empty).
  void Enter(mobile::Favorite* item, const std::string& guid);
  // The tree's folder of a collection folder: the root for null and the collection root.
  mobile::Folder* MobileFolderOf(FavoriteFolder* parent) const;
  // The collection folder behind a folder of the tree: the collection root for the root.
  FavoriteFolder* CollectionFolderOf(mobile::Folder* folder) const;
  mobile::Favorite* ItemByGuid(const std::string& guid) const;
  void WalkCollectionFolder(FavoriteFolder* folder);
  // `leaving`: top-level bookmarks about to go that the collection still counts.
  void UpdateBookmarksFolder(int leaving = 0);
  void StartSavedPagesRead();
  // The saved pages folder's list writer; null until the file thread and both folders are
  // known.
  std::unique_ptr<SavedPagesListWriter> MakeSavedPagesListWriter() const;
  void SendPendingThumbnailRequests();
  void PostLookForThumbnail(mobile::Favorite* item, const char* task_name);
  void ScheduleRemoveThumbnail(mobile::Favorite* item);
  void ThumbnailPathReady(int64_t id, const std::string& path);
  // The folder imported entries go to: the current import folder, or the root.
  mobile::Folder* ImportTarget() const;
  // Adds a pushed site and returns it (null when refused); its thumbnail is not looked up.
  mobile::Favorite* AddPushedSite(mobile::Folder* parent, int position, const char* title, const char* url,
                                  int activation_count, int channel, int push_id, int checksum);
  // The pushed sites, or folders, in increasing id order.
  std::vector<mobile::Favorite*> PushedItems(bool folders) const;

  mobile::RootFolder* root_ = nullptr;
  mobile::BookmarksFolder* bookmarks_folder_ = nullptr;
  mobile::SavedPagesFolder* saved_pages_folder_ = nullptr;
  base::string16 bookmarks_folder_title_;
  base::string16 saved_pages_folder_title_;
  std::map<int64_t, std::unique_ptr<mobile::Favorite>> items_by_id_;
  std::map<std::string, mobile::Favorite*> items_by_guid_;
  base::ObserverList<mobile::FavoritesObserver> observers_;
  int64_t next_id_ = 0;
  int request_graphics_first_ = 0;
  int request_graphics_second_ = 0;
  std::string thumbnail_directory_;
  mobile::FavoritesDelegate* delegate_ = nullptr;
  int bookmarks_folder_mode_ = 0;
  std::set<mobile::Favorite*> pending_thumbnail_requests_;
  scoped_refptr<zarvo::FavoriteCollection> favorites_;
  scoped_refptr<zarvo::BookmarkCollection> bookmarks_;
  scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner_;
  scoped_refptr<base::SequencedTaskRunner> file_task_runner_;
  std::string saved_pages_directory_;
  int64_t current_import_folder_ = 0;
  std::unique_ptr<SavedPagesReader> saved_pages_reader_;
  // Made on the first imported saved page.
  std::unique_ptr<SavedPageImporter> saved_page_importer_;
  bool loaded_ = false;
  bool own_creation_pending_ = false;
  bool removing_all_bookmarks_ = false;
  std::string image_suffix_;
};
