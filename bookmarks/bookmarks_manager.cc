/*
 * Stands between a bookmark collection and the folder objects the menu pages work with. A manager
 * is bound to one collection, caches its root folder, remembers the selected folder and maps
 * collection nodes to weak references to their wrappers. Removal notices run through the observer
 * to forgetSubtree, which detaches the wrappers of nodes about to go; shutdown does so for the
 * whole map. The shared manager is replaced when the process's collection changes. An import first
 * reads the older bookmark tree completely and then adds it below the root.
 */
#include "bookmarks/bookmarks_manager.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bindings/vm_entry.h"
#include "bookmarks/bookmark_entity.h"
#include "sdk/foundation/log.h"
#include "services/url/url_zarvo.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/favorites_db/legacy_favorites_migration.h"
#include "stores/mobile_favorites/mobile_favorites.h"

namespace {

// The URL of the older client's own bookmark entry, which set-up removes.
constexpr char kLeftoverBookmarksURL[] = "zarvo:bookmarks";
constexpr int kViewsSource = 1;
// The program's root bookmark folder.
constexpr int32_t kDovraRootFolder = -1;

// Allocated once and never freed, so no manager is destroyed during process exit. Callers get a
// reference because they replace or reset the pointer in place.
std::shared_ptr<BookmarksManager>& SharedManager() {
  static auto* manager = new std::shared_ptr<BookmarksManager>;
  return *manager;
}

zarvo::BookmarkCollection* ProcessCollection() {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  return favorites ? favorites->GetBookmarkCollection() : nullptr;
}

// One entry of the program's bookmark tree as read, before anything is added.
struct DovraEntry {
  std::string title;
  bool isFolder = false;
  sdk::URL url;
  std::vector<DovraEntry> children;
};

// Reads the program's folder into `out`. Each folder is read once (a folder listed again,
// inside itself or elsewhere, is left out) and no deeper than kMaxImportDepth; a failing
// call raises DovraException, which leaves the read unfinished.
void ReadDovraFolder(int32_t id, int depth, std::set<int32_t>* read, std::vector<DovraEntry>* out) {
  // The folder is marked before its contents are read. If folder 5 lists 7 and 5, then 7 is read
  // and the inner 5 is skipped, where a later mark would recurse without end.
  read->insert(id);
  const std::vector<int32_t> ids =
      VMEntry::nativeui_legacy_api_getBookmarkFolderContent(id).value_or(std::vector<int32_t>());
  for (int32_t child : ids) {
    DovraEntry entry;
    entry.title = VMEntry::nativeui_legacy_api_getBookmarkTitle(child).value_or(std::string());
    entry.isFolder = VMEntry::nativeui_legacy_api_isBookmarkFolder(child);
    if (entry.isFolder) {
      if (read->count(child)) {
        sdk::Log::write("bookmarks: the older bookmarks list folder %d again; it is imported once", int(child));
        continue;
      }
      // The root is depth 0. With a limit of 3, a folder at depth 3 is still read and one at depth
      // 4 is left out. A folder left out here is not marked as read, so a shallower listing met
      // later still imports it.
      if (depth + 1 > BookmarksManager::kMaxImportDepth) {
        sdk::Log::write("bookmarks: the older bookmark folder %d lies deeper than %d folders; it is left out",
                        int(child), BookmarksManager::kMaxImportDepth);
        continue;
      }
      ReadDovraFolder(child, depth + 1, read, &entry.children);
    } else {
      entry.url =
          zarvo::URLWithNeededEscapes(VMEntry::nativeui_legacy_api_getBookmarkURL(child).value_or(std::string()));
      // An entry without a usable URL is dropped, and the rest of the folder is read on.
      if (!entry.url) continue;
    }
    out->push_back(std::move(entry));
  }
}

void AddDovraEntries(const std::vector<DovraEntry>& entries, BookmarkFolder* target) {
  for (const DovraEntry& entry : entries) {
    if (!entry.isFolder) {
      target->addBookmarkTitled(entry.title, entry.url);
      continue;
    }
    // A folder the collection refused takes its contents with it.
    if (std::shared_ptr<BookmarkFolder> folder = target->addSubfolderTitled(entry.title))
      AddDovraEntries(entry.children, folder.get());
  }
}

class ManagerImporter : public DovraBookmarksImporter {
 public:
  // The manager is looked up at the time of the call, so the import goes into the collection the
  // process has then.
  void importDovraBookmarks() override { BookmarksManager::instance()->importDovraBookmarks(); }
};

}  // namespace

// Of the collection's notices only removals matter: the cache must forget the removed
// nodes before their memory can hold new ones.
class BookmarksManager::CollectionObserver : public zarvo::BookmarkCollectionObserver {
 public:
  explicit CollectionObserver(BookmarksManager* manager) : manager_(manager) {}
  void BookmarkAdded(zarvo::Bookmark*, int, int) override {}
  void BookmarkRemoved(zarvo::Bookmark* item, zarvo::BookmarkFolder*, int, int) override {
    manager_->forgetSubtree(item);
  }
  void BookmarkMoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, zarvo::BookmarkFolder*, int, int) override {}
  void BookmarkChanged(zarvo::Bookmark*, int) override {}

 private:
  BookmarksManager* manager_;
};

