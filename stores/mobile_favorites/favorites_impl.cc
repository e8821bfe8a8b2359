/*
 * Keeps a tree of favorites with numeric ids that mirrors the favorites collection, and adds saved
 * pages, which have no entry there. New sites and folders are added to the collection first; its
 * observer calls then build the items here, so a creating method finds its item by GUID right
 * after the call. The id map owns the items, while the GUID map and the waiting thumbnail requests
 * hold plain pointers that must be cleared with them. Disk work runs on the file task runner and
 * answers on the UI runner with an id, so an answer for an item that has gone finds nothing.
 * Partner content and the import of older favorites use the same paths, with stricter checks on
 * addresses.
 */
#include "stores/mobile_favorites/favorites_impl.h"

#include <algorithm>
#include <utility>

#include "sdk/base/bind.h"
#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/logging.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "stores/bookmarks/bookmark_suggestion_provider.h"
#include "stores/favorites/favorite_suggestion_provider.h"
#include "stores/favorites/savedpages/saved_pages_list.h"

using mobile::Favorite;
using mobile::Folder;
using mobile::SavedPage;

// The two system folders are recognised by these fixed GUIDs when the collection is loaded. A
// changed value would make the folders already stored come back as ordinary ones, next to newly
// made system folders.
const char FavoritesImpl::kSavedPagesGuid[] = "b0dd39f6-1ce5-457f-b37f-82e8e4cc75a6";
const char FavoritesImpl::kBookmarksGuid[] = "2962baa6-ada0-4b73-8ccd-1580854237f9";
const char FavoritesImpl::kThumbnailPrefix[] = "favorite_";

namespace {

// While this is null no saved pages are read; StartSavedPagesRead simply returns.
SavedPagesReaderFactory g_saved_pages_reader_factory = nullptr;

// Returns a reference to the pointer, so that Instance and ResetInstanceForTesting can both
// replace what it holds.
FavoritesImpl*& InstanceSlot() {
  static FavoritesImpl* instance = nullptr;
  return instance;
}

// File names are appended to the result directly, and paths are tested against it as a prefix. The
// slash keeps "/a/thumbs2/x.png" from counting as a file of "/a/thumbs".
std::string WithTrailingSlash(const std::string& directory) {
  return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

// A GUID read from a store file may hold anything: the characters that would make the
// thumbnail name leave its folder are replaced.
std::string FileNameSafeGuid(std::string guid) {
  // For example "../x" becomes ".._x", which stays a single name once the prefix is put before it.
  // A zero byte would end the path early in the system calls.
  std::replace(guid.begin(), guid.end(), '/', '_');
  std::replace(guid.begin(), guid.end(), '\0', '_');
  return guid;
}

base::string16 ToUTF16(const char* text) { return base::UTF8ToUTF16(text ? text : ""); }

// Pushed entries come from the page server; one that would run script or open a local
// file when the user taps it is refused.
bool IsAcceptedPartnerURL(const GURL& url) { return url.is_valid() && url.SchemeIsHTTPOrHTTPS(); }

// "/pages/news.mhtml" gives "news": the folder and the last extension go.
std::string BaseNameWithoutExtension(const std::string& path) {
  return base::FilePath(path).BaseName().RemoveExtension().value();
}

// Saved pages have type 0 as well, so the type alone does not tell a site.
bool IsSite(const Favorite* item) { return item->GetType() == 0 && !item->IsSavedPage(); }

// Declared ahead because the two depend on each other: the file tasks answer through this
// function, and its body binds a method of their class.
void PostPathReady(FavoritesImpl* favorites, const scoped_refptr<base::SingleThreadTaskRunner>& ui, int64_t id,
                   const std::string& path, const char* task_name);

}  // namespace

GURL FavoritesImpl::URLWithScheme(const char* text) {
  std::string spec = text ? text : "";
  if (spec.find("://") == std::string::npos) spec = "http://" + spec;
  return GURL(spec);
}

// File-thread work. Each answers on the UI thread with the path found or written, empty
// when there is none.
class FavoritesFileTasks {
 public:
  // A symbolic link counts as no thumbnail. The empty answer then makes ThumbnailPathReady ask the
  // delegate for a picture.
  static void LookForThumbnail(FavoritesImpl* favorites, scoped_refptr<base::SingleThreadTaskRunner> ui, int64_t id,
                               const std::string& path) {
    PostPathReady(favorites, ui, id, sdk::IsRegularFile(path, sdk::LinkRule::kRefuse) ? path : std::string(),
                  "LookForThumbnail");
  }

  // Written whole, 0644, through a temporary file: a failed write leaves no part of the
  // new file behind, so nothing needs deleting, and the item asks for the thumbnail again.
  static void StoreThumbnail(FavoritesImpl* favorites, scoped_refptr<base::SingleThreadTaskRunner> ui, int64_t id,
                             const std::string& path, const std::string& bytes) {
    const bool written = sdk::FileData::writeAtomically(path, bytes.data(), bytes.size(), 0644);
    if (!written) LOG(WARNING) << "The thumbnail " << path << " could not be written.";
    PostPathReady(favorites, ui, id, written ? path : std::string(), "StoreThumbnail");
  }

  // Used by the import, where the picture already exists under another name. If the source is
  // missing, is a link or cannot be moved, the answer is empty and the item asks for a new
  // thumbnail instead.
  static void MoveDovraFavoriteThumbnail(FavoritesImpl* favorites, scoped_refptr<base::SingleThreadTaskRunner> ui,
                                         int64_t id, const std::string& source, const std::string& destination) {
    // base::Move refuses paths with a ".." component.
    const bool moved = sdk::IsRegularFile(source, sdk::LinkRule::kRefuse) &&
                       base::Move(base::FilePath(source), base::FilePath(destination));
    PostPathReady(favorites, ui, id, moved ? destination : std::string(), "MoveDovraFavoriteThumbnail");
  }

  static void DeleteFile(const std::string& path) { base::DeleteFile(base::FilePath(path), false); }

  // Only a file inside the saved pages folder, links resolved, is ever deleted.
  static void DeleteSavedPageFile(const std::string& saved_pages_directory, const std::string& path) {
    base::FilePath resolved;
    // The resolved path is the one deleted, not the path passed in, so the file that was checked
    // is the file that goes.
    if (ResolveSavedPagePath(base::FilePath(saved_pages_directory), base::FilePath(path), &resolved)) {
      base::DeleteFile(resolved, false);
    } else {
      LOG(WARNING) << "A saved page file outside the saved pages folder was left alone.";
    }
  }

