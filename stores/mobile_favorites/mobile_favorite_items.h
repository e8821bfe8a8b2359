// The implementations of the Speed Dial tree's items (mobile_favorite.h):
// - SiteFavorite: a site of the favorites collection; its title, URL, GUID and push values
//   are read from the collection entry every time and written back through the
//   collection's Change (source 1);
// - FolderImpl: the child list and update batches every folder shares; RootFolder (the
//   tree's top, "[root]", "fake:root"), CollectionFolder (a folder of the collection),
//   BookmarksFolder (the pseudo-folder standing for the bookmark collection) and
//   SavedPagesFolder (the folder of saved pages) derive from it;
// - SavedPageImpl: a saved page file, known to the tree alone.
// Every item keeps a plain pointer to the favorites object that made it and owns it.
//
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/base/weak_ptr.h"
#include "stores/favorites/savedpages/saved_pages_list_writer.h"
#include "stores/mobile_favorites/mobile_favorite.h"

class FavoriteItem;
class FavoritesImpl;

namespace mobile {

class SiteFavorite : public Favorite {
 public:
  SiteFavorite(FavoritesImpl* owner, int64_t parent_id, int64_t id, FavoriteItem* entry)
      : Favorite(parent_id, id), owner_(owner), entry_(entry) {}

  int GetType() const override { return 0; }
  bool IsSavedPage() const override { return false; }
  bool IsPushed() const override;
  bool IsUserItem() const override { return true; }
  bool IsTopLevelSite() const override;
  bool IsFavoriteContent() const override { return true; }
  Folder* GetParent() const override;
  void Remove() override;
  std::string GetGuid() const override;
  base::string16 GetTitle() const override;
  void SetTitle(const base::string16& title) override;
  GURL GetURL() const override;
  void SetURL(const GURL& url) override;
  std::string GetThumbnailPath() const override { return thumbnail_path_; }
  void SetThumbnailPath(const std::string& path) override;
  // A pushed site counts its activations up to 255 and tells the delegate of each.
  void Activate() override;
  int GetPushActivationCount() const override;
  void SetPushActivationCount(int count) override;
  int GetPushChannel() const override;
  void SetPushChannel(int channel) override;
  int GetPushId() const override;
  void SetPushId(int push_id) override;
  int GetPushChecksum() const override;
  void SetPushChecksum(int checksum) override;

  FavoriteItem* entry() const { return entry_; }

 private:
  // Hands the entry's data, with one field changed by `change`, to the collection.
  template <class F>
  void WriteThrough(F change);

  FavoritesImpl* const owner_;
  FavoriteItem* const entry_;  // not owned
  std::string thumbnail_path_;
};

// Items that are not partner content: no push values, nothing happens on activation.
template <class Base>
class WithoutPushValues : public Base {
 public:
  void Activate() override {}
  int GetPushActivationCount() const override { return 0; }
  void SetPushActivationCount(int) override {}
  int GetPushChannel() const override { return 0; }
  void SetPushChannel(int) override {}
  int GetPushId() const override { return 0; }
  void SetPushId(int) override {}
  int GetPushChecksum() const override { return 0; }
  void SetPushChecksum(int) override {}

 protected:
  using Base::Base;
};

class FolderImpl : public WithoutPushValues<Folder> {
 public:
  FolderImpl(FavoritesImpl* owner, int64_t parent_id, int64_t id, const base::string16& title, const std::string& guid)
      : WithoutPushValues<Folder>(parent_id, id), owner_(owner), title_(title), guid_(guid) {}

  int GetType() const override { return 1; }
  bool IsSavedPage() const override { return false; }
  bool IsPushed() const override { return false; }
  bool IsUserItem() const override { return true; }
  bool IsTopLevelSite() const override { return false; }
  bool IsFavoriteContent() const override { return true; }
  Folder* GetParent() const override;
  std::string GetGuid() const override { return guid_; }
  base::string16 GetTitle() const override { return title_; }
  void SetTitle(const base::string16& title) override;
  GURL GetURL() const override;
  void SetURL(const GURL&) override {}
  std::string GetThumbnailPath() const override { return thumbnail_path_; }
  void SetThumbnailPath(const std::string& path) override;

  bool AcceptsDrops() const override { return true; }
  int GetChildCount() const override { return static_cast<int>(children_.size()); }
  int GetTotalCount() const override;
  int GetFolderCount() const override;
  const std::vector<int64_t>& GetChildIds() const override { return children_; }
  Favorite* GetChild(int index) const override;
  void AppendChild(Favorite* item) override { InsertChild(GetChildCount(), item); }
  void InsertChild(int index, Favorite* item) override;
  void TakeAllChildren(Folder* other) override;
  void MoveChild(int from, int to) override;
  void RemoveChild(Favorite* item) override;
  int IndexOf(const Favorite* item) const override;
  int IndexOfId(int64_t id) const override;
  int IndexOfGuid(const std::string& guid) const override;
  int GetFolderPushId() const override { return 0; }
  void SetFolderPushId(int) override {}
  void DissolveIfTrivial() override;
  FavoriteFolder* GetCollectionFolder() const override { return nullptr; }
  void BeginUpdate() override { ++update_depth_; }
  void EndUpdate() override;

  int update_depth() const { return update_depth_; }

 protected:
  FavoritesImpl* owner() const { return owner_; }
  void set_title(const base::string16& title) { title_ = title; }

