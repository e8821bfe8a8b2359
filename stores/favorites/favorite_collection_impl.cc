/*
 * Keeps the favorites tree in step with two lookups derived from it, a title index and a URL map,
 * and carries changes on to the observers, the delegate and the storage. The constructor starts
 * the load; until OnLoaded takes over a root, methods that need the tree return early. Adds run
 * through CanAdd, Place and NotifyAdded, while removals, moves and changes have sequences of their
 * own; all of them end in a save request, which the saver turns into a call of WriteSnapshot.
 * Items placed at the top level have a null parent although the root holds them, so ContainerOf
 * turns null back into the root wherever a container is needed.
 */
#include "stores/favorites/favorite_collection_impl.h"

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "stores/favorites/favorite_data_format.h"

namespace {

// The source of the removals RemoveAllExcept makes.
const int kSystemSource = 3;

// The casts to FavoriteFolder in this code rest on this test.
bool IsFolder(const FavoriteItem* item) { return item->GetType() == 1; }

// Whether a site belongs in the URL map and the title index.
bool HasURL(const FavoriteItem* item) { return item->IsSite() && !item->url().spec().empty(); }

// Calls visit(item, index in its container) on the top level and the children of
// top-level folders, a folder before its children: every walk of this two-level tree.
template <typename Visit>
void ForEachItem(FavoriteFolder* root, Visit visit) {
  // The counts are read live, so a visit must not unlink items: the walk would skip the one that
  // moves up into the gap.
  for (int i = 0; i < root->child_count(); ++i) {
    FavoriteItem* item = root->GetChild(i);
    visit(item, i);
    if (!IsFolder(item)) continue;
    FavoriteFolder* folder = static_cast<FavoriteFolder*>(item);
    for (int j = 0; j < folder->child_count(); ++j) visit(folder->GetChild(j), j);
  }
}

}  // namespace

FavoriteCollectionImpl::FavoriteCollectionImpl(const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
                                               std::unique_ptr<FavoriteStorage> storage,
                                               std::unique_ptr<FavoriteCollectionDelegate> delegate)
    : delegate_(std::move(delegate)), storage_(std::move(storage)), saver_(this, ui_task_runner) {
  // Set before the load starts, so the delegate knows its collection by the time OnLoaded can run.
  if (delegate_) delegate_->set_collection(this);
  // The storage is owned here and drops the callback with itself.
  storage_->Load(base::Bind(&FavoriteCollectionImpl::OnLoaded, base::Unretained(this)));
}

// The body runs while all members still exist, so the tree and the storage are there for the last
// WriteSnapshot. Without a loaded tree there is nothing to write, and root_ would be null there.
FavoriteCollectionImpl::~FavoriteCollectionImpl() {
  if (IsLoaded()) saver_.SaveOnExit();
}

// A null root means the load failed: root_ stays null, IsLoaded stays false, and no save is ever
// made from this collection. Otherwise both lookups are filled before FavoritesLoaded goes out, so
// observers can search from within that call.
void FavoriteCollectionImpl::OnLoaded(std::unique_ptr<FavoriteFolder> root) {
  if (!root) return;
  root_ = std::move(root);
  // Sites enter in tree order, which is therefore the order in which FindByURL lists loaded sites
  // that share a spec.
  url_map_.InsertAll([this](const auto& insert) {
    ForEachItem(root_.get(), [&insert](FavoriteItem* item, int) {
      if (HasURL(item)) insert(item->url().spec(), item);
    });
  });
  ForEachItem(root_.get(), [this](FavoriteItem* item, int) { index_.Add(item); });
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_, FavoritesLoaded());
}

void FavoriteCollectionImpl::AddObserver(zarvo::FavoriteCollectionObserver* observer) {
  observers_.AddObserver(observer);
}

void FavoriteCollectionImpl::RemoveObserver(zarvo::FavoriteCollectionObserver* observer) {
  observers_.RemoveObserver(observer);
}

