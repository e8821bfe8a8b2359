/*
 * Keeps a bookmark tree in memory with two lookups over it, a URL map and a title index, and
 * writes the tree back after changes. The load fills the tree and both lookups; until it succeeds,
 * edits are refused and reads answer empty. An edit changes the tree and the lookups it affects,
 * tells the observers and requests a debounced save, which later calls back for a snapshot of the
 * whole tree. Items directly in the root carry a null parent, so null and the root name the same
 * folder.
 */
#include "stores/bookmarks/bookmark_collection_impl.h"

#include "sdk/base/bind.h"
#include "stores/bookmarks/bookmark_utils.h"

namespace {

bool IsFolder(const zarvo::Bookmark* item) { return item->GetType() == 1; }

// Whether a bookmark belongs in the URL map.
bool HasURL(const zarvo::Bookmark* item) { return item->IsURL() && !item->url().empty(); }

// Whether `folder` is `item` or lies below it.
bool IsWithin(const zarvo::BookmarkFolder* folder, const zarvo::Bookmark* item) {
  // The walk ends at the null parent of a top-level item. For inner below middle below outer,
  // testing inner against outer visits all three and answers true.
  for (const zarvo::Bookmark* f = folder; f; f = f->parent()) {
    if (f == item) return true;
  }
  return false;
}

}  // namespace

// The load starts in the body, after every member is built, because a storage may run the callback
// before Load returns, as BookmarkDBStorage does when it already has a database.
BookmarkCollectionImpl::BookmarkCollectionImpl(std::unique_ptr<BookmarkStorage> storage,
                                               const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner)
    : storage_(std::move(storage)), saver_(this, ui_task_runner) {
  // The storage is owned here and drops the callback with itself.
  storage_->Load(base::Bind(&BookmarkCollectionImpl::OnLoaded, base::Unretained(this)));
}

BookmarkCollectionImpl::~BookmarkCollectionImpl() {
  // After a failed load root_ is null, and WriteSnapshot walks it unchecked, so the exit save is
  // skipped.
  if (IsLoaded()) saver_.SaveOnExit();
}

void BookmarkCollectionImpl::OnLoaded(std::unique_ptr<zarvo::RootBookmarkFolder> root) {
  // A null root means a failed load: the collection stays unloaded and the observers hear nothing.
  if (!root) return;
  root_ = std::move(root);
  url_map_.InsertAll([this](const auto& insert) {
    ForEachBookmarkChild(root_.get(), 1, [&insert](zarvo::Bookmark* item, int) {
      if (HasURL(item)) insert(item->url(), item);
    });
  });
  ForEachBookmarkChild(root_.get(), 1, [this](zarvo::Bookmark* item, int) { index_.Add(item); });
  FOR_EACH_OBSERVER(zarvo::BookmarkCollectionObserver, observers_, BookmarksLoaded());
}

void BookmarkCollectionImpl::AddObserver(zarvo::BookmarkCollectionObserver* observer) {
  observers_.AddObserver(observer);
}

void BookmarkCollectionImpl::RemoveObserver(zarvo::BookmarkCollectionObserver* observer) {
  observers_.RemoveObserver(observer);
}

// A given GUID is looked up in the whole tree, so one used in a nested folder also blocks an add
// at the top. An empty one skips the test, as the new item gets its own.
bool BookmarkCollectionImpl::CanAdd(const std::string& guid) const {
  return IsLoaded() && (guid.empty() || !FindByGUID(guid));
}

template <class T>
T* BookmarkCollectionImpl::Place(T* item, zarvo::BookmarkFolder* parent, int index, int source) {
  zarvo::BookmarkFolder* folder = FolderOf(parent);
  folder->InsertChild(item, index == -1 ? folder->GetChildCount() : index);
  // Top-level items must show a null parent instead of the root; WriteSnapshot relies on it to
  // leave their parent GUID empty.
  if (folder == root_.get()) item->set_parent(nullptr);
  // The index is read back because the requested one may be out of range: 42 in a folder of four
  // items ends up as 4.
  NotifyAdded(item, folder->GetIndexOf(item), source);
  return item;
}