  static void PathReady(FavoritesImpl* favorites, int64_t id, const std::string& path) {
    favorites->ThumbnailPathReady(id, path);
  }
};

namespace {

void PostPathReady(FavoritesImpl* favorites, const scoped_refptr<base::SingleThreadTaskRunner>& ui, int64_t id,
                   const std::string& path, const char* task_name) {
  // The reply carries the id and not the item, because the item may be deleted while the file
  // thread works. The favorites object itself is bound unretained and has to outlive every task
  // and reply.
  ui->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(task_name),
               base::Bind(&FavoritesFileTasks::PathReady, base::Unretained(favorites), id, path));
}

}  // namespace

mobile::Favorites* mobile::Favorites::GetInstance() { return FavoritesImpl::Instance(); }

FavoritesImpl* FavoritesImpl::Instance() {
  FavoritesImpl*& instance = InstanceSlot();
  if (!instance) instance = new FavoritesImpl();
  return instance;
}

// Every item of the old instance goes with it, so pointers and ids kept from before are no longer
// valid. The new instance starts without a collection, a delegate or paths.
void FavoritesImpl::ResetInstanceForTesting() {
  FavoritesImpl*& instance = InstanceSlot();
  delete instance;
  instance = new FavoritesImpl();
}

void FavoritesImpl::SetSavedPagesReaderFactory(SavedPagesReaderFactory factory) {
  g_saved_pages_reader_factory = factory;
}

// The root has no GUID and is therefore never found through ItemByGuid; MobileFolderOf and
// CollectionFolderOf translate it by hand. Imports go into the root until a folder is begun.
FavoritesImpl::FavoritesImpl() {
  root_ = new mobile::RootFolder(this, NextId());
  Enter(root_, std::string());
  current_import_folder_ = root_->id();
}

// Observing ends first, so no collection call arrives at a half-destroyed tree. The reader and the
// saved pages list are finished while the items still exist, and the maps of plain pointers are
// cleared before the id map deletes what they point to.
FavoritesImpl::~FavoritesImpl() {
  if (favorites_) favorites_->RemoveObserver(this);
  if (bookmarks_) bookmarks_->RemoveObserver(this);
  saved_pages_reader_.reset();
  if (saved_pages_folder_) saved_pages_folder_->CloseList();
  pending_thumbnail_requests_.clear();
  items_by_guid_.clear();
  items_by_id_.clear();
}

// Configuration

bool FavoritesImpl::IsLoaded() const { return favorites_ && favorites_->IsLoaded(); }

// The title is kept even when the folder does not exist yet, since UpdateBookmarksFolder and
// FavoriteAdded use it when the folder appears. An empty title never replaces the folder's own.
void FavoritesImpl::SetBookmarksFolderTitle(const base::string16& title) {
  bookmarks_folder_title_ = title;
  if (bookmarks_folder_ && !title.empty() && bookmarks_folder_->GetTitle() != title) bookmarks_folder_->SetTitle(title);
}

void FavoritesImpl::SetSavedPagesFolderTitle(const base::string16& title) {
  saved_pages_folder_title_ = title;
  if (saved_pages_folder_ && !title.empty() && saved_pages_folder_->GetTitle() != title)
    saved_pages_folder_->SetTitle(title);
}

// Kept for a delegate that is set later. SetDelegate takes a second size of 0 to mean that no
// sizes were given yet.
void FavoritesImpl::SetRequestGraphicsSizes(int first, int second) {
  request_graphics_first_ = first;
  request_graphics_second_ = second;
  if (delegate_) delegate_->SetRequestGraphicsSizes(first, second);
}

// Requests made before the folder was known are waiting; they go out now if there is a delegate
// too, otherwise SetDelegate sends them.
void FavoritesImpl::SetThumbnailPath(const std::string& directory) {
  thumbnail_directory_ = WithTrailingSlash(directory);
  SendPendingThumbnailRequests();
}

// Before the collection has loaded only the path is kept, and FavoritesLoaded starts the read. The
// path and the load may therefore come in either order.
void FavoritesImpl::SetSavedPagesPath(const std::string& directory) {
  saved_pages_directory_ = WithTrailingSlash(directory);
  if (IsLoaded()) StartSavedPagesRead();
}

void FavoritesImpl::SetDelegate(mobile::FavoritesDelegate* delegate) {
  if (delegate == delegate_) return;
  // The former delegate loses its access to the partner content before the new one takes over.
  if (delegate_) delegate_->SetPartnerContentStore(nullptr);
  delegate_ = delegate;
  if (!delegate_) return;
  // Read before the waiting requests are sent below, because the suffix is part of the file names
  // they ask for.
  const char* suffix = delegate_->GetImageSuffix();
  image_suffix_ = suffix ? suffix : "";
  if (request_graphics_second_ != 0)
    delegate_->SetRequestGraphicsSizes(request_graphics_first_, request_graphics_second_);
  // The delegate gets the partner content store only once the tree is filled. If the collection is
  // still loading, FavoritesLoaded hands it over.
  if (IsLoaded()) delegate_->SetPartnerContentStore(this);
  SendPendingThumbnailRequests();
}

void FavoritesImpl::SetBookmarksFolderMode(int mode) {
  if (mode == bookmarks_folder_mode_) return;
  bookmarks_folder_mode_ = mode;
  UpdateBookmarksFolder();
}

// Either collection may be null. Any earlier pair is left first, so that its later changes do not
// reach this tree.
void FavoritesImpl::Attach(zarvo::FavoriteCollection* favorites, zarvo::BookmarkCollection* bookmarks,
                           const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
                           const scoped_refptr<base::SequencedTaskRunner>& file_task_runner) {
  if (favorites_) favorites_->RemoveObserver(this);
  if (bookmarks_) bookmarks_->RemoveObserver(this);
  favorites_ = favorites;
  bookmarks_ = bookmarks;
  // The runners are set before FavoritesLoaded can run, as walking the collection posts thumbnail
  // lookups and starts the read of the saved pages.
  ui_task_runner_ = ui_task_runner;
  file_task_runner_ = file_task_runner;
  if (favorites_ && favorites_->IsLoaded()) FavoritesLoaded();
  if (favorites_) favorites_->AddObserver(this);
  if (bookmarks_) bookmarks_->AddObserver(this);
}

// Items