// Runs before the item is created, so a refused add has nothing to free. A null `guid` skips the
// duplicate check, which lets references repeat one; an empty string skips it as well. With 3
// children the indexes 0 to 3 and -1 pass, and 4 fails.
bool FavoriteCollectionImpl::CanAdd(FavoriteFolder* container, int index, const std::string* guid) const {
  // Has to come first: before the load, ContainerOf gives null for the top level, and the last
  // line dereferences the container.
  if (!IsLoaded()) return false;
  if (guid && !guid->empty() && FindByGUID(*guid)) return false;
  return index == -1 || (index >= 0 && index <= container->child_count());
}

// Expects an index that was already checked; -1 is resolved here, at the moment of insertion.
void FavoriteCollectionImpl::LinkInto(FavoriteItem* item, FavoriteFolder* container, int index) {
  container->InsertChild(item, index == -1 ? container->child_count() : index);
  // Keeps the rule that a top-level item has a null parent. Observers are promised it, and
  // WriteSnapshot tells top-level rows by it.
  if (container == root_.get()) item->set_parent(nullptr);
}

template <class T>
T* FavoriteCollectionImpl::Place(T* item, FavoriteFolder* parent, int index, int source, bool tell_delegate) {
  // The delegate hears of the item while it is still outside the tree, and gets the parent just as
  // the caller gave it, null included.
  if (tell_delegate && delegate_) delegate_->WillPlaceItem(item, parent, source);
  FavoriteFolder* container = ContainerOf(parent);
  LinkInto(item, container, index);
  // The position is read back after linking, so observers never see -1: an append to 3 children is
  // reported as index 3.
  NotifyAdded(item, container->IndexOf(item), source);
  return item;
}

// The item must already be linked. Both lookups take it in before anyone is told, so an observer
// that searches from FavoriteAdded finds it. ItemPlaced also goes out for folders, which had no
// WillPlaceItem before.
void FavoriteCollectionImpl::NotifyAdded(FavoriteItem* item, int index, int source) {
  index_.Add(item);
  AddToUrlMap(item);
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_, FavoriteAdded(item, index, source));
  if (delegate_) delegate_->ItemPlaced(item, source);
  UpdatePersistentStorage();
}

// The pattern of all the adds: check, fill the data, then let Place link the item and announce it.
FavoriteSite* FavoriteCollectionImpl::AddSite(const GURL& url, const base::string16& title, FavoriteFolder* parent,
                                              int index, const std::string& guid, int source) {
  if (!CanAdd(ContainerOf(parent), index, &guid)) return nullptr;
  FavoriteItemData data;
  data.title = title;
  data.url = url;
  return Place(new FavoriteSite(guid, data), parent, index, source, true);
}

FavoriteReference* FavoriteCollectionImpl::AddReference(const std::string& guid, const std::string& reference,
                                                        int state, FavoriteFolder* parent, int index, int source) {
  // No GUID is handed over for checking, so a reference may share one with another item;
  // FindByGUID then returns whichever comes first in the tree.
  if (!CanAdd(ContainerOf(parent), index, nullptr)) return nullptr;
  FavoriteItemData data;
  data.reference = reference;
  data.state = state;
  return Place(new FavoriteReference(guid, data, false), parent, index, source, true);
}

FavoriteSite* FavoriteCollectionImpl::AddKeywordSite(const GURL& url, const base::string16& title,
                                                     FavoriteFolder* parent, const std::string& guid,
                                                     const std::string& aux_text, bool aux_flag,
                                                     const std::vector<base::string16>& keywords, int index,
                                                     int source) {
  if (!CanAdd(ContainerOf(parent), index, &guid)) return nullptr;
  FavoriteItemData data;
  data.title = title;
  data.url = url;
  data.aux_text = aux_text;
  data.aux_flag = aux_flag;
  data.keywords = keywords;
  return Place(new FavoriteSite(guid, data), parent, index, source, true);
}

// The push values are stored as given; only the GUID and the index are checked.
FavoriteSite* FavoriteCollectionImpl::AddPushedSite(const GURL& url, const base::string16& title,
                                                    FavoriteFolder* parent, const std::string& guid,
                                                    int activation_count, int push_channel, int push_id,
                                                    int push_checksum, int index, int source) {
  if (!CanAdd(ContainerOf(parent), index, &guid)) return nullptr;
  FavoriteItemData data;
  data.title = title;
  data.url = url;
  data.activation_count = activation_count;
  data.push_channel = push_channel;
  data.push_id = push_id;
  data.push_checksum = push_checksum;
  return Place(new FavoriteSite(guid, data), parent, index, source, true);
}