zarvo::UrlBookmark* BookmarkCollectionImpl::AddBookmark(const std::string& url, const base::string16& title,
                                                        zarvo::BookmarkFolder* parent, int index,
                                                        const std::string& guid, int source) {
  if (!CanAdd(guid)) return nullptr;
  return Place(new zarvo::UrlBookmark(title, url, guid), parent, index, source);
}

zarvo::BookmarkFolder* BookmarkCollectionImpl::AddFolder(const base::string16& title, zarvo::BookmarkFolder* parent,
                                                         int index, const std::string& guid, int source) {
  if (!CanAdd(guid)) return nullptr;
  return Place(new zarvo::BookmarkFolder(title, guid), parent, index, source);
}

void BookmarkCollectionImpl::NotifyAdded(zarvo::Bookmark* item, int index, int source) {
  index_.Add(item);
  AddToUrlMap(item);
  FOR_EACH_OBSERVER(zarvo::BookmarkCollectionObserver, observers_, BookmarkAdded(item, index, source));
  UpdatePersistentStorage();
}

void BookmarkCollectionImpl::Remove(zarvo::Bookmark* item, int source) {
  if (!IsLoaded() || !item) return;
  zarvo::BookmarkFolder* parent = item->parent();
  zarvo::BookmarkFolder* folder = FolderOf(parent);
  const int index = folder->GetIndexOf(item);
  // An item that is not in this tree is not the collection's to delete.
  if (index < 0) return;
  // The lookups hold raw pointers, so they must let go of the item and its subtree before
  // DeleteChild frees them.
  index_.Remove(item);
  RemoveFromUrlMap(item);
  if (IsFolder(item)) {
    // Everything below goes with the folder.
    ForEachBookmarkChild(static_cast<zarvo::BookmarkFolder*>(item), 1, [this](zarvo::Bookmark* below, int) {
      index_.Remove(below);
      RemoveFromUrlMap(below);
    });
  }
  // Observers get the item while it is still alive and in the tree, but already gone from the
  // lookups.
  FOR_EACH_OBSERVER(zarvo::BookmarkCollectionObserver, observers_, BookmarkRemoved(item, parent, index, source));
  folder->DeleteChild(item);
  UpdatePersistentStorage();
}

// Relinks the same object, so the URL map and the index, which do not depend on position, need no
// update. A refused move answers false and notifies nobody.
bool BookmarkCollectionImpl::Move(zarvo::Bookmark* item, zarvo::BookmarkFolder* new_parent, int index, int source) {
  if (!IsLoaded() || !item) return false;
  zarvo::BookmarkFolder* target = FolderOf(new_parent);
  // A folder placed into itself or below itself would leave the tree with its subtree.
  if (IsWithin(target, item)) return false;
  zarvo::BookmarkFolder* old_parent = item->parent();
  zarvo::BookmarkFolder* current = FolderOf(old_parent);
  const int old_index = current->GetIndexOf(item);
  if (old_index < 0) return false;
  int new_index = index;
  // -1 means last. Within one folder the item gives up its own slot: moving A in A B C gives 3 - 1
  // = 2, while moving it to another folder of three gives 3.
  if (new_index == -1) new_index = target->GetChildCount() - (target == current ? 1 : 0);
  current->MoveChild(item, target, old_index, new_index);
  if (target == root_.get()) item->set_parent(nullptr);
  FOR_EACH_OBSERVER(zarvo::BookmarkCollectionObserver, observers_,
                    BookmarkMoved(item, old_parent, old_index, item->parent(), target->GetIndexOf(item), source));
  UpdatePersistentStorage();
  return true;
}

void BookmarkCollectionImpl::SetTitle(zarvo::Bookmark* item, const base::string16& title, int source) {
  if (!IsLoaded() || !item) return;
  item->SetTitle(title);
  NotifyChanged(item, source);
}