int64_t FavoritesImpl::NextId() {
  // With next_id_ at 5 and the ids 5 and 6 in use, this returns 7 and leaves next_id_ at 8. The
  // counter moves on even past items that were erased, so a late answer from the file thread does
  // not hit a newer item with the same id.
  int64_t id = next_id_;
  while (items_by_id_.count(id)) ++id;
  next_id_ = id + 1;
  return id;
}

// Takes ownership of the item. An empty GUID, as for the root and saved pages, leaves it out of
// the GUID map, so it can be found by id alone.
void FavoritesImpl::Enter(Favorite* item, const std::string& guid) {
  items_by_id_[item->id()].reset(item);
  if (!guid.empty()) items_by_guid_[guid] = item;
}

// Removes each plain pointer to the item before deleting it. The root is never erased, and null is
// accepted, so callers may pass the result of a failed lookup.
void FavoritesImpl::EraseItem(Favorite* item) {
  if (!item || item == root_) return;
  pending_thumbnail_requests_.erase(item);
  // If the folder being imported into goes, the rest of the import continues in the root.
  if (current_import_folder_ == item->id()) current_import_folder_ = root_->id();
  // Found by value: a site's collection entry, where its GUID lives, is already gone.
  for (auto it = items_by_guid_.begin(); it != items_by_guid_.end(); ++it) {
    if (it->second != item) continue;
    items_by_guid_.erase(it);
    break;
  }
  // Children the collection does not know of (saved pages) would be left without a folder.
  if (Folder* folder = dynamic_cast<Folder*>(item)) {
    // Works on a list of ids and looks each child up again, since erasing one child can take
    // others with it. The parent check spares an item that has already moved to another folder.
    const std::vector<int64_t> children = folder->GetChildIds();
    for (int64_t child_id : children) {
      Favorite* child = GetById(child_id);
      if (child && child->parent_id() == item->id()) EraseItem(child);
    }
  }
  // This deletes the item, so it has to come last.
  items_by_id_.erase(item->id());
}

// Null for an unknown id. Late file answers and calls from outside rely on this to do nothing for
// an item that has gone.
Favorite* FavoritesImpl::GetById(int64_t id) const {
  auto it = items_by_id_.find(id);
  return it == items_by_id_.end() ? nullptr : it->second.get();
}

Folder* FavoritesImpl::GetFolderById(int64_t id) const { return dynamic_cast<Folder*>(GetById(id)); }

Favorite* FavoritesImpl::ItemByGuid(const std::string& guid) const {
  auto it = items_by_guid_.find(guid);
  return it == items_by_guid_.end() ? nullptr : it->second;
}

// A missing parent, a missing collection and the collection's root all lead to the tree's root.
// Null means that the folder has an entry in the collection but no item here.
Folder* FavoritesImpl::MobileFolderOf(FavoriteFolder* parent) const {
  if (!parent || !favorites_ || parent == favorites_->Root()) return root_;
  return dynamic_cast<Folder*>(ItemByGuid(parent->guid()));
}

// The way back from MobileFolderOf. Callers that add a site take null to mean that there is no
// place for it in the collection.
FavoriteFolder* FavoritesImpl::CollectionFolderOf(Folder* folder) const {
  if (!folder) return nullptr;
  if (folder == root_) return favorites_ ? favorites_->Root() : nullptr;
  return folder->GetCollectionFolder();
}

// The item is built by FavoriteAdded while AddFolder is still running, so the lookup by GUID finds
// it straight away. That needs this object to be observing the collection; otherwise the result is
// null.
Folder* FavoritesImpl::CreateFolder(int position, const base::string16& title) {
  if (!favorites_) return nullptr;
  FavoriteFolder* entry = favorites_->AddFolder(title, position, std::string(), kSourceTree);
  return entry ? dynamic_cast<Folder*>(ItemByGuid(entry->guid())) : nullptr;
}

Folder* FavoritesImpl::CreateFolder(int position, const base::string16& title, int folder_push_id) {
  if (!favorites_) return nullptr;
  FavoriteFolder* entry = favorites_->AddPushedFolder(title, folder_push_id, position, std::string(), kSourceTree);
  return entry ? dynamic_cast<Folder*>(ItemByGuid(entry->guid())) : nullptr;
}

Favorite* FavoritesImpl::CreateFavorite(Folder* parent, int position, const base::string16& title, const GURL& url) {
  FavoriteFolder* container = CollectionFolderOf(parent);
  if (!favorites_ || !container) return nullptr;
  // The site is new: its thumbnail is asked for at once rather than looked for on disk.
  own_creation_pending_ = true;
  FavoriteSite* entry = favorites_->AddSite(url, title, container, position, std::string(), kSourceTree);
  // FavoriteAdded clears the flag when it sees the site. It is cleared here as well for the case
  // that nothing was added, or the next site from elsewhere would miss its look on the disk.
  own_creation_pending_ = false;
  Favorite* item = entry ? ItemByGuid(entry->guid()) : nullptr;
  if (item) RequestThumbnail(item);
  return item;
}

// The page goes straight into the tree, with no entry in the collection and no GUID in the map.
// Without a collection there is no folder for it and the result is null.
SavedPage* FavoritesImpl::AddSavedPage(const base::string16& title, const GURL& url, const std::string& path) {
  Folder* folder = GetOrCreateSavedPagesFolder();
  if (!folder) return nullptr;
  auto* page =
      new mobile::SavedPageImpl(this, folder->id(), NextId(), title, url, BaseNameWithoutExtension(path), path);
  // Entered first, so that the page is owned and its id resolves by the time the folder takes it
  // in.
  Enter(page, std::string());
  folder->AppendChild(page);
  RequestThumbnail(page);
  return page;
}

void FavoritesImpl::Remove(Favorite* item) {
  if (item) RemoveById(item->id());
}

void FavoritesImpl::RemoveById(int64_t id) {
  Favorite* item = GetById(id);
  if (!item) return;
  // In mode 1 the bookmarks folder is always shown, so it cannot be removed.
  if (item == bookmarks_folder_ && bookmarks_folder_mode_ == 1) return;
  // Read before the removal, because the item may be gone afterwards. The parent is then looked up
  // by id and gets the chance to dissolve after losing a child.
  const int64_t parent_id = item->parent_id();
  item->Remove();  // may delete the item
  if (Folder* parent = GetFolderById(parent_id)) parent->DissolveIfTrivial();
}

void FavoritesImpl::AddObserver(mobile::FavoritesObserver* observer) {
  if (observer && !observers_.HasObserver(observer)) observers_.AddObserver(observer);
}