// The container is always the root, which keeps folders from nesting through an add. The final
// false leaves out WillPlaceItem, so the delegate first hears of a folder in ItemPlaced.
FavoriteFolder* FavoriteCollectionImpl::AddFolder(const base::string16& title, int index, const std::string& guid,
                                                  int source) {
  if (!CanAdd(root_.get(), index, &guid)) return nullptr;
  FavoriteItemData data;
  data.title = title;
  return Place(new FavoriteFolder(guid, data), nullptr, index, source, false);
}

FavoriteFolder* FavoriteCollectionImpl::AddPushedFolder(const base::string16& title, int folder_push_id, int index,
                                                        const std::string& guid, int source) {
  if (!CanAdd(root_.get(), index, &guid)) return nullptr;
  FavoriteItemData data;
  data.title = title;
  data.folder_push_id = folder_push_id;
  return Place(new FavoriteFolder(guid, data), nullptr, index, source, false);
}

FavoriteFolder* FavoriteCollectionImpl::AddSystemFolder(const base::string16& title, int index,
                                                        const std::string& guid, int source) {
  if (!CanAdd(root_.get(), index, &guid)) return nullptr;
  FavoriteItemData data;
  data.title = title;
  // RemoveAllExcept looks at this flag on sites only, so it does not keep an empty folder from
  // being removed there.
  data.system_flag = true;
  return Place(new FavoriteFolder(guid, data), nullptr, index, source, false);
}

// Deletes the item, so the caller's pointer is dead afterwards. Children go first, then the
// lookups, the observers, the link to the container and the object itself.
void FavoriteCollectionImpl::Remove(FavoriteItem* item, int source) {
  if (!IsLoaded() || !item) return;
  FavoriteFolder* parent = item->parent();
  FavoriteFolder* container = ContainerOf(parent);
  // An item that is not in this tree is not the collection's to delete.
  if (container->IndexOf(item) < 0) return;
  if (IsFolder(item)) {
    FavoriteFolder* folder = static_cast<FavoriteFolder*>(item);
    // The child at 0 is taken each time because the rest move up after a removal. Each child goes
    // through the full sequence: a folder with 3 children sends four FavoriteRemoved calls, its
    // own last.
    if (folder->child_count() > 0) {
      VLOG(5) << "Fav. collection was told to remove a favorite folder that is not empty. Removing all the "
                 "children also.";
      while (folder->child_count() > 0) Remove(folder->GetChild(0), source);
    }
  }
  const int index = container->IndexOf(item);
  // The lookups let go while the item is intact, since its URL spec is the key to erase. From here
  // FindByURL no longer returns it, though FindByGUID does until Unlink.
  index_.Remove(item);
  RemoveFromUrlMap(item);
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_, FavoriteRemoved(item, parent, index, source));
  // Copied because the last notification goes out after the item is deleted.
  const std::string guid = item->guid();
  // Unlinking comes before the delete, or the container would be left holding a dead pointer.
  container->Unlink(item);
  delete item;
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_, FavoriteGuidRemoved(guid, source));
  UpdatePersistentStorage();
}

// Every check is made before the delegate is told, so a refused move has no effect at all. The
// title index and the URL map are left alone, as a move changes neither title nor URL.
bool FavoriteCollectionImpl::Move(FavoriteItem* item, FavoriteFolder* new_parent, int index, int source) {
  if (!IsLoaded() || !item) return false;
  FavoriteFolder* target = ContainerOf(new_parent);
  FavoriteFolder* current = ContainerOf(item->parent());
  // A folder placed into itself would leave the tree with everything below it.
  if (target == item || target->parent() == item) return false;
  const int count = target->child_count();
  const int new_index = index == -1 ? count : index;
  const int old_index = current->IndexOf(item);
  // A negative old index means that the item is not in this tree.
  if (old_index < 0 || new_index < 0) return false;
  // Within one container the item is itself part of the count: with 3 children and the item at 0,
  // only 1 and 2 are accepted. Into another container with 3 children, 0 to 3 are, 3 being an
  // append.
  if (target == current ? (new_index == old_index || new_index >= count) : new_index > count) return false;

  // Kept for the observers, because the move overwrites the item's parent.
  FavoriteFolder* old_parent = item->parent();
  if (delegate_) delegate_->WillPlaceItem(item, new_parent, source);
  current->MoveChild(item, target, new_index);
  if (target == root_.get()) item->set_parent(nullptr);
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_,
                    FavoriteMoved(item, old_parent, old_index, item->parent(), target->IndexOf(item), source));
  if (delegate_) delegate_->ItemPlaced(item, source);
  UpdatePersistentStorage();
  return true;
}

