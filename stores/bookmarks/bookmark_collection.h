// zarvo::BookmarkCollection: the user's bookmarks, a tree of URL bookmarks and folders
// nested to any depth below a root folder (bookmark.h). It lives on the UI thread and is
// reference counted there; it loads itself from its storage, keeps a URL map and a
// title-word index of its bookmarks, tells its observers of every change, and saves
// itself 3 seconds after a change.
//
// Until the load succeeds (and for ever after a failed load) the methods that need the
// tree do nothing and answer null, false, 0 or -1; AddObserver, RemoveObserver,
// IsLoaded, Root (null), FindByURL and Match (both empty) still answer.
//
// `parent` arguments: null or the root folder mean the root folder; otherwise a folder
// of this tree. `index`: -1 means the end; any other index outside the folder's range
// also lands at the end. `source` is the caller's number, handed unchanged to the
// observers.
//
// Threads: UI thread only, except FindByURL, which any thread may call (the URL map has a
// lock of its own).
#pragma once

#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "stores/bookmarks/bookmark.h"
#include "stores/bookmarks/bookmark_index.h"

namespace zarvo {

class BookmarkCollectionObserver {
 public:
  virtual ~BookmarkCollectionObserver() = default;
  // The tree, the URL map and the title index are ready.
  virtual void BookmarksLoaded() {}
  // The collection is shutting down.
  virtual void BookmarkCollectionDeleting() {}
  virtual void BookmarkAdded(Bookmark* item, int index, int source) = 0;
  // The item (with its subtree) is about to be deleted and still valid; `parent` is null
  // for the root folder. Items below a removed folder get no notification of their own.
  virtual void BookmarkRemoved(Bookmark* item, BookmarkFolder* parent, int index, int source) = 0;
  // Parents are null for the root folder.
  virtual void BookmarkMoved(Bookmark* item, BookmarkFolder* old_parent, int old_index, BookmarkFolder* new_parent,
                             int new_index, int source) = 0;
  // The title or URL changed, or a caller reported a change.
  virtual void BookmarkChanged(Bookmark* item, int source) = 0;
};

class BookmarkCollection : public base::RefCounted<BookmarkCollection> {
 public:
  virtual void AddObserver(BookmarkCollectionObserver* observer) = 0;
  virtual void RemoveObserver(BookmarkCollectionObserver* observer) = 0;
  virtual bool IsLoaded() const = 0;
  virtual RootBookmarkFolder* Root() const = 0;
  // Null when not loaded or when a non-empty GUID is already used anywhere in the tree.
  // An empty guid gets a new GUID.
  virtual UrlBookmark* AddBookmark(const std::string& url, const base::string16& title, BookmarkFolder* parent,
                                   int index, const std::string& guid, int source) = 0;
  virtual BookmarkFolder* AddFolder(const base::string16& title, BookmarkFolder* parent, int index,
                                    const std::string& guid, int source) = 0;
  // Deletes the item with its subtree, with one notification.
  virtual void Remove(Bookmark* item, int source) = 0;
  // False when not loaded, and for a folder moved into itself or below itself.
  virtual bool Move(Bookmark* item, BookmarkFolder* new_parent, int index, int source) = 0;
  virtual void SetTitle(Bookmark* item, const base::string16& title, int source) = 0;
  virtual void SetURL(Bookmark* item, const std::string& url, int source) = 0;
  // Re-indexes the item and tells the observers.
  virtual void Changed(Bookmark* item, int source) = 0;
  // Appends the bookmarks whose url equals `url` byte for byte, in the order they entered
  // the map.
  virtual void FindByURL(const std::string& url, std::vector<Bookmark*>* out) = 0;
  // Items directly in the root folder.
  virtual int ChildCount() const = 0;
  virtual Bookmark* Child(int index) const = 0;
  virtual int IndexOf(const Bookmark* item) const = 0;
  // The item anywhere below the root folder with the GUID, or null.
  virtual Bookmark* FindByGUID(const std::string& guid) const = 0;
  virtual void Match(const base::string16& query, int max_count, std::vector<BookmarkTitleMatch>* out) const = 0;
  // Saves at once when there are unsaved changes.
  virtual void SaveNow() = 0;

 protected:
  friend class base::RefCounted<BookmarkCollection>;
  BookmarkCollection() = default;
  virtual ~BookmarkCollection() = default;
};

}  // namespace zarvo