void FavoritesImpl::RemoveObserver(mobile::FavoritesObserver* observer) { observers_.RemoveObserver(observer); }

// Makes a new provider on each call and hands it to the caller. Null when there is no bookmark
// collection to search.
zarvo::SuggestionProvider* FavoritesImpl::CreateBookmarkSuggestionProvider() {
  return bookmarks_ ? new BookmarkSuggestionProvider(bookmarks_.get()) : nullptr;
}

zarvo::SuggestionProvider* FavoritesImpl::CreateFavoriteSuggestionProvider() {
  return favorites_ ? new FavoriteSuggestionProvider(favorites_.get()) : nullptr;
}

bool FavoritesImpl::ImportLegacyFavorites() { return delegate_ && delegate_->ImportLegacyFavorites(this); }

void FavoritesImpl::NotifyItemChanged(int64_t id, int64_t parent_id, int change) {
  FOR_EACH_OBSERVER(mobile::FavoritesObserver, observers_, Changed(id, parent_id, change));
}

void FavoritesImpl::NotifyAdded(int64_t id, int64_t parent_id, int position) {
  FOR_EACH_OBSERVER(mobile::FavoritesObserver, observers_, Added(id, parent_id, position));
}

void FavoritesImpl::NotifyRemoved(int64_t id, int64_t parent_id, int position) {
  FOR_EACH_OBSERVER(mobile::FavoritesObserver, observers_, Removed(id, parent_id, position, false));
}

// Carries a move made in the tree over to the collection and then tells the observers. A saved
// page has no entry in the collection, so for it only the observers are told.
void FavoritesImpl::MirrorMove(int64_t id, int64_t old_parent_id, int old_position, int64_t new_parent_id,
                               int new_position) {
  Favorite* item = GetById(id);
  if (!item) return;
  FavoriteItem* entry = nullptr;
  if (auto* site = dynamic_cast<mobile::SiteFavorite*>(item)) {
    entry = site->entry();
  } else if (auto* folder = dynamic_cast<Folder*>(item)) {
    entry = folder->GetCollectionFolder();
  }
  FavoriteFolder* target = CollectionFolderOf(GetFolderById(new_parent_id));
  // Skips the move when the collection already has the entry at that place. Together with the
  // matching test in FavoriteMoved this keeps the two sides from sending one move back and forth.
  if (entry && target && favorites_ && target->IndexOf(entry) != new_position)
    favorites_->Move(entry, target, new_position, kSourceTree);
  auto* folder = dynamic_cast<Folder*>(item);
  updatePushedGroupId(folder && folder->GetFolderPushId() != 0 ? id : item->parent_id());
  FOR_EACH_OBSERVER(mobile::FavoritesObserver, observers_,
                    Moved(id, old_parent_id, old_position, new_parent_id, new_position));
}

void FavoritesImpl::BookmarksFolderDeleted(mobile::BookmarksFolder* folder) {
  // Compares first, so that the end of one folder object does not clear the pointer to another.
  if (bookmarks_folder_ == folder) bookmarks_folder_ = nullptr;
}

void FavoritesImpl::SavedPagesFolderDeleted(mobile::SavedPagesFolder* folder) {
  if (saved_pages_folder_ == folder) saved_pages_folder_ = nullptr;
}

// The favorites collection

void FavoritesImpl::FavoritesLoaded() {
  // Ready comes before the first item and Loaded after the last step, so observers see the initial
  // items arrive between the two calls.
  FOR_EACH_OBSERVER(mobile::FavoritesObserver, observers_, Ready());
  if (favorites_ && favorites_->Root()) WalkCollectionFolder(favorites_->Root());
  if (delegate_) delegate_->SetPartnerContentStore(this);
  UpdateBookmarksFolder();
  StartSavedPagesRead();
  loaded_ = true;
  FOR_EACH_OBSERVER(mobile::FavoritesObserver, observers_, Loaded());
}

void FavoritesImpl::WalkCollectionFolder(FavoriteFolder* folder) {
  // The sites and folders of this level are added before any subfolder is entered: a site finds
  // its parent through the GUID map, so the parent's item has to exist by then.
  for (int i = 0; i < folder->child_count(); ++i) {
    FavoriteItem* child = folder->GetChild(i);
    if (child->GetType() != 2) FavoriteAdded(child, i, kSourceSystem);
  }
  for (int i = 0; i < folder->child_count(); ++i) {
    if (auto* child = dynamic_cast<FavoriteFolder*>(folder->GetChild(i))) WalkCollectionFolder(child);
  }
}

void FavoritesImpl::FavoriteAdded(FavoriteItem* entry, int index, int) {
  // An entry whose GUID is known is skipped, so the same entry reported twice gives one item.
  // Entries of type 2 have no item in this tree.
  if (!entry || entry->GetType() == 2 || items_by_guid_.count(entry->guid())) return;
  if (entry->IsSite()) {
    Folder* parent = MobileFolderOf(entry->parent());
    if (!parent) return;
    auto* site = new mobile::SiteFavorite(this, parent->id(), NextId(), entry);
    Enter(site, entry->guid());
    parent->InsertChild(index, site);
    // A site made by this object gets its thumbnail from the code that created it. Any other site,
    // such as one just loaded, may have a picture from before, so the disk is searched first and
    // the delegate is asked only if nothing is found.
    if (own_creation_pending_) {
      own_creation_pending_ = false;
    } else if (!thumbnail_directory_.empty()) {
      PostLookForThumbnail(site, "FavoriteAdded");
    }
    return;
  }
  auto* entry_folder = static_cast<FavoriteFolder*>(entry);
  const int64_t id = NextId();
  mobile::CollectionFolder* folder;
  const base::string16* title = nullptr;
  // The GUID decides the class, so a system folder stored earlier comes back with its special
  // behaviour. All folders are placed directly under the root.
  if (entry->guid() == kSavedPagesGuid) {
    saved_pages_folder_ = new mobile::SavedPagesFolder(this, root_->id(), id, entry_folder, MakeSavedPagesListWriter());
    folder = saved_pages_folder_;
    title = &saved_pages_folder_title_;
  } else if (entry->guid() == kBookmarksGuid) {
    bookmarks_folder_ = new mobile::BookmarksFolder(this, root_->id(), id, entry_folder);
    folder = bookmarks_folder_;
    title = &bookmarks_folder_title_;
  } else {
    folder = new mobile::CollectionFolder(this, root_->id(), id, entry_folder);
  }
  Enter(folder, entry->guid());
  root_->InsertChild(index, folder);
  // A title the views have not given yet does not blank the stored one.
  if (title && !title->empty() && folder->GetTitle() != *title) folder->SetTitle(*title);
}

