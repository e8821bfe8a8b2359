/*
 * Implements the items of the tree in two styles. Sites and collection folders read their stored
 * values from an entry of the favorites collection and hand edits to it, while saved pages and
 * plain folders keep their own values and notify observers directly. A folder holds only an
 * ordered list of child ids and asks the owning favorites object for the item on each use, so an
 * id may resolve to null. Moves edit the lists and parent ids first, then go to the owner through
 * MirrorMove, and only then may a folder that was left nearly empty dissolve. Several calls can
 * therefore delete the object they run on.
 */
#include "stores/mobile_favorites/mobile_favorite_items.h"

#include <algorithm>

#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/favorite_collection.h"
#include "stores/mobile_favorites/favorites_impl.h"

namespace mobile {

namespace {

// The URL of every folder.
const GURL& EmptyURL() {
  // Allocated once and never freed, so the returned reference stays valid even during process
  // exit.
  static const GURL* url = new GURL();
  return *url;
}

// Stores a differing path and tells the observers (change 4).
void StoreThumbnailPath(FavoritesImpl* owner, const Favorite* item, std::string* stored, const std::string& path) {
  // An equal path ends here, so setting the same path again causes no notification.
  if (*stored == path) return;
  *stored = path;
  owner->NotifyItemChanged(item->id(), item->parent_id(), kChangeThumbnailPath);
}

}  // namespace

// SiteFavorite

template <class F>
void SiteFavorite::WriteThrough(F change) {
  // Change gets a complete record, so the edit starts from a copy of the current data; fields the
  // callback leaves alone keep their values. The entry itself is not touched here, and kSourceTree
  // marks the change as coming from the tree.
  FavoriteItemData data = entry_->data();
  change(&data);
  owner_->favorite_collection()->Change(entry_, data, FavoritesImpl::kSourceTree);
}

bool SiteFavorite::IsPushed() const { return entry_->data().push_channel != 0; }

bool SiteFavorite::IsTopLevelSite() const { return parent_id() == owner_->GetRoot()->id(); }

Folder* SiteFavorite::GetParent() const { return owner_->GetFolderById(parent_id()); }

void SiteFavorite::Remove() { owner_->favorite_collection()->Remove(entry_, FavoritesImpl::kSourceTree); }

std::string SiteFavorite::GetGuid() const { return entry_->guid(); }

base::string16 SiteFavorite::GetTitle() const { return entry_->title(); }

void SiteFavorite::SetTitle(const base::string16& title) {
  WriteThrough([&](FavoriteItemData* d) { d->title = title; });
}

GURL SiteFavorite::GetURL() const { return entry_->url(); }

void SiteFavorite::SetURL(const GURL& url) {
  WriteThrough([&](FavoriteItemData* d) { d->url = url; });
}

// Unlike the other setters this one bypasses the collection: the path lives in this object only,
// so observers must be told from here.
void SiteFavorite::SetThumbnailPath(const std::string& path) {
  StoreThumbnailPath(owner_, this, &thumbnail_path_, path);
}

// Counts openings only for an item with a push id, and stops at 255: a count of 254 still becomes
// 255, but at 255 neither the count nor the delegate is touched. The new count is stored before
// the delegate hears of it.
void SiteFavorite::Activate() {
  const int count = GetPushActivationCount();
  if (GetPushId() == 0 || count > 254) return;
  SetPushActivationCount(count + 1);
  if (mobile::FavoritesDelegate* delegate = owner_->delegate()) delegate->PartnerContentActivated();
}

int SiteFavorite::GetPushActivationCount() const { return entry_->data().activation_count; }

void SiteFavorite::SetPushActivationCount(int count) {
  WriteThrough([&](FavoriteItemData* d) { d->activation_count = count; });
}

int SiteFavorite::GetPushChannel() const { return entry_->data().push_channel; }

void SiteFavorite::SetPushChannel(int channel) {
  WriteThrough([&](FavoriteItemData* d) { d->push_channel = channel; });
}

int SiteFavorite::GetPushId() const { return entry_->data().push_id; }

void SiteFavorite::SetPushId(int push_id) {
  WriteThrough([&](FavoriteItemData* d) { d->push_id = push_id; });
}

int SiteFavorite::GetPushChecksum() const { return entry_->data().push_checksum; }

void SiteFavorite::SetPushChecksum(int checksum) {
  WriteThrough([&](FavoriteItemData* d) { d->push_checksum = checksum; });
}

// FolderImpl

Folder* FolderImpl::GetParent() const { return owner_->GetFolderById(parent_id()); }

void FolderImpl::SetTitle(const base::string16& title) {
  if (title_ == title) return;
  title_ = title;
  owner_->NotifyItemChanged(id(), parent_id(), kChangeTitle);
}

GURL FolderImpl::GetURL() const { return EmptyURL(); }

void FolderImpl::SetThumbnailPath(const std::string& path) { StoreThumbnailPath(owner_, this, &thumbnail_path_, path); }

// Recursive: a folder with two sites and a subfolder of three sites gives 3 + 3 = 6. An id that no
// longer resolves still counts 1 here, whereas GetFolderCount skips it.
int FolderImpl::GetTotalCount() const {
  int total = 0;
  for (int64_t child_id : children_) {
    ++total;
    if (Folder* folder = owner_->GetFolderById(child_id)) total += folder->GetTotalCount();
  }
  return total;
}

int FolderImpl::GetFolderCount() const {
  int count = 0;
  for (int64_t child_id : children_) {
    Favorite* child = owner_->GetById(child_id);
    if (child && child->GetType() != 0) ++count;
  }
  return count;
}

Favorite* FolderImpl::GetChild(int index) const {
  // The cast turns a negative index into a huge value (-1 becomes 4294967295 with 32-bit ints), so
  // one comparison covers both bounds.
  if (static_cast<unsigned>(index) >= children_.size()) return nullptr;
  return owner_->GetById(children_[index]);
}

// The item's parent id picks the case. A different parent means a move between folders; this
// folder as parent but no place in the list means a new item, so whoever creates an item sets its
// parent id before inserting it.
void FolderImpl::InsertChild(int index, Favorite* item) {
  if (!item || item->id() == id()) return;
  index = std::clamp(index, 0, GetChildCount());
  if (item->parent_id() != id()) {
    // A move from another folder.
    const int64_t old_parent_id = item->parent_id();
    Folder* old_parent = owner_->GetFolderById(old_parent_id);
    // Read before RemoveChild, after which the old position could no longer be found; MirrorMove
    // needs it.
    const int old_position = old_parent ? old_parent->IndexOf(item) : -1;
    if (old_parent) old_parent->RemoveChild(item);
    children_.insert(children_.begin() + index, item->id());
    item->set_parent_id(id());
    owner_->MirrorMove(item->id(), old_parent_id, old_position, id(), index);
    // May delete the old folder.
    if (old_parent) old_parent->DissolveIfTrivial();
    return;
  }
  const int current = IndexOfId(item->id());
  if (current < 0) {
    children_.insert(children_.begin() + index, item->id());
    owner_->NotifyAdded(item->id(), id(), index);
    return;
  }
  if (current == index) return;
  children_.erase(children_.begin() + current);
  // The index is the final position, counted after the erase. It may equal the old count, which is
  // now one too large, hence the second limit.
  const int position = std::min(index, GetChildCount());
  children_.insert(children_.begin() + position, item->id());
  owner_->MirrorMove(item->id(), id(), current, id(), position);
}

void FolderImpl::TakeAllChildren(Folder* other) {
  if (!other || other == this) return;
  // The open batch keeps the other folder from dissolving when it is down to one child; without it
  // the folder could be deleted in the middle of the loop.
  other->BeginUpdate();
  while (other->GetChildCount() > 0) {
    // Always taking the first child keeps the order. An id that does not resolve ends the loop,
    // since it could never be moved out.
    Favorite* child = other->GetChild(0);
    if (!child) break;
    AppendChild(child);
  }
  // May delete the other folder.
  other->EndUpdate();
}

void FolderImpl::MoveChild(int from, int to) {
  if (from < 0 || from >= GetChildCount()) return;
  to = std::clamp(to, 0, GetChildCount());
  if (to == from) return;
  const int64_t child_id = children_[from];
  children_.erase(children_.begin() + from);
  // With children A, B, C, from 0 and to 3, the erase leaves two, so the position becomes 2 and
  // the result is B, C, A.
  const int position = std::min(to, GetChildCount());
  children_.insert(children_.begin() + position, child_id);
  owner_->MirrorMove(child_id, id(), from, id(), position);
}

// The item's parent id stays as it was; a caller that moves the item must set the new one itself,
// as InsertChild does.
void FolderImpl::RemoveChild(Favorite* item) {
  if (!item) return;
  auto it = std::find(children_.begin(), children_.end(), item->id());
  if (it != children_.end()) children_.erase(it);
}

int FolderImpl::IndexOf(const Favorite* item) const { return item ? IndexOfId(item->id()) : -1; }

int FolderImpl::IndexOfId(int64_t child_id) const {
  auto it = std::find(children_.begin(), children_.end(), child_id);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

int FolderImpl::IndexOfGuid(const std::string& guid) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    Favorite* child = owner_->GetById(children_[i]);
    if (child && child->GetGuid() == guid) return static_cast<int>(i);
  }
  return -1;
}