// Unlike Move, it does not refuse the place the item already has: the observers are told and a
// save is requested all the same.
bool FavoriteCollectionImpl::MoveBeside(FavoriteItem* item, FavoriteFolder* container, const std::string& anchor_guid,
                                        int source) {
  if (!IsLoaded() || !item) return false;
  FavoriteFolder* target = ContainerOf(container);
  FavoriteFolder* current = ContainerOf(item->parent());
  if (target == item || target->parent() == item) return false;
  FavoriteItem* anchor = nullptr;
  if (!anchor_guid.empty()) {
    // Only direct children of the target are searched, so an anchor in another container makes the
    // move fail.
    anchor = target->FindChild(anchor_guid);
    if (!anchor || anchor == item) return false;
  }
  const int old_index = current->IndexOf(item);
  if (old_index < 0) return false;

  FavoriteFolder* old_parent = item->parent();
  if (delegate_) delegate_->WillPlaceItem(item, container, source);
  current->Unlink(item);
  // The anchor's index is read after the unlinking, which may have shifted it. To place B0 after
  // B2 in B0 B1 B2, B2 is found at 1 once B0 is out, and B0 goes in at 2, giving B1 B2 B0.
  LinkInto(item, target, anchor ? target->IndexOf(anchor) + 1 : 0);
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_,
                    FavoriteMoved(item, old_parent, old_index, item->parent(), target->IndexOf(item), source));
  if (delegate_) delegate_->ItemPlaced(item, source);
  UpdatePersistentStorage();
  return true;
}

void FavoriteCollectionImpl::Change(FavoriteItem* item, const FavoriteItemData& data, int source) {
  if (!IsLoaded() || !item) return;
  // A copy, since set_data replaces the original and both the delegate and the observers are given
  // the old values.
  const FavoriteItemData old_data = item->data();
  const bool url_changed = data.url.spec() != old_data.url.spec();
  // Must precede set_data: the map key is read from the item, and the old spec is gone afterwards.
  // When the URL stays the same the entry is not touched, so the site keeps its rank among those
  // with that spec.
  if (url_changed) RemoveFromUrlMap(item);
  item->set_data(data);
  index_.Remove(item);
  index_.Add(item);
  if (delegate_) delegate_->ItemChanged(item, old_data, source);
  FOR_EACH_OBSERVER(zarvo::FavoriteCollectionObserver, observers_, FavoriteChanged(item, old_data, source));
  if (url_changed) AddToUrlMap(item);
  UpdatePersistentStorage();
}

// Insertion and erasure share the HasURL test, so folders, references and sites without a URL
// never reach the map.
void FavoriteCollectionImpl::AddToUrlMap(FavoriteItem* item) {
  if (HasURL(item)) url_map_.Insert(item->url().spec(), item);
}

void FavoriteCollectionImpl::RemoveFromUrlMap(FavoriteItem* item) {
  if (HasURL(item)) url_map_.Erase(item->url().spec(), item);
}

// Works on the map alone, without looking at root_, because other threads may call it. Before the
// load the map is empty and nothing is appended.
void FavoriteCollectionImpl::FindByURL(const GURL& url, std::vector<FavoriteItem*>* out) { FindBySpec(url.spec(), out); }

void FavoriteCollectionImpl::FindBySpec(const std::string& spec, std::vector<FavoriteItem*>* out) {
  url_map_.Find(spec, out);
}

int FavoriteCollectionImpl::ChildCount() const { return IsLoaded() ? root_->child_count() : 0; }

FavoriteItem* FavoriteCollectionImpl::Child(int index) const { return IsLoaded() ? root_->GetChild(index) : nullptr; }

