// mobile::Favorites: the process-wide Speed Dial tree that the views and the bytecode
// program see. It mirrors every site and folder of the favorites collection, adds a
// bookmarks pseudo-folder standing for the bookmark collection and a saved pages folder
// of saved page files, and keeps the thumbnails of all of them. Items are addressed by
// 64-bit ids handed out from 0 in each run and never twice; changes made through the
// items are written back into the favorites collection.
//
// Also here: the interfaces the tree talks through: its observers, its delegate (the
// program's side: thumbnails, partner content, the older favorites), the receiver of
// thumbnail results, the partner-content store, the receiving end of the import of the
// program's older favorites and the face the saved-pages list reader is given.
//
// UI thread only; file work runs on the file task runner given at Attach.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "sdk/base/task_runner.h"
#include "sdk/url/gurl.h"
#include "stores/mobile_favorites/mobile_favorite.h"

namespace zarvo {
class BookmarkCollection;
class FavoriteCollection;
class SuggestionProvider;
}  // namespace zarvo

// Where a requested thumbnail is reported, by item id.
class ThumbnailReceiver {
 public:
  virtual ~ThumbnailReceiver() = default;
  // The thumbnail was written under the file name given with the request.
  virtual void ThumbnailFinished(int64_t id) = 0;
  virtual void ThumbnailError(int64_t id) = 0;
};

// The id-based store of pushed Speed Dial entries (partner content) that the program
// uses. Ids not in the tree answer 0, false or the root's id.
class PartnerContentInterface {
 public:
  virtual int64_t getRoot() = 0;
  virtual bool isPushed(int64_t id) = 0;
  virtual int64_t getParent(int64_t id) = 0;
  virtual int getPushActivationCount(int64_t id) = 0;
  virtual int getPushId(int64_t id) = 0;
  virtual int64_t findEntryFromPushChannel(int channel) = 0;
  virtual int64_t findFolderFromPushId(int push_id) = 0;
  virtual void remove(int64_t id) = 0;
  virtual void resetActivationCountForAllPartnerContent() = 0;
  virtual void setPushData(int64_t id, int channel, int push_id, int checksum, int activation_count) = 0;
  virtual int getChildCount(int64_t id) = 0;
  virtual void updatePushedGroupId(int64_t id) = 0;
  // The arrays are made with new[]; the caller deletes them with delete[]. Null and a
  // count of 0 when there is nothing to report.
  virtual void getHeaderDataForAllPartnerContent(int** data, int* count) = 0;
  virtual void getUsageHeaderDataForAllPartnerContent(int** data, int* count) = 0;
  virtual int64_t createPartnerContent(int64_t parent_id, int position, const char* title, const char* url,
                                       const uint8_t* thumbnail, int thumbnail_length, int channel, int push_id,
                                       int checksum) = 0;
  virtual int64_t createFolder(int position, const char* title, int folder_push_id) = 0;
  // Null texts and empty thumbnails leave those values as they are.
  virtual void updatePartnerContent(int64_t id, const char* title, const char* url, const uint8_t* thumbnail,
                                    int thumbnail_length) = 0;

 protected:
  ~PartnerContentInterface() = default;
};

// The receiving end of the one-time import of the program's older favorites. Texts are
// UTF-8, zero-terminated.
class FavoritesImporter {
 public:
  virtual ~FavoritesImporter() = default;
  virtual void BeginFolder(const char* title) = 0;
  virtual void BeginPushedFolder(const char* title, int folder_push_id) = 0;
  virtual void EndFolder() = 0;
  virtual void ImportFavorite(const char* title, const char* url, const char* thumbnail_file) = 0;
  virtual void ImportPartnerContent(const char* title, const char* url, const char* thumbnail_file,
                                    int activation_count, int channel, int push_id, int checksum) = 0;
  virtual void ImportSavedPage(const char* title, const char* url, const char* file_path,
                               const char* thumbnail_file) = 0;
};