BookmarksManager::BookmarksManager() = default;

// The observer has to leave the collection's list before observer_ frees it. After shutdown
// collection_ is null and nothing is left to do.
BookmarksManager::~BookmarksManager() {
  if (collection_ && observer_) collection_->RemoveObserver(observer_.get());
}

std::shared_ptr<BookmarksManager> BookmarksManager::instance() {
  std::shared_ptr<BookmarksManager>& manager = SharedManager();
  zarvo::BookmarkCollection* current = ProcessCollection();
  // This also covers a manager made while there was no collection: its null differs from the
  // collection that has appeared since, so a new manager takes its place.
  if (manager && manager->collection() != current) {
    manager->shutdown();
    manager.reset();
  }
  if (!manager) manager = make(current);
  return manager;
}

void BookmarksManager::resetForTesting() {
  std::shared_ptr<BookmarksManager>& manager = SharedManager();
  if (manager) manager->shutdown();
  manager.reset();
}

// The manager is owned by a shared_ptr from the start, which the shared_from_this in rootFolder
// needs.
std::shared_ptr<BookmarksManager> BookmarksManager::make(zarvo::BookmarkCollection* collection) {
  std::shared_ptr<BookmarksManager> manager(new BookmarksManager());
  manager->setupWithCollection(collection);
  return manager;
}

DovraBookmarksImporter* BookmarksManager::importer() {
  static auto* importer = new ManagerImporter;
  return importer;
}

void BookmarksManager::setupWithCollection(zarvo::BookmarkCollection* collection) {
  if (collection_ && observer_) collection_->RemoveObserver(observer_.get());
  collection_ = collection;
  observer_ = std::make_unique<CollectionObserver>(this);
  if (!collection_) return;
  collection_->AddObserver(observer_.get());
  for (int i = 0; i < collection_->ChildCount(); ++i) {
    zarvo::Bookmark* item = collection_->Child(i);
    if (item && item->url() == kLeftoverBookmarksURL) {
      // Removing shifts the later items down, so the loop stops here instead of going on with an
      // outdated index.
      collection_->Remove(item, kViewsSource);
      break;
    }
  }
}

void BookmarksManager::shutdown() {
  if (collection_ && observer_) collection_->RemoveObserver(observer_.get());
  collection_ = nullptr;
  rootFolder_.reset();
  selectedFolder_.reset();
  // Wrappers can outlive the manager in pages and cells. Those still alive are detached, and
  // expired references are simply dropped with the map.
  for (auto& [node, weak] : wrappers_)
    if (std::shared_ptr<BookmarkEntity> wrapper = weak.lock()) wrapper->detach();
  wrappers_.clear();
}

std::shared_ptr<BookmarkRootFolder> BookmarksManager::rootFolder() {
  if (rootFolder_) return rootFolder_;
  zarvo::Bookmark* root = collection_ ? collection_->Root() : nullptr;
  rootFolder_ = std::dynamic_pointer_cast<BookmarkRootFolder>(BookmarkEntity::wrap(root, shared_from_this()));
  // The root becomes the selected folder only when it is first made. Later calls return above, so
  // they keep a selection made through changeSelectedFolder.
  if (rootFolder_) selectedFolder_ = rootFolder_;
  return rootFolder_;
}

void BookmarksManager::changeSelectedFolder(std::shared_ptr<BookmarkFolder> folder) {
  selectedFolder_ = std::move(folder);
}

// The notice names only the top node removed, so the walk finds the rest. For F holding "in", F is
// popped and forgotten, then its child is queued and forgotten too. A list of pending nodes
// replaces recursion, so deep nesting does not use up the stack.
void BookmarksManager::forgetSubtree(zarvo::Bookmark* item) {
  std::vector<zarvo::Bookmark*> pending{item};
  while (!pending.empty()) {
    zarvo::Bookmark* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    if (auto found = wrappers_.find(node); found != wrappers_.end()) {
      if (std::shared_ptr<BookmarkEntity> wrapper = found->second.lock()) wrapper->detach();
      wrappers_.erase(found);
    }
    if (node->GetType() == 1) {
      auto* folder = static_cast<zarvo::BookmarkFolder*>(node);
      for (int i = 0; i < folder->GetChildCount(); ++i) pending.push_back(folder->GetChild(i));
    }
  }
}

void BookmarksManager::importDovraBookmarks() {
  std::vector<DovraEntry> entries;
  std::set<int32_t> read;
  // The whole tree is read before the first add. An exception from the read leaves this method
  // with the collection untouched instead of half filled.
  ReadDovraFolder(kDovraRootFolder, 0, &read, &entries);
  std::shared_ptr<BookmarkRootFolder> root = rootFolder();
  if (root) AddDovraEntries(entries, root.get());
}