// Takes the item out of its folder but does not delete it. Observers can still look it up by id
// here; FavoriteGuidRemoved erases it.
void FavoritesImpl::FavoriteRemoved(FavoriteItem* entry, FavoriteFolder*, int index, int) {
  Favorite* item = entry ? ItemByGuid(entry->guid()) : nullptr;
  if (!item) return;
  Folder* parent = GetFolderById(item->parent_id());
  // This is -1 when the tree has already let go of the item; the observers then get the
  // collection's index instead.
  const int position = parent ? parent->IndexOf(item) : -1;
  if (position >= 0) parent->RemoveChild(item);
  NotifyRemoved(item->id(), item->parent_id(), position >= 0 ? position : index);
  auto* folder = dynamic_cast<Folder*>(item);
  const int push_id = folder ? folder->GetFolderPushId() : item->GetPushId();
  // A partner site that leaves may have been the last one in its pushed folder, so the folder's
  // mark is checked again. The delegate hears of removed partner sites, not of folders.
  if (push_id != 0) {
    updatePushedGroupId(item->parent_id());
    if (!folder && delegate_) delegate_->PartnerContentRemoved(push_id);
  }
  ScheduleRemoveThumbnail(item);
}

// The end of a removal. A GUID without an item gives null, which EraseItem ignores.
void FavoritesImpl::FavoriteGuidRemoved(const std::string& guid, int) { EraseItem(ItemByGuid(guid)); }

void FavoritesImpl::FavoriteMoved(FavoriteItem* entry, FavoriteFolder* old_parent, int, FavoriteFolder* new_parent,
                                  int new_index, int) {
  // When a site is dragged to place 2 in the tree, MirrorMove moves the collection's entry, and
  // the collection reports that here. The item is by then at place 2 of the target, so the call
  // returns without moving it again.
  Favorite* item = entry ? ItemByGuid(entry->guid()) : nullptr;
  Folder* target = MobileFolderOf(new_parent);
  if (!item || !target) return;
  // A move the tree started is already in place.
  if (item->parent_id() == target->id() && target->IndexOf(item) == new_index) return;
  if (old_parent != new_parent) {
    target->InsertChild(new_index, item);
  } else {
    target->MoveChild(target->IndexOf(item), new_index);
  }
}

void FavoritesImpl::FavoriteChanged(FavoriteItem* entry, const FavoriteItemData& old_data, int) {
  Favorite* item = entry ? ItemByGuid(entry->guid()) : nullptr;
  if (!item) return;
  NotifyItemChanged(item->id(), item->parent_id(), mobile::kChangeCollectionEntry);
  // A thumbnail shows the page, so only a new address asks for another one; a change of title
  // keeps the picture.
  if (IsSite(item) && entry->url().spec() != old_data.url.spec()) RequestThumbnail(item);
}

// The bookmarks pseudo-folder

void FavoritesImpl::RemoveAllBookmarks() {
  if (!bookmarks_) return;
  // Each removal can lead to UpdateBookmarksFolder. The flag makes that return at once, so the
  // folder is not hidden while its bookmarks are still being removed.
  removing_all_bookmarks_ = true;
  while (zarvo::Bookmark* child = bookmarks_->Child(0)) bookmarks_->Remove(child, kSourceTree);
  removing_all_bookmarks_ = false;
}

// Brings the pseudo-folder in line with the mode and the number of bookmarks. It does nothing
// until both collections are loaded, as an early count of 0 would hide the folder wrongly.
void FavoritesImpl::UpdateBookmarksFolder(int leaving) {
  if (removing_all_bookmarks_) return;
  if (!favorites_ || !bookmarks_ || !favorites_->IsLoaded() || !bookmarks_->IsLoaded()) return;
  // Mode 1 always shows the folder, mode 0 only while bookmarks remain, and other modes never do.
  // The argument counts bookmarks that are about to go but are still in the collection: with one
  // child and one leaving, 1 - 1 is 0 and the folder goes.
  const bool wanted =
      bookmarks_folder_mode_ == 1 || (bookmarks_folder_mode_ == 0 && bookmarks_->ChildCount() - leaving > 0);
  if (wanted && !bookmarks_folder_) {
    if (auto* found = dynamic_cast<mobile::BookmarksFolder*>(ItemByGuid(kBookmarksGuid))) {
      bookmarks_folder_ = found;
      if (!bookmarks_folder_title_.empty() && found->GetTitle() != bookmarks_folder_title_)
        found->SetTitle(bookmarks_folder_title_);
      return;
    }
    // Normally the folder goes to the end. In mode 1 it goes right after the last pushed item:
    // with pushed, site, pushed, site the position is 3.
    int position = root_->GetChildCount();
    if (bookmarks_folder_mode_ == 1) {
      position = 0;
      for (int i = 0; i < root_->GetChildCount(); ++i) {
        Favorite* child = root_->GetChild(i);
        if (child && child->IsPushed()) position = i + 1;
      }
    }
    // The collection reports the new folder back through FavoriteAdded, which recognises the GUID
    // and sets bookmarks_folder_.
    favorites_->AddSystemFolder(bookmarks_folder_title_, position, kBookmarksGuid, kSourceSystem);
  } else if (!wanted && bookmarks_folder_) {
    // Hiding the pseudo-folder keeps the bookmarks it stands for.
    bookmarks_folder_->Hide();
  }
}

// Saved pages

void FavoritesImpl::StartSavedPagesRead() {
  if (saved_pages_directory_.empty()) return;
  // The read can be started by the load and again by a new path. Pages already in the folder mean
  // that the list was read, and a second read would add them twice.
  if (saved_pages_folder_ && saved_pages_folder_->GetChildCount() > 0) return;
  if (!g_saved_pages_reader_factory) return;
  // A reader still at work is destroyed when the new one takes its place.
  saved_pages_reader_ = g_saved_pages_reader_factory(this, ui_task_runner_, file_task_runner_, thumbnail_directory_,
                                                     saved_pages_directory_);
  if (saved_pages_reader_) saved_pages_reader_->Read();
}