namespace mobile {

class FavoritesObserver {
 public:
  virtual ~FavoritesObserver() = default;
  // The favorites collection has loaded; the tree is about to be built from it.
  virtual void Ready() {}
  // The tree is built.
  virtual void Loaded() {}
  virtual void Added(int64_t /*id*/, int64_t /*parent_id*/, int /*position*/) {}
  // `recursive` is always false.
  virtual void Removed(int64_t /*id*/, int64_t /*parent_id*/, int /*position*/, bool /*recursive*/) {}
  virtual void Moved(int64_t /*id*/, int64_t /*old_parent_id*/, int /*old_position*/, int64_t /*new_parent_id*/,
                     int /*new_position*/) {}
  // `change` is a FavoriteChange.
  virtual void Changed(int64_t /*id*/, int64_t /*parent_id*/, int /*change*/) {}
};

// The program's side of the tree.
class FavoritesDelegate {
 public:
  virtual ~FavoritesDelegate() = default;
  virtual void SetRequestGraphicsSizes(int first, int second) = 0;
  // The thumbnail of the item is to be written under `file_name` inside the thumbnail
  // folder and reported to the receiver with the same id.
  virtual void RequestThumbnail(int64_t id, const std::string& url_spec, const std::string& file_name,
                                ThumbnailReceiver* receiver) = 0;
  virtual void CancelThumbnailRequest(int64_t id) = 0;
  // Null withdraws the store.
  virtual void SetPartnerContentStore(PartnerContentInterface* store) = 0;
  virtual void PartnerContentActivated() = 0;
  virtual void PartnerContentRemoved(int push_id) = 0;
  // Makes every call of the walk before it returns; false when the walk could not be
  // completed.
  virtual bool ImportLegacyFavorites(FavoritesImporter* importer) = 0;
  // "@2x" on a screen of scale 2, else null.
  virtual const char* GetImageSuffix() = 0;
};

class Favorites {
 public:
  // The process's one tree, made (with its root and nothing else) by the first call and
  // never destroyed. UI thread only.
  static Favorites* GetInstance();

  virtual ~Favorites() = default;

  // A favorites collection is attached and reports itself loaded.
  virtual bool IsLoaded() const = 0;
  // IsLoaded, and the tree has been built from the collection.
  virtual bool IsReady() const = 0;
  virtual Folder* GetRoot() const = 0;
  virtual Folder* GetBookmarksFolder() const = 0;
  virtual Folder* GetSavedPagesFolder() const = 0;
  virtual void SetBookmarksFolderTitle(const base::string16& title) = 0;
  virtual void SetSavedPagesFolderTitle(const base::string16& title) = 0;
  virtual void SetRequestGraphicsSizes(int first, int second) = 0;
  // The folder of the thumbnail files ("/" is appended when missing).
  virtual void SetThumbnailPath(const std::string& directory) = 0;
  // The folder of the saved page files ("/" is appended when missing).
  virtual void SetSavedPagesPath(const std::string& directory) = 0;
  // Not owned; null for none.
  virtual void SetDelegate(FavoritesDelegate* delegate) = 0;
  // 0: the bookmarks folder is shown while there are bookmarks; 1: always, and it cannot
  // be removed through the tree; any other mode hides it. Hiding it keeps the bookmarks.
  virtual void SetBookmarksFolderMode(int mode) = 0;
  // What the tree writes on a timer of its own (the saved pages' order) and is waiting to
  // write, posted to the file thread now: the process is about to end.
  virtual void WriteWaitingChanges() = 0;
  virtual void Attach(zarvo::FavoriteCollection* favorites, zarvo::BookmarkCollection* bookmarks,
                      const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
                      const scoped_refptr<base::SequencedTaskRunner>& file_task_runner) = 0;
  // A new top-level folder; null when the collection refuses it.
  virtual Folder* CreateFolder(int position, const base::string16& title) = 0;
  virtual Folder* CreateFolder(int position, const base::string16& title, int folder_push_id) = 0;
  // A new site in `parent` (the root or a folder of the tree); its thumbnail is requested
  // at once. Null when the collection refuses it.
  virtual Favorite* CreateFavorite(Folder* parent, int position, const base::string16& title, const GURL& url) = 0;
  // A page the user has just saved, appended to the saved pages folder (made when
  // missing).
  virtual SavedPage* AddSavedPage(const base::string16& title, const GURL& url, const std::string& path) = 0;
  virtual void Remove(Favorite* item) = 0;
  // Removes the item and lets its folder dissolve when that became trivial; ids not in
  // the tree are ignored.
  virtual void RemoveById(int64_t id) = 0;
  virtual Favorite* GetById(int64_t id) const = 0;
  virtual void AddObserver(FavoritesObserver* observer) = 0;
  virtual void RemoveObserver(FavoritesObserver* observer) = 0;
  // The attached collection; no reference is taken.
  virtual zarvo::BookmarkCollection* GetBookmarkCollection() const = 0;
  // New suggestion sources over the attached collections, owned by the caller; null when
  // none is attached.
  virtual zarvo::SuggestionProvider* CreateBookmarkSuggestionProvider() = 0;
  virtual zarvo::SuggestionProvider* CreateFavoriteSuggestionProvider() = 0;
  // Has the delegate walk the program's older favorites into this tree; false when there
  // is no delegate or its walk failed.
  virtual bool ImportLegacyFavorites() = 0;
};

}  // namespace mobile