void FolderImpl::DissolveIfTrivial() {
  if (update_depth_ > 0 || GetChildCount() >= 2) return;
  if (GetChildCount() == 1) {
    Folder* parent = GetParent();
    Favorite* child = GetChild(0);
    // The root is its own parent and so stops here, as there is no folder above to take its child.
    if (!parent || parent == this || !child) return;
    // The move empties this folder, whose DissolveIfTrivial then removes it: nothing of
    // this object may be used after the call.
    parent->InsertChild(parent->IndexOf(this), child);
    return;
  }
  Remove();
}

void FolderImpl::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate leaves the depth at 0 rather than making it
  // negative, but still runs the dissolve check.
  if (update_depth_ > 0) --update_depth_;
  if (update_depth_ == 0) DissolveIfTrivial();
}

// RootFolder

const char RootFolder::kTitle[] = "[root]";
const char RootFolder::kGuid[] = "fake:root";

// Passing the same id twice makes the root its own parent.
RootFolder::RootFolder(FavoritesImpl* owner, int64_t id)
    : FolderImpl(owner, id, id, base::UTF8ToUTF16(kTitle), kGuid) {}

// CollectionFolder

CollectionFolder::CollectionFolder(FavoritesImpl* owner, int64_t parent_id, int64_t id, FavoriteFolder* entry)
    : FolderImpl(owner, parent_id, id, entry->title(), entry->guid()), entry_(entry) {}