// Null unless the runner and both folders are known. FavoriteAdded asks for the writer when it
// builds the saved pages folder, so the paths set by then decide whether the folder gets one.
std::unique_ptr<SavedPagesListWriter> FavoritesImpl::MakeSavedPagesListWriter() const {
  if (!file_task_runner_ || thumbnail_directory_.empty() || saved_pages_directory_.empty()) return nullptr;
  return std::make_unique<SavedPagesListWriter>(file_task_runner_, base::FilePath(thumbnail_directory_),
                                                base::FilePath(saved_pages_directory_));
}

// Tries the known folder, then an item with the GUID, and only then adds one to the collection.
// The last step sets saved_pages_folder_ through FavoriteAdded, so the result stays null without a
// collection.
Folder* FavoritesImpl::GetOrCreateSavedPagesFolder() {
  if (saved_pages_folder_) return saved_pages_folder_;
  if (auto* found = dynamic_cast<mobile::SavedPagesFolder*>(ItemByGuid(kSavedPagesGuid))) {
    saved_pages_folder_ = found;
    if (!saved_pages_folder_title_.empty() && found->GetTitle() != saved_pages_folder_title_)
      found->SetTitle(saved_pages_folder_title_);
    return found;
  }
  if (favorites_)
    favorites_->AddSystemFolder(saved_pages_folder_title_, root_->GetChildCount(), kSavedPagesGuid, kSourceSystem);
  return saved_pages_folder_;
}

// Unlike AddSavedPage this does not put the page into the folder's list of children; that is left
// to the caller. Such a page may already have a picture, so the disk is searched before the
// delegate is asked.
SavedPage* FavoritesImpl::CreateSavedPage(const base::string16& title, const GURL& url, const std::string& name,
                                          const std::string& path) {
  const int64_t parent_id = saved_pages_folder_ ? saved_pages_folder_->id() : root_->id();
  auto* page = new mobile::SavedPageImpl(this, parent_id, NextId(), title, url, name, path);
  Enter(page, std::string());
  if (!thumbnail_directory_.empty()) PostLookForThumbnail(page, "CreateSavedPage");
  return page;
}

void FavoritesImpl::SavedPagesReaderDone() {
  // The reader is still inside the call that reports it done: it goes on a later turn.
  SavedPagesReader* reader = saved_pages_reader_.release();
  // Without a UI runner there is no later turn to wait for, and the reader is deleted at once.
  if (reader && ui_task_runner_) {
    ui_task_runner_->DeleteSoon(FROM_HERE, reader);
  } else {
    delete reader;
  }
}

void FavoritesImpl::DeleteSavedPageFile(const std::string& path) {
  if (!file_task_runner_ || path.empty() || saved_pages_directory_.empty()) return;
  // Whether the file lies inside the folder is checked in the task itself, since resolving links
  // needs the disk.
  file_task_runner_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("DeleteSavedPageFile"),
                              base::Bind(&FavoritesFileTasks::DeleteSavedPageFile, saved_pages_directory_, path));
}

// Thumbnails

std::string FavoritesImpl::ThumbnailFileName(const Favorite* item) const {
  // A thumbnail already in the folder keeps its name: with the folder "/t/", the path "/t/old.png"
  // gives "old.png". A path elsewhere, such as "/other/old.png", or no path at all gives the name
  // built from the GUID.
  const std::string path = item->GetThumbnailPath();
  const std::string& directory = thumbnail_directory_;
  if (!path.empty() && path.size() >= directory.size() && path.compare(0, directory.size(), directory) == 0) {
    std::string name = path.substr(directory.size());
    if (sdk::OwnFolder::isPlainName(name)) return name;
  }
  return kThumbnailPrefix + FileNameSafeGuid(item->GetGuid()) + image_suffix_;
}

void FavoritesImpl::RequestThumbnail(Favorite* item) {
  if (!item) return;
  // Both the delegate and the folder are needed. Until then the item waits in a set, so asking
  // several times still leads to one request.
  if (!delegate_ || thumbnail_directory_.empty()) {
    pending_thumbnail_requests_.insert(item);
    return;
  }
  delegate_->RequestThumbnail(item->id(), item->GetURL().spec(), ThumbnailFileName(item), this);
}

bool FavoritesImpl::HasPendingThumbnailRequest(const Favorite* item) const {
  return pending_thumbnail_requests_.count(const_cast<Favorite*>(item)) > 0;
}

void FavoritesImpl::SendPendingThumbnailRequests() {
  if (!delegate_ || thumbnail_directory_.empty()) return;
  while (!pending_thumbnail_requests_.empty()) {
    // Takes the first item anew each time and removes it before asking, so the loop stays valid
    // even if the delegate's work changes the set.
    Favorite* item = *pending_thumbnail_requests_.begin();
    pending_thumbnail_requests_.erase(pending_thumbnail_requests_.begin());
    RequestThumbnail(item);
  }
}

// Works the name out again instead of being told it, so it must come out the same as when
// RequestThumbnail passed it to the delegate.
void FavoritesImpl::ThumbnailFinished(int64_t id) {
  if (Favorite* item = GetById(id)) item->SetThumbnailPath(thumbnail_directory_ + ThumbnailFileName(item));
}

void FavoritesImpl::PostLookForThumbnail(Favorite* item, const char* task_name) {
  if (!file_task_runner_ || !ui_task_runner_) return;
  // Looks for the name built from the GUID, which is also where imported pictures are moved, and
  // not for a path the item may already have.
  const std::string path = thumbnail_directory_ + kThumbnailPrefix + FileNameSafeGuid(item->GetGuid()) + image_suffix_;
  file_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION(task_name),
      base::Bind(&FavoritesFileTasks::LookForThumbnail, base::Unretained(this), ui_task_runner_, item->id(), path));
}

// The end of every lookup, store and move. A path is taken over; an empty one means there is no
// usable file, and the delegate is asked.
void FavoritesImpl::ThumbnailPathReady(int64_t id, const std::string& path) {
  Favorite* item = GetById(id);
  if (!item) return;
  if (!path.empty()) {
    item->SetThumbnailPath(path);
  } else {
    RequestThumbnail(item);
  }
}

void FavoritesImpl::SetThumbnailData(Favorite* item, const uint8_t* bytes, size_t length) {
  if (!item || !file_task_runner_ || !ui_task_runner_ || thumbnail_directory_.empty()) return;
  const std::string path = thumbnail_directory_ + ThumbnailFileName(item);
  // The bytes are copied, because the caller's buffer may be gone by the time the file thread
  // writes them. Null bytes give an empty string whatever the length says.
  std::string data(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
  file_task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("StoreThumbnail"),
      base::Bind(&FavoritesFileTasks::StoreThumbnail, base::Unretained(this), ui_task_runner_, item->id(), path, data));
}

