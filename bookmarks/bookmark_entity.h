// The bookmark views' objects over the nodes of the bookmark collection
// (stores/bookmarks/bookmark_collection.h): BookmarkEntity and its kinds Bookmark (a URL
// bookmark), BookmarkFolder and BookmarkRootFolder (the collection's root, whose folder
// node is handed to the collection as null, which it reads as its root). A wrapper keeps
// no copy of a title or URL: every read goes to the node and every write to the
// collection, which saves it and tells its observers (source 1).
//
// Wrappers come from BookmarkEntity::wrap, which answers the same object for a node as
// long as anyone holds it, so views compare folders by identity. A wrapper is valid while
// its node exists: when the collection removes the node (or a folder above it), the
// manager detaches the wrapper and from then on it reads empty and changes nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/url.h"

namespace zarvo {
class Bookmark;
class BookmarkCollection;
class BookmarkFolder;
}  // namespace zarvo

class BookmarkFolder;
class BookmarksManager;

class BookmarkEntity : public std::enable_shared_from_this<BookmarkEntity> {
 public:
  // The node's live wrapper, or a new one of the node's kind: a Bookmark for a URL node,
  // the BookmarkRootFolder for the collection's root, a BookmarkFolder for any other
  // folder. Null for a null node and for a node of another kind.
  static std::shared_ptr<BookmarkEntity> wrap(zarvo::Bookmark* node, const std::shared_ptr<BookmarksManager>& manager);

  BookmarkEntity(zarvo::Bookmark* node, std::shared_ptr<BookmarksManager> manager);
  virtual ~BookmarkEntity();
  BookmarkEntity(const BookmarkEntity&) = delete;
  BookmarkEntity& operator=(const BookmarkEntity&) = delete;

  // The wrapped node; null once the node was removed.
  zarvo::Bookmark* entity() const { return entity_; }
  const std::shared_ptr<BookmarksManager>& manager() const { return manager_; }
  // The manager's collection; null once the manager was shut down.
  zarvo::BookmarkCollection* collection() const;
  // The folder holding the item; null for an item directly in the root.
  std::shared_ptr<BookmarkFolder> parent() const;

  virtual std::string title() const;
  virtual void setTitle(const std::string& title);

 private:
  friend class BookmarksManager;
  // The node is gone: the wrapper no longer reaches it.
  void detach() { entity_ = nullptr; }

  zarvo::Bookmark* entity_;
  std::shared_ptr<BookmarksManager> manager_;
};

class Bookmark : public BookmarkEntity {
 public:
  using BookmarkEntity::BookmarkEntity;

  // The node's URL; the null URL when its text is not a URL.
  sdk::URL url() const;
  void setUrl(const sdk::URL& url);
};

class BookmarkFolder : public BookmarkEntity {
 public:
  using BookmarkEntity::BookmarkEntity;

  // The folder node as the collection takes it: null for the root.
  virtual zarvo::BookmarkFolder* folder() const;
  // Wrappers of the direct children, in the folder's order.
  std::vector<std::shared_ptr<BookmarkEntity>> bookmarks() const;

  // Appended at the end; null when the collection refuses (not loaded) or the folder is gone.
  std::shared_ptr<BookmarkFolder> addSubfolderTitled(const std::string& title);
  std::shared_ptr<Bookmark> addBookmarkTitled(const std::string& title, const sdk::URL& url);
  // Moves the item from wherever it is to the end of this folder; answers the item.
  std::shared_ptr<BookmarkEntity> addSubitemFromAnotherFolder(const std::shared_ptr<BookmarkEntity>& item);
  // Removes the item with everything below it.
  void removeSubitem(const std::shared_ptr<BookmarkEntity>& item);
  // The child at `from` ends at `to`, counted once it has left its place, as a table's row
  // move counts; equal indexes change nothing and tell no one.
  void moveSubitemFromIndex(size_t from, size_t to);

 protected:
  // The folder can take changes: its node exists (always, for the root) and the manager
  // has a collection.
  bool canChange() const;
  // The folder's items: the node's children, or the collection's top level for the root.
  virtual size_t childCount() const;
  virtual zarvo::Bookmark* childAt(size_t index) const;
};

class BookmarkRootFolder : public BookmarkFolder {
 public:
  using BookmarkFolder::BookmarkFolder;

  // The localized "IDS_BOOKMARKS_TITLE", read once per process; it cannot be changed.
  static const std::string& rootTitle();

  zarvo::BookmarkFolder* folder() const override { return nullptr; }
  std::string title() const override { return rootTitle(); }
  void setTitle(const std::string& /*title*/) override {}

 protected:
  size_t childCount() const override;
  zarvo::Bookmark* childAt(size_t index) const override;
};
