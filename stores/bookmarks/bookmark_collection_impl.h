// BookmarkCollectionImpl: the one implementation of zarvo::BookmarkCollection
// (bookmark_collection.h), over a BookmarkStorage that it owns.
#pragma once

#include <memory>
#include <string>

#include "sdk/base/observer_list.h"
#include "sdk/base/task_runner.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/bookmarks/bookmark_index.h"
#include "stores/bookmarks/bookmark_storage.h"
#include "stores/store_util/debounced_save.h"
#include "stores/store_util/store_url_map.h"

class BookmarkCollectionImpl : public zarvo::BookmarkCollection, private zarvo::DebouncedSave::Client {
 public:
  // Starts loading at once.
  BookmarkCollectionImpl(std::unique_ptr<BookmarkStorage> storage,
                         const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner);

  void AddObserver(zarvo::BookmarkCollectionObserver* observer) override;
  void RemoveObserver(zarvo::BookmarkCollectionObserver* observer) override;
  bool IsLoaded() const override { return root_ != nullptr; }
  zarvo::RootBookmarkFolder* Root() const override { return root_.get(); }
  zarvo::UrlBookmark* AddBookmark(const std::string& url, const base::string16& title, zarvo::BookmarkFolder* parent,
                                  int index, const std::string& guid, int source) override;
  zarvo::BookmarkFolder* AddFolder(const base::string16& title, zarvo::BookmarkFolder* parent, int index,
                                   const std::string& guid, int source) override;
  void Remove(zarvo::Bookmark* item, int source) override;
  bool Move(zarvo::Bookmark* item, zarvo::BookmarkFolder* new_parent, int index, int source) override;
  void SetTitle(zarvo::Bookmark* item, const base::string16& title, int source) override;
  void SetURL(zarvo::Bookmark* item, const std::string& url, int source) override;
  void Changed(zarvo::Bookmark* item, int source) override;
  void FindByURL(const std::string& url, std::vector<zarvo::Bookmark*>* out) override;
  int ChildCount() const override;
  zarvo::Bookmark* Child(int index) const override;
  int IndexOf(const zarvo::Bookmark* item) const override;
  zarvo::Bookmark* FindByGUID(const std::string& guid) const override;
  void Match(const base::string16& query, int max_count, std::vector<BookmarkTitleMatch>* out) const override;
  void SaveNow() override;

  // Marks unsaved changes for the exit save, drops the scheduled save and the reply of the
  // one in flight, cancels the storage and tells the observers.
  virtual void Shutdown();
  // The common tail of both adds: index, URL map, observers, save.
  virtual void NotifyAdded(zarvo::Bookmark* item, int index, int source);
  // The common tail of SetTitle, SetURL and Changed: re-index, observers, save.
  virtual void NotifyChanged(zarvo::Bookmark* item, int source);

 protected:
  // Writes, as the last save, changes that may not be in the file yet.
  ~BookmarkCollectionImpl() override;

 private:
  void OnLoaded(std::unique_ptr<zarvo::RootBookmarkFolder> root);
  // The debounced save request made after every change.
  void UpdatePersistentStorage();

  // The folder an argument names: the root for null.
  zarvo::BookmarkFolder* FolderOf(zarvo::BookmarkFolder* parent) const { return parent ? parent : root_.get(); }
  bool CanAdd(const std::string& guid) const;
  template <class T>
  T* Place(T* item, zarvo::BookmarkFolder* parent, int index, int source);
  void AddToUrlMap(zarvo::Bookmark* item);
  void RemoveFromUrlMap(zarvo::Bookmark* item);

  // zarvo::DebouncedSave::Client
  bool CanScheduleSave() override;
  void WriteSnapshot(bool on_exit, const base::Callback<void(bool)>& reply) override;

  // Members are destroyed from the last up: the save cycle first, the tree last.
  std::unique_ptr<zarvo::RootBookmarkFolder> root_;
  base::ObserverList<zarvo::BookmarkCollectionObserver> observers_;
  BookmarkIndex index_;
  std::unique_ptr<BookmarkStorage> storage_;
  zarvo::StoreUrlMap<zarvo::Bookmark> url_map_;  // bookmarks with a URL
  zarvo::DebouncedSave saver_;
};
