// The items of the bookmark tree: URL bookmarks and folders, nested to any depth below a
// root folder that the storage makes when it loads and that is never saved. A folder owns
// its children. Items live on the UI thread; callers change titles and URLs through the
// collection, which keeps its URL map and title index in step.
#pragma once

#include <string>
#include <vector>

#include "sdk/base/string16.h"

namespace zarvo {

class BookmarkFolder;

class Bookmark {
 public:
  virtual ~Bookmark();
  Bookmark(const Bookmark&) = delete;
  Bookmark& operator=(const Bookmark&) = delete;

  // 0 URL bookmark, 1 folder.
  virtual int GetType() const = 0;
  // The lower-cased title split into words, in order, repeats kept; none for an empty title.
  virtual std::vector<base::string16> GetTitleWords() const;
  virtual bool IsURL() const = 0;
  virtual void SetURL(const std::string& url) { url_ = url; }
  virtual void SetTitle(const base::string16& title) { title_ = title; }

  const base::string16& title() const { return title_; }
  // As the caller gave it (not parsed); always empty for folders.
  const std::string& url() const { return url_; }
  const std::string& guid() const { return guid_; }
  // Null directly in the root folder, and for the root folder itself.
  BookmarkFolder* parent() const { return parent_; }
  void set_parent(BookmarkFolder* parent) { parent_ = parent; }

 protected:
  // An empty guid gets a newly generated one.
  Bookmark(const base::string16& title, const std::string& url, const std::string& guid);

 private:
  base::string16 title_;
  std::string url_;
  std::string guid_;
  BookmarkFolder* parent_ = nullptr;
};

class UrlBookmark : public Bookmark {
 public:
  UrlBookmark(const base::string16& title, const std::string& url, const std::string& guid)
      : Bookmark(title, url, guid) {}
  int GetType() const override { return 0; }
  bool IsURL() const override { return true; }
};

class BookmarkFolder : public Bookmark {
 public:
  BookmarkFolder(const base::string16& title, const std::string& guid) : Bookmark(title, std::string(), guid) {}
  // Destroys the whole subtree.
  ~BookmarkFolder() override;
  int GetType() const override { return 1; }
  bool IsURL() const override { return false; }
  // A folder has no URL: the call is ignored.
  void SetURL(const std::string&) override {}
  virtual bool IsRootFolder() const { return false; }

  int GetChildCount() const { return static_cast<int>(children_.size()); }
  // Null when the index is negative or not below the count.
  Bookmark* GetChild(int index) const;
  // -1 when the item is not a child.
  int GetIndexOf(const Bookmark* item) const;
  // The first item below this folder, in depth-first pre-order, with the GUID; null
  // when none. The folder itself is not tested.
  Bookmark* FindByGUID(const std::string& guid) const;
  // Takes ownership and links the item before the child at `index`, or at the end when
  // `index` is the count or out of range; the item's parent becomes this folder.
  void InsertChild(Bookmark* item, int index);
  // Unlinks and destroys a child with its subtree; nothing when it is not a child.
  void DeleteChild(Bookmark* item);
  // Moves a child to `new_index` of `target` (this folder or another); within one folder
  // it ends at that index and the others keep their order.
  void MoveChild(Bookmark* item, BookmarkFolder* target, int old_index, int new_index);

 private:
  std::vector<Bookmark*> children_;  // owned, in display order
};

// The root of the tree: empty title, generated GUID, no parent.
class RootBookmarkFolder : public BookmarkFolder {
 public:
  RootBookmarkFolder() : BookmarkFolder(base::string16(), std::string()) {}
  bool IsRootFolder() const override { return true; }
};

}  // namespace zarvo