void FavoritesImpl::ScheduleRemoveThumbnail(Favorite* item) {
  // Read now, while the item still exists: it is erased soon after, possibly before the file
  // thread gets to the task.
  const std::string path = item->GetThumbnailPath();
  const std::string& directory = thumbnail_directory_;
  // Only a file of the thumbnail folder is ever deleted.
  if (!file_task_runner_ || directory.empty() || path.size() <= directory.size() ||
      path.compare(0, directory.size(), directory) != 0 || !sdk::OwnFolder::isPlainName(path.substr(directory.size())))
    return;
  file_task_runner_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("ScheduleRemoveThumbnail"),
                              base::Bind(&FavoritesFileTasks::DeleteFile, path));
}

void FavoritesImpl::PostMoveDovraFavoriteThumbnail(const std::string& source_path, const std::string& guid, int64_t id,
                                                   const char* task_name) {
  if (!file_task_runner_ || !ui_task_runner_) return;
  // The picture gets the name that PostLookForThumbnail builds for the same GUID, so a later start
  // finds it on the disk.
  const std::string destination = thumbnail_directory_ + kThumbnailPrefix + FileNameSafeGuid(guid) + image_suffix_;
  file_task_runner_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(task_name),
                              base::Bind(&FavoritesFileTasks::MoveDovraFavoriteThumbnail, base::Unretained(this),
                                         ui_task_runner_, id, source_path, destination));
}

// Partner content

std::vector<Favorite*> FavoritesImpl::PushedItems(bool folders) const {
  std::vector<Favorite*> items;
  for (const auto& entry : items_by_id_) {
    Favorite* item = entry.second.get();
    if (!item->IsPushed()) continue;
    // Asks either for pushed folders or for pushed sites; a saved page is in neither list.
    if (folders ? item->GetType() == 1 : IsSite(item)) items.push_back(item);
  }
  return items;
}

bool FavoritesImpl::isPushed(int64_t id) {
  Favorite* item = GetById(id);
  return item && item->IsPushed();
}

int64_t FavoritesImpl::getParent(int64_t id) {
  Favorite* item = GetById(id);
  // The root's id stands for an unknown item here. The two find methods below use it in the same
  // way for "not found".
  return item ? item->parent_id() : root_->id();
}

int FavoritesImpl::getPushActivationCount(int64_t id) {
  Favorite* item = GetById(id);
  return item ? item->GetPushActivationCount() : 0;
}

int FavoritesImpl::getPushId(int64_t id) {
  Favorite* item = GetById(id);
  if (!item) return 0;
  // Folders keep their push id apart from that of sites, so the kind of the item decides which one
  // is read.
  if (auto* folder = dynamic_cast<Folder*>(item)) return folder->GetFolderPushId();
  return item->GetPushId();
}

int64_t FavoritesImpl::findEntryFromPushChannel(int channel) {
  for (Favorite* item : PushedItems(false))
    if (item->GetPushChannel() == channel) return item->id();
  return root_->id();
}

int64_t FavoritesImpl::findFolderFromPushId(int push_id) {
  // The cast holds because PushedItems(true) returns items of type 1 alone.
  for (Favorite* item : PushedItems(true))
    if (static_cast<Folder*>(item)->GetFolderPushId() == push_id) return item->id();
  return root_->id();
}

void FavoritesImpl::remove(int64_t id) {
  Favorite* item = GetById(id);
  if (!item) return;
  // Cleared first: the program removes its own partner content and is not told of it.
  if (auto* folder = dynamic_cast<Folder*>(item)) {
    if (folder->GetFolderPushId() != 0) folder->SetFolderPushId(0);
  } else {
    if (item->GetPushChannel() != 0) item->SetPushChannel(0);
    if (item->GetPushId() != 0) item->SetPushId(0);
  }
  // With the push id at 0, FavoriteRemoved takes the item for an ordinary one and skips the call
  // to the delegate.
  RemoveById(id);
}

void FavoritesImpl::resetActivationCountForAllPartnerContent() {
  for (Favorite* item : PushedItems(false)) item->SetPushActivationCount(0);
}

void FavoritesImpl::setPushData(int64_t id, int channel, int push_id, int checksum, int activation_count) {
  Favorite* item = GetById(id);
  if (!item) return;
  item->SetPushChannel(channel);
  item->SetPushId(push_id);
  item->SetPushChecksum(checksum);
  item->SetPushActivationCount(activation_count);
}

int FavoritesImpl::getChildCount(int64_t id) {
  Folder* folder = GetFolderById(id);
  return folder ? folder->GetChildCount() : 0;
}

// A pushed folder stays marked while it holds at least one site with a push id. With sites of push
// id 0 and 7 it keeps its mark; once the second has gone, the folder's own id becomes 0 and it is
// an ordinary folder.
void FavoritesImpl::updatePushedGroupId(int64_t id) {
  if (id == root_->id()) return;
  Folder* folder = GetFolderById(id);
  if (!folder || folder->GetFolderPushId() == 0) return;
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    Favorite* child = folder->GetChild(i);
    if (child && IsSite(child) && child->GetPushId() != 0) return;
  }
  folder->SetFolderPushId(0);
}

namespace {

// The array comes from new[] and belongs to the receiver, who has to release it with delete[]. No
// values give a null pointer and a count of 0.
void HandOver(const std::vector<int>& values, int** data, int* count) {
  *data = nullptr;
  *count = 0;
  if (values.empty()) return;
  *data = new int[values.size()];
  std::copy(values.begin(), values.end(), *data);
  *count = static_cast<int>(values.size());
}

}  // namespace

// Three numbers for each pushed site, in the order channel, push id, checksum. The count is that
// of the numbers, so two sites give 6.
void FavoritesImpl::getHeaderDataForAllPartnerContent(int** data, int* count) {
  std::vector<int> values;
  for (Favorite* item : PushedItems(false)) {
    values.push_back(item->GetPushChannel());
    values.push_back(item->GetPushId());
    values.push_back(item->GetPushChecksum());
  }
  HandOver(values, data, count);
}