void CollectionFolder::Remove() { owner()->favorite_collection()->Remove(entry_, FavoritesImpl::kSourceTree); }

// Read from the entry, because the title handed to FolderImpl at construction is not updated by
// SetTitle below.
base::string16 CollectionFolder::GetTitle() const { return entry_->title(); }

void CollectionFolder::SetTitle(const base::string16& title) {
  FavoriteItemData data = entry_->data();
  data.title = title;
  owner()->favorite_collection()->Change(entry_, data, FavoritesImpl::kSourceTree);
}

int CollectionFolder::GetFolderPushId() const { return entry_->data().folder_push_id; }

void CollectionFolder::SetFolderPushId(int folder_push_id) {
  FavoriteItemData data = entry_->data();
  data.folder_push_id = folder_push_id;
  owner()->favorite_collection()->Change(entry_, data, FavoritesImpl::kSourceTree);
}

// BookmarksFolder

BookmarksFolder::~BookmarksFolder() { owner()->BookmarksFolderDeleted(this); }

void BookmarksFolder::Remove() {
  owner()->RemoveAllBookmarks();
  Hide();
}

// The qualified call skips the override above; a plain Remove() would delete the bookmarks and
// then call Hide again without end.
void BookmarksFolder::Hide() { CollectionFolder::Remove(); }

// SavedPagesFolder

SavedPagesFolder::SavedPagesFolder(FavoritesImpl* owner, int64_t parent_id, int64_t id, FavoriteFolder* entry,
                                   std::unique_ptr<SavedPagesListWriter> list_writer)
    : CollectionFolder(owner, parent_id, id, entry), list_writer_(std::move(list_writer)) {
  // The callback holds a bare pointer to this folder, so the writer must not outlive it; the
  // destructor ensures that through CloseList.
  if (list_writer_) list_writer_->set_paths_source([this] { return PagePaths(); });
}

SavedPagesFolder::~SavedPagesFolder() {
  owner()->SavedPagesFolderDeleted(this);
  CloseList();
}

// Must run while the child list is still intact, because the final write asks PagePaths for the
// list. Afterwards there is no writer, and later changes to the children are no longer written.
void SavedPagesFolder::CloseList() {
  // A change noted while loading counts as waiting too.
  if (list_writer_ && write_pending_) list_writer_->ScheduleWrite();
  write_pending_ = false;
  list_writer_.reset();  // writes a waiting change now
}

