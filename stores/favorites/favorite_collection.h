// zarvo::FavoriteCollection: the Speed Dial favorites, a tree of sites, folders and
// references (favorite_item.h) two levels deep under a root folder. It lives on the UI
// thread and is reference counted there; it loads itself from its storage, keeps a
// title-word index and a URL map of its sites, tells its observers and its delegate of
// every change, and saves itself at most once per 3 seconds after a change.
//
// Until the load succeeds (and for ever after a failed load) every method except
// AddObserver, RemoveObserver, FindByURL (empty) and Root (null) does nothing and
// answers null, false, 0 or -1.
//
// `index` arguments: -1 means the end. `parent` and `container` arguments: null or the
// root mean the top level; otherwise a top-level folder. `source` is the caller's number,
// handed unchanged to the delegate and the observers.
//
// Threads: UI thread only, except FindByURL, which any thread may call (the URL map has a
// lock of its own).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "sdk/url/gurl.h"
#include "stores/favorites/favorite_index.h"
#include "stores/favorites/favorite_item.h"

namespace zarvo {

class FavoriteCollection;

class FavoriteCollectionObserver {
 public:
  virtual ~FavoriteCollectionObserver() = default;
  // The tree, the URL map and the title index are ready.
  virtual void FavoritesLoaded() {}
  // Never sent by this collection (its bookmark and history twins send theirs).
  virtual void FavoriteCollectionDeleting() {}
  virtual void FavoriteAdded(FavoriteItem* item, int index, int source) = 0;
  // The item is about to be deleted and still valid; `parent` is null at the top level.
  virtual void FavoriteRemoved(FavoriteItem* item, FavoriteFolder* parent, int index, int source) = 0;
  // The item with that GUID has been deleted.
  virtual void FavoriteGuidRemoved(const std::string& guid, int source) = 0;
  // Parents are null at the top level.
  virtual void FavoriteMoved(FavoriteItem* item, FavoriteFolder* old_parent, int old_index,
                             FavoriteFolder* new_parent, int new_index, int source) = 0;
  virtual void FavoriteChanged(FavoriteItem* item, const FavoriteItemData& old_data, int source) = 0;
};

}  // namespace zarvo

// Told around adds and moves (not removals); owned by the collection, which sets its
// back-pointer when it takes it over.
class FavoriteCollectionDelegate {
 public:
  virtual ~FavoriteCollectionDelegate() = default;
  // Before an add (sites and references) or a move; `parent` as the caller gave it.
  virtual void WillPlaceItem(FavoriteItem* item, FavoriteFolder* parent, int source) = 0;
  // After Change replaced the item's data.
  virtual void ItemChanged(FavoriteItem* item, const FavoriteItemData& old_data, int source) = 0;
  // After an add or a move took effect and the observers were told.
  virtual void ItemPlaced(FavoriteItem* item, int source) = 0;

  zarvo::FavoriteCollection* collection() const { return collection_; }
  void set_collection(zarvo::FavoriteCollection* collection) { collection_ = collection; }

 private:
  zarvo::FavoriteCollection* collection_ = nullptr;
};

namespace zarvo {

class FavoriteCollection : public base::RefCounted<FavoriteCollection> {
 public:
  virtual void AddObserver(FavoriteCollectionObserver* observer) = 0;
  virtual void RemoveObserver(FavoriteCollectionObserver* observer) = 0;
  virtual bool IsLoaded() const = 0;
  // Null unless the add was made: not loaded, a GUID already in use (references excepted),
  // or an index other than -1 outside [0, child count]. An empty guid gets a new GUID.
  virtual FavoriteSite* AddSite(const GURL& url, const base::string16& title, FavoriteFolder* parent,
                                int index, const std::string& guid, int source) = 0;
  // May repeat a GUID already in the tree.
  virtual FavoriteReference* AddReference(const std::string& guid, const std::string& reference, int state,
                                          FavoriteFolder* parent, int index, int source) = 0;
  virtual FavoriteSite* AddKeywordSite(const GURL& url, const base::string16& title, FavoriteFolder* parent,
                                       const std::string& guid, const std::string& aux_text, bool aux_flag,
                                       const std::vector<base::string16>& keywords, int index, int source) = 0;
  virtual FavoriteSite* AddPushedSite(const GURL& url, const base::string16& title, FavoriteFolder* parent,
                                      const std::string& guid, int activation_count, int push_channel,
                                      int push_id, int push_checksum, int index, int source) = 0;
  // Folders are made at the top level only.
  virtual FavoriteFolder* AddFolder(const base::string16& title, int index, const std::string& guid,
                                    int source) = 0;
  virtual FavoriteFolder* AddPushedFolder(const base::string16& title, int folder_push_id, int index,
                                          const std::string& guid, int source) = 0;
  virtual FavoriteFolder* AddSystemFolder(const base::string16& title, int index, const std::string& guid,
                                          int source) = 0;
  // Deletes the item; a folder's children go first, each with its own notifications.
  virtual void Remove(FavoriteItem* item, int source) = 0;
  // False, changing nothing, for a move to the item's own place or outside the target's
  // range (within its own container the index must be below the count), and for a folder
  // moved into itself.
  virtual bool Move(FavoriteItem* item, FavoriteFolder* new_parent, int index, int source) = 0;
  // Places the item right after the container's child with the anchor GUID, or first when
  // the GUID is empty; false when no child has it or it is the item's own.
  virtual bool MoveBeside(FavoriteItem* item, FavoriteFolder* container, const std::string& anchor_guid,
                          int source) = 0;
  virtual void Change(FavoriteItem* item, const FavoriteItemData& data, int source) = 0;
  // Appends the sites whose URL spec equals the URL's, in the order they entered the map.
  virtual void FindByURL(const GURL& url, std::vector<FavoriteItem*>* out) = 0;
  // The same for a URL spec in hand (the canonical form FindByURL compares).
  virtual void FindBySpec(const std::string& spec, std::vector<FavoriteItem*>* out) = 0;
  virtual int ChildCount() const = 0;
  virtual FavoriteItem* Child(int index) const = 0;
  virtual int IndexOf(const FavoriteItem* item) const = 0;
  virtual FavoriteItem* FindByGUID(const std::string& guid) const = 0;
  virtual void Match(const base::string16& query, int max_count, std::vector<FavoriteTitleMatch>* out) const = 0;
  // Removes (with source 3) every site without the system flag whose GUID is not kept,
  // then every folder left empty; references stay, and keep their folders.
  virtual void RemoveAllExcept(const std::unordered_set<std::string>& keep) = 0;
  virtual FavoriteFolder* Root() const = 0;
  // Saves at once when there are unsaved changes.
  virtual void SaveNow() = 0;

 protected:
  friend class base::RefCounted<FavoriteCollection>;
  FavoriteCollection() = default;
  virtual ~FavoriteCollection() = default;
};

}  // namespace zarvo