// Two numbers for each site, push id and then activations; sites without activations are left out,
// so the result can be empty even when partner content exists.
void FavoritesImpl::getUsageHeaderDataForAllPartnerContent(int** data, int* count) {
  std::vector<int> values;
  for (Favorite* item : PushedItems(false)) {
    if (item->GetPushActivationCount() <= 0) continue;
    values.push_back(item->GetPushId());
    values.push_back(item->GetPushActivationCount());
  }
  HandOver(values, data, count);
}

// Returns null when there is no collection, the parent is not a folder of it, or the address is
// not http or https. No thumbnail is asked for here, since the callers may have a picture of their
// own.
Favorite* FavoritesImpl::AddPushedSite(Folder* parent, int position, const char* title, const char* url,
                                       int activation_count, int channel, int push_id, int checksum) {
  FavoriteFolder* container = CollectionFolderOf(parent);
  const GURL spec = URLWithScheme(url);
  if (!favorites_ || !container || !IsAcceptedPartnerURL(spec)) return nullptr;
  own_creation_pending_ = true;
  FavoriteSite* entry = favorites_->AddPushedSite(spec, ToUTF16(title), container, std::string(), activation_count,
                                                  channel, push_id, checksum, position, kSourceTree);
  own_creation_pending_ = false;
  return entry ? ItemByGuid(entry->guid()) : nullptr;
}

int64_t FavoritesImpl::createPartnerContent(int64_t parent_id, int position, const char* title, const char* url,
                                            const uint8_t* thumbnail, int thumbnail_length, int channel, int push_id,
                                            int checksum) {
  // The activation count starts at 0. A refused site gives the id 0 to the caller.
  Favorite* item = AddPushedSite(GetFolderById(parent_id), position, title, url, 0, channel, push_id, checksum);
  if (!item) return 0;
  if (thumbnail && thumbnail_length > 0) {
    SetThumbnailData(item, thumbnail, static_cast<size_t>(thumbnail_length));
  } else {
    RequestThumbnail(item);
  }
  return item->id();
}

int64_t FavoritesImpl::createFolder(int position, const char* title, int folder_push_id) {
  Folder* folder = CreateFolder(position, ToUTF16(title), folder_push_id);
  return folder ? folder->id() : 0;
}

// A null title or address leaves the stored one alone. An address that is refused is passed over,
// while the title and the picture of the same call are still taken.
void FavoritesImpl::updatePartnerContent(int64_t id, const char* title, const char* url, const uint8_t* thumbnail,
                                         int thumbnail_length) {
  Favorite* item = GetById(id);
  if (!item) return;
  if (title) item->SetTitle(ToUTF16(title));
  if (url && IsAcceptedPartnerURL(URLWithScheme(url))) item->SetURL(URLWithScheme(url));
  if (thumbnail && thumbnail_length > 0) SetThumbnailData(item, thumbnail, static_cast<size_t>(thumbnail_length));
}

// The import of the program's older favorites

Folder* FavoritesImpl::ImportTarget() const {
  // The folder may have been removed since it was begun; the import then goes on in the root.
  Folder* folder = GetFolderById(current_import_folder_);
  return folder ? folder : root_;
}

// The new folder goes to the end of the root and receives what is imported until EndFolder. If it
// cannot be made, the items land in the root and are not lost.
void FavoritesImpl::BeginFolder(const char* title) {
  Folder* folder = CreateFolder(root_->GetChildCount(), ToUTF16(title));
  current_import_folder_ = folder ? folder->id() : root_->id();
}

void FavoritesImpl::BeginPushedFolder(const char* title, int folder_push_id) {
  Folder* folder = CreateFolder(root_->GetChildCount(), ToUTF16(title), folder_push_id);
  current_import_folder_ = folder ? folder->id() : root_->id();
}

void FavoritesImpl::EndFolder() { current_import_folder_ = root_->id(); }

void FavoritesImpl::ImportFavorite(const char* title, const char* url, const char* thumbnail_file) {
  Folder* target = ImportTarget();
  // CreateFavorite has already asked for a thumbnail. A file named by the program is then moved in
  // as well, its name being relative to the thumbnail folder.
  Favorite* item = CreateFavorite(target, target->GetChildCount(), ToUTF16(title), URLWithScheme(url));
  // Without a file of its own the thumbnail already asked for is the one it gets.
  if (item && thumbnail_file && *thumbnail_file)
    PostMoveDovraFavoriteThumbnail(thumbnail_directory_ + thumbnail_file, item->GetGuid(), item->id(),
                                   "ImportFavorite");
}

void FavoritesImpl::ImportPartnerContent(const char* title, const char* url, const char* thumbnail_file,
                                         int activation_count, int channel, int push_id, int checksum) {
  Folder* target = ImportTarget();
  Favorite* item =
      AddPushedSite(target, target->GetChildCount(), title, url, activation_count, channel, push_id, checksum);
  if (!item) return;
  // AddPushedSite asks for no picture, so one of the two has to happen here. A failed move still
  // ends in a request, through ThumbnailPathReady.
  if (thumbnail_file && *thumbnail_file) {
    PostMoveDovraFavoriteThumbnail(thumbnail_directory_ + thumbnail_file, item->GetGuid(), item->id(),
                                   "ImportPartnerContent");
  } else {
    RequestThumbnail(item);
  }
}

void FavoritesImpl::ImportSavedPage(const char* title, const char* url, const char* file_path,
                                    const char* thumbnail_file) {
  // Removing the page deletes its file: only a file inside the saved pages folder may
  // become one.
  base::FilePath path;
  if (saved_pages_directory_.empty() || !ResolveSavedPagePath(base::FilePath(saved_pages_directory_),
                                                              base::FilePath(file_path ? file_path : ""), &path)) {
    LOG(WARNING) << "A saved page outside the saved pages folder was not imported.";
    return;
  }
  const base::string16 page_title = ToUTF16(title);
  // Made for the first page and kept for the following ones. Without a file runner there is no
  // importer, but the page still enters the tree.
  if (!saved_page_importer_ && file_task_runner_)
    saved_page_importer_ =
        std::make_unique<SavedPageImporter>(file_task_runner_, base::FilePath(saved_pages_directory_));
  if (saved_page_importer_) saved_page_importer_->Import(path, page_title);
  // The resolved path is stored, so a later removal deals with the same file that was checked
  // above.
  SavedPage* page = AddSavedPage(page_title, URLWithScheme(url), path.value());
  if (page && thumbnail_file && *thumbnail_file)
    PostMoveDovraFavoriteThumbnail(thumbnail_directory_ + thumbnail_file, page->GetGuid(), page->id(),
                                   "ImportSavedPage");
}
