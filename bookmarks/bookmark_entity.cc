/*
 * Gives the menus shared objects for the nodes of the bookmark collection. Wrappers keep no copy
 * of a title, address or child list: reads go to the node or the collection at the time of the
 * call, and changes go through the collection so that its observers hear of them. The manager ties
 * the two together, holding a weak pointer to the wrapper of a node, so that wrapping it twice
 * gives the same object while someone still holds it. Without a node or a collection, reads come
 * back empty and changes do nothing.
 */
#include "bookmarks/bookmark_entity.h"

#include <utility>

#include "bookmarks/bookmarks_manager.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_collection.h"

namespace {

// Every change the views make reaches the observers with this source.
constexpr int kViewsSource = 1;

// The collection's "append" index.
constexpr int kAtEnd = -1;

}  // namespace

// The node is a plain pointer that the wrapper does not own. The manager is held strongly; its
// table points back weakly, so the two do not keep each other alive.
BookmarkEntity::BookmarkEntity(zarvo::Bookmark* node, std::shared_ptr<BookmarksManager> manager)
    : entity_(node), manager_(std::move(manager)) {}

BookmarkEntity::~BookmarkEntity() = default;

std::shared_ptr<BookmarkEntity> BookmarkEntity::wrap(zarvo::Bookmark* node,
                                                     const std::shared_ptr<BookmarksManager>& manager) {
  if (!node || !manager) return nullptr;
  // Makes an empty slot for a node not met before. An expired slot fails the lock below and is
  // filled again by the new wrapper.
  std::weak_ptr<BookmarkEntity>& slot = manager->wrappers_[node];
  if (std::shared_ptr<BookmarkEntity> live = slot.lock()) return live;
  std::shared_ptr<BookmarkEntity> made;
  switch (node->GetType()) {
    case 0: made = std::make_shared<Bookmark>(node, manager); break;
    case 1: {
      zarvo::BookmarkCollection* collection = manager->collection();
      // The root has the folder type as well, so it is told apart by identity with the
      // collection's root.
      if (collection && node == collection->Root())
        made = std::make_shared<BookmarkRootFolder>(node, manager);
      else
        made = std::make_shared<BookmarkFolder>(node, manager);
      break;
    }
    // An unknown type gets no wrapper, so the slot made above is taken out again; the reference to
    // it must not be used after this.
    default: manager->wrappers_.erase(node); return nullptr;
  }
  slot = made;
  return made;
}

zarvo::BookmarkCollection* BookmarkEntity::collection() const { return manager_ ? manager_->collection() : nullptr; }

std::shared_ptr<BookmarkFolder> BookmarkEntity::parent() const {
  if (!entity_) return nullptr;
  // The cast holds because a parent is a folder, for which wrap makes a BookmarkFolder or the
  // root's class. A null parent gives null.
  return std::static_pointer_cast<BookmarkFolder>(wrap(entity_->parent(), manager_));
}

std::string BookmarkEntity::title() const { return entity_ ? base::UTF16ToUTF8(entity_->title()) : std::string(); }

void BookmarkEntity::setTitle(const std::string& title) {
  zarvo::BookmarkCollection* store = collection();
  if (entity_ && store) store->SetTitle(entity_, base::UTF8ToUTF16(title), kViewsSource);
}

sdk::URL Bookmark::url() const { return entity() ? sdk::URL::URLWithString(entity()->url()) : sdk::URL(); }

void Bookmark::setUrl(const sdk::URL& url) {
  zarvo::BookmarkCollection* store = collection();
  // An empty URL is stored as an empty address.
  if (entity() && store) store->SetURL(entity(), url ? url.absoluteString() : std::string(), kViewsSource);
}

// Valid because wrap makes folder objects only for nodes of type 1.
zarvo::BookmarkFolder* BookmarkFolder::folder() const { return static_cast<zarvo::BookmarkFolder*>(entity()); }

bool BookmarkFolder::canChange() const { return entity() && collection(); }

size_t BookmarkFolder::childCount() const {
  zarvo::BookmarkFolder* node = folder();
  return node ? size_t(node->GetChildCount()) : 0;
}

zarvo::Bookmark* BookmarkFolder::childAt(size_t index) const {
  // An index at or past the end gives null, which wrap and moveSubitemFromIndex both accept.
  return index < childCount() ? folder()->GetChild(int(index)) : nullptr;
}

std::vector<std::shared_ptr<BookmarkEntity>> BookmarkFolder::bookmarks() const {
  std::vector<std::shared_ptr<BookmarkEntity>> items;
  const size_t count = childCount();
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) items.push_back(wrap(childAt(i), manager()));
  return items;
}

std::shared_ptr<BookmarkFolder> BookmarkFolder::addSubfolderTitled(const std::string& title) {
  if (!canChange()) return nullptr;
  zarvo::BookmarkFolder* made =
      collection()->AddFolder(base::UTF8ToUTF16(title), folder(), kAtEnd, std::string(), kViewsSource);
  return std::static_pointer_cast<BookmarkFolder>(wrap(made, manager()));
}

std::shared_ptr<Bookmark> BookmarkFolder::addBookmarkTitled(const std::string& title, const sdk::URL& url) {
  if (!canChange()) return nullptr;
  zarvo::Bookmark* made =
      collection()->AddBookmark(url ? url.absoluteString() : std::string(), base::UTF8ToUTF16(title), folder(), kAtEnd,
                                std::string(), kViewsSource);
  return std::static_pointer_cast<Bookmark>(wrap(made, manager()));
}

std::shared_ptr<BookmarkEntity> BookmarkFolder::addSubitemFromAnotherFolder(
    const std::shared_ptr<BookmarkEntity>& item) {
  // Appends the item at the end of this folder. The caller gets the same object back whether or
  // not anything moved, so the result does not tell success.
  if (canChange() && item && item->entity()) collection()->Move(item->entity(), folder(), kAtEnd, kViewsSource);
  return item;
}

void BookmarkFolder::removeSubitem(const std::shared_ptr<BookmarkEntity>& item) {
  if (canChange() && item && item->entity()) collection()->Remove(item->entity(), kViewsSource);
}

void BookmarkFolder::moveSubitemFromIndex(size_t from, size_t to) {
  // Equal positions return early, so observers hear of no change.
  if (from == to || !canChange()) return;
  if (zarvo::Bookmark* child = childAt(from)) collection()->Move(child, folder(), int(to), kViewsSource);
}

const std::string& BookmarkRootFolder::rootTitle() {
  // Read once, on the first call, and never freed, so the returned reference stays valid until the
  // program ends.
  static const std::string* title = new std::string(NvxLocalization_getString("IDS_BOOKMARKS_TITLE", -1));
  return *title;
}

// Counts through the collection and not the root node, and childAt below must use the same
// numbering.
size_t BookmarkRootFolder::childCount() const {
  zarvo::BookmarkCollection* store = collection();
  return store ? size_t(store->ChildCount()) : 0;
}

zarvo::Bookmark* BookmarkRootFolder::childAt(size_t index) const {
  return index < childCount() ? collection()->Child(int(index)) : nullptr;
}