void BookmarkCollectionImpl::SetURL(zarvo::Bookmark* item, const std::string& url, int source) {
  if (!IsLoaded() || !item) return;
  // Erase looks under the item's current URL, so the old entry must go before SetURL replaces it.
  RemoveFromUrlMap(item);
  item->SetURL(url);
  AddToUrlMap(item);
  NotifyChanged(item, source);
}

void BookmarkCollectionImpl::Changed(zarvo::Bookmark* item, int source) {
  if (IsLoaded() && item) NotifyChanged(item, source);
}

void BookmarkCollectionImpl::NotifyChanged(zarvo::Bookmark* item, int source) {
  // Taken out and put back so that the index follows the change. The item already has its new
  // title here, so the removal cannot count on the old one.
  index_.Remove(item);
  index_.Add(item);
  FOR_EACH_OBSERVER(zarvo::BookmarkCollectionObserver, observers_, BookmarkChanged(item, source));
  UpdatePersistentStorage();
}

void BookmarkCollectionImpl::AddToUrlMap(zarvo::Bookmark* item) {
  if (HasURL(item)) url_map_.Insert(item->url(), item);
}

void BookmarkCollectionImpl::RemoveFromUrlMap(zarvo::Bookmark* item) {
  if (HasURL(item)) url_map_.Erase(item->url(), item);
}

void BookmarkCollectionImpl::FindByURL(const std::string& url, std::vector<zarvo::Bookmark*>* out) {
  url_map_.Find(url, out);
}

int BookmarkCollectionImpl::ChildCount() const { return IsLoaded() ? root_->GetChildCount() : 0; }

zarvo::Bookmark* BookmarkCollectionImpl::Child(int index) const {
  return IsLoaded() ? root_->GetChild(index) : nullptr;
}

int BookmarkCollectionImpl::IndexOf(const zarvo::Bookmark* item) const {
  if (!IsLoaded() || !item) return -1;
  return FolderOf(item->parent())->GetIndexOf(item);
}

zarvo::Bookmark* BookmarkCollectionImpl::FindByGUID(const std::string& guid) const {
  return IsLoaded() ? root_->FindByGUID(guid) : nullptr;
}

void BookmarkCollectionImpl::Match(const base::string16& query, int max_count,
                                   std::vector<BookmarkTitleMatch>* out) const {
  index_.GetMatches(query, max_count, out);
}

void BookmarkCollectionImpl::SaveNow() {
  if (IsLoaded() && saver_.SaveNow()) storage_->SaveNowStarted();
}

// The tree stays usable afterwards: later edits still apply, but CanScheduleSave refuses on the
// cancelled storage, so they wait for the exit save in the destructor.
void BookmarkCollectionImpl::Shutdown() {
  saver_.Shutdown();
  storage_->Cancel();
  FOR_EACH_OBSERVER(zarvo::BookmarkCollectionObserver, observers_, BookmarkCollectionDeleting());
}

void BookmarkCollectionImpl::UpdatePersistentStorage() { saver_.Request(); }

bool BookmarkCollectionImpl::CanScheduleSave() { return IsLoaded() && !storage_->IsCancelled(); }

void BookmarkCollectionImpl::WriteSnapshot(bool on_exit, const base::Callback<void(bool)>& reply) {
  scoped_refptr<BookmarkSnapshot> snapshot(new BookmarkSnapshot);
  ForEachBookmarkChild(root_.get(), 1, [&snapshot](zarvo::Bookmark* item, int index) {
    BookmarkData row;
    row.guid = item->guid();
    row.idx = index;
    row.name = item->title();
    row.url = item->url();
    row.type = item->GetType();
    // BookmarkDBStorage binds no parent for an empty GUID, and its loader puts rows without a
    // parent at the top.
    if (item->parent()) row.parent_guid = item->parent()->guid();
    snapshot->rows.push_back(std::move(row));
  });
  if (on_exit) {
    storage_->SafeSaveBookmarkDataOnExit(snapshot);
  } else {
    storage_->SaveBookmarkData(snapshot, reply);
  }
}