// The position within the item's own container, not in the tree as a whole.
int FavoriteCollectionImpl::IndexOf(const FavoriteItem* item) const {
  if (!IsLoaded() || !item) return -1;
  return ContainerOf(item->parent())->IndexOf(item);
}

// Scans in tree order, a folder before its children and those before the next top-level item, so
// the first of several equal GUIDs wins.
FavoriteItem* FavoriteCollectionImpl::FindByGUID(const std::string& guid) const {
  if (!IsLoaded()) return nullptr;
  for (int i = 0; i < root_->child_count(); ++i) {
    FavoriteItem* item = root_->GetChild(i);
    if (item->guid() == guid) return item;
    if (IsFolder(item)) {
      if (FavoriteItem* child = static_cast<FavoriteFolder*>(item)->FindChild(guid)) return child;
    }
  }
  return nullptr;
}

void FavoriteCollectionImpl::Match(const base::string16& query, int max_count,
                                   std::vector<FavoriteTitleMatch>* out) const {
  if (IsLoaded()) index_.GetMatches(query, max_count, out);
}

// Collects first and removes afterwards, because Remove deletes items and shifts the indexes these
// loops run on.
void FavoriteCollectionImpl::RemoveAllExcept(const std::unordered_set<std::string>& keep) {
  if (!IsLoaded()) return;
  // References have another type and are never removable, so one of them is enough to keep its
  // folder.
  auto removable = [&keep](const FavoriteItem* item) {
    return item->GetType() == 0 && !item->data().system_flag && keep.count(item->guid()) == 0;
  };
  std::vector<FavoriteItem*> doomed;
  for (int i = 0; i < root_->child_count(); ++i) {
    FavoriteItem* item = root_->GetChild(i);
    if (removable(item)) {
      doomed.push_back(item);
    } else if (IsFolder(item)) {
      FavoriteFolder* folder = static_cast<FavoriteFolder*>(item);
      // Starts as true, so a folder that had no children to begin with goes as well.
      bool emptied = true;
      for (int j = 0; j < folder->child_count(); ++j) {
        FavoriteItem* child = folder->GetChild(j);
        if (removable(child)) {
          doomed.push_back(child);
        } else {
          emptied = false;
        }
      }
      // The folder is listed after its children, so it is empty when its turn comes. Listed before
      // them, Remove would delete the children along with it and the list would still hold their
      // pointers.
      if (emptied) doomed.push_back(folder);
    }
  }
  for (FavoriteItem* item : doomed) Remove(item, kSystemSource);
}

void FavoriteCollectionImpl::SaveNow() {
  // The storage is told only if the saver answers true.
  if (IsLoaded() && saver_.SaveNow()) storage_->SaveNowStarted();
}

void FavoriteCollectionImpl::UpdatePersistentStorage() { saver_.Request(); }

// WriteSnapshot dereferences root_, so nothing may be scheduled before the load; a cancelled
// storage also rules a save out.
bool FavoriteCollectionImpl::CanScheduleSave() { return IsLoaded() && !storage_->IsCancelled(); }

// Flattens the tree into rows, a folder's row before those of its children. The nesting survives
// only in each row's parent GUID and index.
void FavoriteCollectionImpl::WriteSnapshot(bool on_exit, const base::Callback<void(bool)>& reply) {
  scoped_refptr<FavoriteSnapshot> snapshot(new FavoriteSnapshot);
  ForEachItem(root_.get(), [&snapshot](FavoriteItem* item, int index) {
    // Transient items get no row but still take up an index: if the second of three is transient,
    // the rows carry 0 and 2.
    if (item->IsTransient()) return;
    FavoriteData row;
    row.guid = item->guid();
    row.idx = index;
    row.name = item->title();
    row.url = item->url().spec();
    row.type = item->GetType();
    // Top-level items have a null parent, so their rows keep the default parent GUID.
    if (item->parent()) row.parent_guid = item->parent()->guid();
    row.serialized_data = SerializeFavoriteData(item->data());
    snapshot->rows.push_back(std::move(row));
  });
  // The exit save takes no reply, so `reply` is used by the ordinary save alone.
  if (on_exit) {
    storage_->SafeSaveFavoriteDataOnExit(snapshot);
  } else {
    storage_->SaveFavoriteData(snapshot, reply);
  }
}