 private:
  FavoritesImpl* const owner_;
  base::string16 title_;
  const std::string guid_;
  std::string thumbnail_path_;
  std::vector<int64_t> children_;
  int update_depth_ = 0;
};

class RootFolder : public FolderImpl {
 public:
  static const char kTitle[];  // "[root]"
  static const char kGuid[];   // "fake:root"

  // The root is its own parent.
  RootFolder(FavoritesImpl* owner, int64_t id);

  bool IsUserItem() const override { return false; }
  void Remove() override {}
  void SetTitle(const base::string16&) override {}
  void DissolveIfTrivial() override {}
};

class CollectionFolder : public FolderImpl {
 public:
  CollectionFolder(FavoritesImpl* owner, int64_t parent_id, int64_t id, FavoriteFolder* entry);

  bool IsPushed() const override { return GetFolderPushId() != 0; }
  void Remove() override;
  base::string16 GetTitle() const override;
  void SetTitle(const base::string16& title) override;
  int GetFolderPushId() const override;
  void SetFolderPushId(int folder_push_id) override;
  FavoriteFolder* GetCollectionFolder() const override { return entry_; }

 private:
  FavoriteFolder* const entry_;  // not owned
};

// Stands for the whole bookmark collection; it never dissolves and accepts no drops.
class BookmarksFolder : public CollectionFolder {
 public:
  using CollectionFolder::CollectionFolder;
  // Lets the favorites object make the folder again later.
  ~BookmarksFolder() override;

  bool IsUserItem() const override { return false; }
  bool IsFavoriteContent() const override { return false; }
  bool AcceptsDrops() const override { return false; }
  // Removes every bookmark, top-level items first with their subtrees, then the folder.
  void Remove() override;
  // Removes only the pseudo-folder from the favorites collection; the bookmarks stay.
  void Hide();
  void DissolveIfTrivial() override {}
};

// The folder of saved pages: it goes only once it is empty. Its order is kept in
// "savedpages.db", written again (debounced) after every insertion, move and removal;
// while the list reader fills it, changes only mark a write as pending, so that reading
// never shortens the list.
class SavedPagesFolder : public CollectionFolder {
 public:
  // `list_writer` may be null (no thumbnail folder to keep the list in).
  SavedPagesFolder(FavoritesImpl* owner, int64_t parent_id, int64_t id, FavoriteFolder* entry,
                   std::unique_ptr<SavedPagesListWriter> list_writer);
  // Writes a pending change at once.
  ~SavedPagesFolder() override;

  bool IsUserItem() const override { return false; }
  bool IsFavoriteContent() const override { return false; }
  bool AcceptsDrops() const override { return false; }
  // Removes every saved page (each deletes its file), then the folder.
  void Remove() override;
  void DissolveIfTrivial() override;
  void InsertChild(int index, Favorite* item) override;
  void MoveChild(int from, int to) override;
  void RemoveChild(Favorite* item) override;

  // The reader's insertion at the end, which schedules no write.
  void AppendLoadedPage(Favorite* page) { FolderImpl::InsertChild(GetChildCount(), page); }
  bool loading() const { return loading_; }
  void set_loading(bool loading) { loading_ = loading; }
  bool write_pending() const { return write_pending_; }
  void set_write_pending(bool pending) { write_pending_ = pending; }
  // Has the list written once the commit interval has passed.
  void ScheduleListWrite();
  SavedPagesListWriter* list_writer() const { return list_writer_.get(); }
  // Writes a waiting change now and keeps the list no longer; the child items must all
  // still exist.
  void CloseList();
  // Writes a change waiting for its interval now (on the file thread); one noted while
  // loading waits for the load.
  void WriteListNow() {
    if (list_writer_ && !loading_) list_writer_->WritePendingNow();
  }

 private:
  // After a change: a write, or only a note of one while loading.
  void ListChanged();
  std::vector<base::FilePath> PagePaths() const;

  std::unique_ptr<SavedPagesListWriter> list_writer_;
  bool loading_ = false;
  bool write_pending_ = false;
  base::WeakPtrFactory<SavedPagesFolder> weak_factory_{this};
};

class SavedPageImpl : public WithoutPushValues<SavedPage> {
 public:
  static const char kGuidPrefix[];  // "savedpage:"

  // `name` is the file's base name without its extension.
  SavedPageImpl(FavoritesImpl* owner, int64_t parent_id, int64_t id, const base::string16& title, const GURL& url,
                const std::string& name, const std::string& file_path);

  int GetType() const override { return 0; }
  bool IsSavedPage() const override { return true; }
  bool IsPushed() const override { return false; }
  bool IsUserItem() const override { return true; }
  bool IsTopLevelSite() const override { return false; }
  bool IsFavoriteContent() const override { return false; }
  Folder* GetParent() const override;
  // Leaves its folder and the tree, deletes its file and itself.
  void Remove() override;
  std::string GetGuid() const override { return guid_; }
  base::string16 GetTitle() const override { return title_; }
  void SetTitle(const base::string16& title) override;
  GURL GetURL() const override { return url_; }
  void SetURL(const GURL& url) override;
  std::string GetThumbnailPath() const override { return thumbnail_path_; }
  void SetThumbnailPath(const std::string& path) override;
  std::string GetFilePath() const override { return file_path_; }
  void SetFilePath(const std::string& path) override { file_path_ = path; }

 private:
  FavoritesImpl* const owner_;
  base::string16 title_;
  GURL url_;
  std::string thumbnail_path_;
  const std::string guid_;
  std::string file_path_;
};

}  // namespace mobile