void SavedPagesFolder::InsertChild(int index, Favorite* item) {
  // The base call can move items, dissolve folders and notify others, so this folder may be gone
  // when it returns. The weak pointer is then null and no member is touched.
  base::WeakPtr<SavedPagesFolder> self = weak_factory_.GetWeakPtr();
  FolderImpl::InsertChild(index, item);
  if (self) ListChanged();
}

void SavedPagesFolder::MoveChild(int from, int to) {
  FolderImpl::MoveChild(from, to);
  ListChanged();
}

void SavedPagesFolder::RemoveChild(Favorite* item) {
  base::WeakPtr<SavedPagesFolder> self = weak_factory_.GetWeakPtr();
  FolderImpl::RemoveChild(item);
  if (self) ListChanged();
}

// During loading a change is only noted in write_pending_, so that a half-filled list is not
// scheduled for writing.
void SavedPagesFolder::ListChanged() {
  if (loading_) {
    write_pending_ = true;
  } else {
    ScheduleListWrite();
  }
}

void SavedPagesFolder::ScheduleListWrite() {
  if (list_writer_) list_writer_->ScheduleWrite();
}

std::vector<base::FilePath> SavedPagesFolder::PagePaths() const {
  std::vector<base::FilePath> paths;
  for (int i = 0; i < GetChildCount(); ++i) {
    // The cast gives null both for a child of another kind and for an id that does not resolve, so
    // either is left out. The paths follow the order of the children.
    if (const auto* page = dynamic_cast<const SavedPage*>(GetChild(i))) paths.emplace_back(page->GetFilePath());
  }
  return paths;
}

void SavedPagesFolder::Remove() {
  // Without the batch, a dissolve check could remove the folder while the loop still uses it.
  BeginUpdate();
  while (Favorite* child = GetChild(0)) {
    const int count = GetChildCount();
    child->Remove();
    // Compares counts because the child may already be deleted. If one stays, the loop ends, and
    // EndUpdate keeps the folder since it is not empty.
    if (GetChildCount() >= count) break;  // a child that would not go
  }
  // Removes the folder, now empty.
  EndUpdate();
}

// Unlike an ordinary folder, this one stays with a single page. The qualified call matters: the
// override of Remove ends in EndUpdate, which would come back here endlessly.
void SavedPagesFolder::DissolveIfTrivial() {
  if (GetChildCount() == 0 && update_depth() == 0) CollectionFolder::Remove();
}

// SavedPageImpl

const char SavedPageImpl::kGuidPrefix[] = "savedpage:";

// The GUID is the prefix plus the name, so the name "page1" gives "savedpage:page1". Names must
// differ for IndexOfGuid to tell pages apart.
SavedPageImpl::SavedPageImpl(FavoritesImpl* owner, int64_t parent_id, int64_t id, const base::string16& title,
                             const GURL& url, const std::string& name, const std::string& file_path)
    : WithoutPushValues<SavedPage>(parent_id, id),
      owner_(owner),
      title_(title),
      url_(url),
      guid_(kGuidPrefix + name),
      file_path_(file_path) {}

Folder* SavedPageImpl::GetParent() const { return owner_->GetFolderById(parent_id()); }

void SavedPageImpl::Remove() {
  // Parent id and position are taken first, because observers are told where the page was after it
  // has left the list. Without a parent, or when not listed there, the position is -1.
  const int64_t parent_id_noted = parent_id();
  Folder* parent = GetParent();
  const int position = parent ? parent->IndexOf(this) : -1;
  if (parent && position >= 0) parent->RemoveChild(this);
  owner_->NotifyRemoved(id(), parent_id_noted, position);
  // Has to precede EraseItem, which destroys the path along with the object.
  if (!file_path_.empty()) owner_->DeleteSavedPageFile(file_path_);
  owner_->EraseItem(this);  // deletes this object
}

void SavedPageImpl::SetTitle(const base::string16& title) {
  if (title_ == title) return;
  title_ = title;
  owner_->NotifyItemChanged(id(), parent_id(), kChangeTitle);
}

void SavedPageImpl::SetURL(const GURL& url) {
  // Compares the URL text, so only a differing spec is stored and announced.
  if (url_.spec() == url.spec()) return;
  url_ = url;
  owner_->NotifyItemChanged(id(), parent_id(), kChangeURL);
}

void SavedPageImpl::SetThumbnailPath(const std::string& path) {
  StoreThumbnailPath(owner_, this, &thumbnail_path_, path);
}

}  // namespace mobile
