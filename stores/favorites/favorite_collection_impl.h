// FavoriteCollectionImpl: the one implementation of zarvo::FavoriteCollection
// (favorite_collection.h), over a FavoriteStorage that it owns.
#pragma once

#include <memory>
#include <string>

#include "sdk/base/observer_list.h"
#include "sdk/base/task_runner.h"
#include "stores/favorites/favorite_collection.h"
#include "stores/favorites/favorite_index.h"
#include "stores/favorites/favorite_storage.h"
#include "stores/store_util/debounced_save.h"
#include "stores/store_util/store_url_map.h"

class FavoriteCollectionImpl : public zarvo::FavoriteCollection, private zarvo::DebouncedSave::Client {
 public:
  // Starts loading at once. The delegate may be null.
  FavoriteCollectionImpl(const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner,
                         std::unique_ptr<FavoriteStorage> storage,
                         std::unique_ptr<FavoriteCollectionDelegate> delegate);

  void AddObserver(zarvo::FavoriteCollectionObserver* observer) override;
  void RemoveObserver(zarvo::FavoriteCollectionObserver* observer) override;
  bool IsLoaded() const override { return root_ != nullptr; }
  FavoriteSite* AddSite(const GURL& url, const base::string16& title, FavoriteFolder* parent, int index,
                        const std::string& guid, int source) override;
  FavoriteReference* AddReference(const std::string& guid, const std::string& reference, int state,
                                  FavoriteFolder* parent, int index, int source) override;
  FavoriteSite* AddKeywordSite(const GURL& url, const base::string16& title, FavoriteFolder* parent,
                               const std::string& guid, const std::string& aux_text, bool aux_flag,
                               const std::vector<base::string16>& keywords, int index, int source) override;
  FavoriteSite* AddPushedSite(const GURL& url, const base::string16& title, FavoriteFolder* parent,
                              const std::string& guid, int activation_count, int push_channel, int push_id,
                              int push_checksum, int index, int source) override;
  FavoriteFolder* AddFolder(const base::string16& title, int index, const std::string& guid, int source) override;
  FavoriteFolder* AddPushedFolder(const base::string16& title, int folder_push_id, int index,
                                  const std::string& guid, int source) override;
  FavoriteFolder* AddSystemFolder(const base::string16& title, int index, const std::string& guid,
                                  int source) override;
  void Remove(FavoriteItem* item, int source) override;
  bool Move(FavoriteItem* item, FavoriteFolder* new_parent, int index, int source) override;
  bool MoveBeside(FavoriteItem* item, FavoriteFolder* container, const std::string& anchor_guid,
                  int source) override;
  void Change(FavoriteItem* item, const FavoriteItemData& data, int source) override;
  void FindByURL(const GURL& url, std::vector<FavoriteItem*>* out) override;
  void FindBySpec(const std::string& spec, std::vector<FavoriteItem*>* out) override;
  int ChildCount() const override;
  FavoriteItem* Child(int index) const override;
  int IndexOf(const FavoriteItem* item) const override;
  FavoriteItem* FindByGUID(const std::string& guid) const override;
  void Match(const base::string16& query, int max_count, std::vector<FavoriteTitleMatch>* out) const override;
  void RemoveAllExcept(const std::unordered_set<std::string>& keep) override;
  FavoriteFolder* Root() const override { return root_.get(); }
  void SaveNow() override;

  // The common tail of every add: index, URL map, observers, delegate, save.
  virtual void NotifyAdded(FavoriteItem* item, int index, int source);

 protected:
  // Writes, as the last save, changes that may not be in the file yet.
  ~FavoriteCollectionImpl() override;

 private:
  void OnLoaded(std::unique_ptr<FavoriteFolder> root);
  // The debounced save request made after every change.
  void UpdatePersistentStorage();

  // The folder an argument names: the root for null.
  FavoriteFolder* ContainerOf(FavoriteFolder* parent) const { return parent ? parent : root_.get(); }
  // Whether an add may go ahead (steps common to every add).
  bool CanAdd(FavoriteFolder* container, int index, const std::string* guid) const;
  // Links a new item into the container and tells everyone; `tell_delegate` for sites and
  // references, which the delegate hears of before they are placed.
  template <class T>
  T* Place(T* item, FavoriteFolder* parent, int index, int source, bool tell_delegate);
  void LinkInto(FavoriteItem* item, FavoriteFolder* container, int index);
  void AddToUrlMap(FavoriteItem* item);
  void RemoveFromUrlMap(FavoriteItem* item);

  // zarvo::DebouncedSave::Client
  bool CanScheduleSave() override;
  void WriteSnapshot(bool on_exit, const base::Callback<void(bool)>& reply) override;

  // Members are destroyed from the last up: the save cycle first, the tree last.
  std::unique_ptr<FavoriteFolder> root_;
  base::ObserverList<zarvo::FavoriteCollectionObserver> observers_;
  std::unique_ptr<FavoriteCollectionDelegate> delegate_;
  FavoriteIndex index_;
  std::unique_ptr<FavoriteStorage> storage_;
  zarvo::StoreUrlMap<FavoriteItem> url_map_;  // sites with a URL, keyed by their spec
  zarvo::DebouncedSave saver_;
};
