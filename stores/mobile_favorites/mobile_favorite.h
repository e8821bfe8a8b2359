// The public item types of the Speed Dial tree (mobile_favorites.h): Favorite (every
// item), Folder (every folder) and SavedPage (every saved page). As data each holds only
// the id of the folder that holds it and its own id; everything else sits in the
// implementation classes (mobile_favorite_items.h), which the favorites object makes,
// owns and deletes.
//
// Ids are unique within one run of the process and are not stored. The root is its own
// parent. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/base/string16.h"
#include "sdk/url/gurl.h"

class FavoriteFolder;

namespace mobile {

class Folder;

// Change codes of FavoritesObserver::Changed.
enum FavoriteChange {
  kChangeTitle = 1,
  kChangeURL = 2,
  kChangeCollectionEntry = 3,  // the favorites collection reported a change of the entry
  kChangeThumbnailPath = 4,
};

class Favorite {
 public:
  virtual ~Favorite() = default;
  Favorite(const Favorite&) = delete;
  Favorite& operator=(const Favorite&) = delete;

  // 0 site or saved page, 1 folder.
  virtual int GetType() const = 0;
  virtual bool IsSavedPage() const = 0;
  // Partner content: a site with a push channel, a collection folder with a folder push id.
  virtual bool IsPushed() const = 0;
  virtual bool IsUserItem() const = 0;
  virtual bool IsTopLevelSite() const = 0;
  virtual bool IsFavoriteContent() const = 0;
  // The folder with the parent id; null when there is none.
  virtual Folder* GetParent() const = 0;
  // Removes the item from where it is stored: the favorites collection for sites and
  // folders (whose notifications then update the tree), the tree itself for saved pages.
  // The item may be deleted when this returns.
  virtual void Remove() = 0;
  virtual std::string GetGuid() const = 0;
  virtual base::string16 GetTitle() const = 0;
  virtual void SetTitle(const base::string16& title) = 0;
  virtual GURL GetURL() const = 0;
  virtual void SetURL(const GURL& url) = 0;
  // The full path of the item's thumbnail file; empty until known.
  virtual std::string GetThumbnailPath() const = 0;
  // Observers hear of a differing path (change 4).
  virtual void SetThumbnailPath(const std::string& path) = 0;
  // The user opened the item.
  virtual void Activate() = 0;
  virtual int GetPushActivationCount() const = 0;
  virtual void SetPushActivationCount(int count) = 0;
  virtual int GetPushChannel() const = 0;
  virtual void SetPushChannel(int channel) = 0;
  virtual int GetPushId() const = 0;
  virtual void SetPushId(int push_id) = 0;
  virtual int GetPushChecksum() const = 0;
  virtual void SetPushChecksum(int checksum) = 0;

  int64_t parent_id() const { return parent_id_; }
  void set_parent_id(int64_t parent_id) { parent_id_ = parent_id; }
  int64_t id() const { return id_; }

 protected:
  Favorite(int64_t parent_id, int64_t id) : parent_id_(parent_id), id_(id) {}

 private:
  int64_t parent_id_;
  const int64_t id_;
};

class Folder : public Favorite {
 public:
  // Whether items may be dropped into it.
  virtual bool AcceptsDrops() const = 0;
  virtual int GetChildCount() const = 0;
  // Each child counts 1; a folder child adds its own total.
  virtual int GetTotalCount() const = 0;
  // Children that are folders.
  virtual int GetFolderCount() const = 0;
  virtual const std::vector<int64_t>& GetChildIds() const = 0;
  // Null when the index is outside [0, count).
  virtual Favorite* GetChild(int index) const = 0;
  virtual void AppendChild(Favorite* item) = 0;
  // Places the item at the index (clamped to [0, count]): a new item is announced as
  // added, one from another folder is moved here (and that folder may dissolve), one of
  // this folder changes place. Moves are written to the favorites collection.
  virtual void InsertChild(int index, Favorite* item) = 0;
  // Moves every child of the other folder to the end of this one, in order.
  virtual void TakeAllChildren(Folder* other) = 0;
  // Moves the child at `from` to `to` (clamped to the count); nothing for a `from` that
  // is not a position of this folder.
  virtual void MoveChild(int from, int to) = 0;
  // Forgets the child without telling anybody; nothing when it is not a child.
  virtual void RemoveChild(Favorite* item) = 0;
  virtual int IndexOf(const Favorite* item) const = 0;
  // The position of the id, or -1.
  virtual int IndexOfId(int64_t id) const = 0;
  // The position of the first child with the GUID, or -1.
  virtual int IndexOfGuid(const std::string& guid) const = 0;
  virtual int GetFolderPushId() const = 0;
  virtual void SetFolderPushId(int folder_push_id) = 0;
  // An ordinary folder left with one child gives way to it, an empty one goes; nothing
  // while an update batch runs. The folder may be deleted when this returns.
  virtual void DissolveIfTrivial() = 0;
  // The favorites collection's folder behind this one, or null.
  virtual FavoriteFolder* GetCollectionFolder() const = 0;
  // Update batches nest; nothing dissolves until the outermost EndUpdate, which may
  // delete the folder.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

 protected:
  using Favorite::Favorite;
};

class SavedPage : public Favorite {
 public:
  virtual std::string GetFilePath() const = 0;
  // Stored; nobody is told.
  virtual void SetFilePath(const std::string& path) = 0;

 protected:
  using Favorite::Favorite;
};

}  // namespace mobile
