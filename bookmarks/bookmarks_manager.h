// BookmarksManager: the bookmark views' one owner of the bookmark collection. It keeps the
// root folder's wrapper, the folder the add and edit sheets save into (the selected
// folder), and the wrappers' cache (bookmarks/bookmark_entity.h), which an observer of the
// collection keeps true: a removed node's wrapper, and those of everything below it, are
// detached and forgotten while the subtree still exists, so that a node made later at a
// freed address never gets a stale wrapper of another kind.
//
// Set-up removes the first top-level item whose URL is "zarvo:bookmarks", a leftover of
// the older client's bookmark entry.
//
// It also copies, once per installation, the bookmarks the older client's program kept
// (importDovraBookmarks; LegacyFavoritesMigration decides when and keeps the flag). The
// program's whole tree is read first, and only a read that succeeded is added: a failing
// call adds nothing, so the retry at the next start never adds anything twice.
//
// Main thread only.
#pragma once

#include <memory>
#include <unordered_map>

#include "sdk/base/ref_counted.h"

class BookmarkEntity;
class BookmarkFolder;
class BookmarkRootFolder;
class DovraBookmarksImporter;

namespace zarvo {
class Bookmark;
class BookmarkCollection;
}  // namespace zarvo

class BookmarksManager : public std::enable_shared_from_this<BookmarksManager> {
 public:
  // Folders of the program nested deeper than this below its root are left out.
  static constexpr int kMaxImportDepth = 32;

  // The process's manager over the process's bookmark collection (the favorites tree's),
  // made on first use. When the process's collection is another than the one the manager
  // was made over (the stores were made again), the old manager is shut down and a new
  // one made.
  static std::shared_ptr<BookmarksManager> instance();
  // Shuts the process's manager down and drops it (tests).
  static void resetForTesting();
  // A manager over the collection (null: one that has nothing). It keeps a reference on
  // the collection until shutdown.
  static std::shared_ptr<BookmarksManager> make(zarvo::BookmarkCollection* collection);
  // What LegacyFavoritesMigration calls: the process's manager's importDovraBookmarks.
  // Lives for the process.
  static DovraBookmarksImporter* importer();

  ~BookmarksManager();
  BookmarksManager(const BookmarksManager&) = delete;
  BookmarksManager& operator=(const BookmarksManager&) = delete;

  // Null once shut down.
  zarvo::BookmarkCollection* collection() const { return collection_.get(); }
  // The root's wrapper, made on the first call, which also makes it the selected folder;
  // null while the collection has not loaded (or there is none).
  std::shared_ptr<BookmarkRootFolder> rootFolder();
  const std::shared_ptr<BookmarkFolder>& selectedFolder() const { return selectedFolder_; }
  void changeSelectedFolder(std::shared_ptr<BookmarkFolder> folder);

  // Appends the program's bookmarks to the root folder. Raises DovraException when a call
  // into the program fails; nothing is added then.
  void importDovraBookmarks();

  // Stops observing the collection, lets go of it, of the root and of the selected
  // folder, and detaches every live wrapper.
  void shutdown();

 private:
  class CollectionObserver;
  friend class BookmarkEntity;

  BookmarksManager();
  void setupWithCollection(zarvo::BookmarkCollection* collection);
  // The observer's one act: the removed node's subtree leaves the cache.
  void forgetSubtree(zarvo::Bookmark* item);

  scoped_refptr<zarvo::BookmarkCollection> collection_;
  std::unique_ptr<CollectionObserver> observer_;
  std::shared_ptr<BookmarkRootFolder> rootFolder_;
  std::shared_ptr<BookmarkFolder> selectedFolder_;
  // Weak: the cache never keeps a wrapper alive.
  std::unordered_map<const zarvo::Bookmark*, std::weak_ptr<BookmarkEntity>> wrappers_;
};
