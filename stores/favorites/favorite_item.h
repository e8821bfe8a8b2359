// The items of the Speed Dial favorites tree: sites, folders and references, each with a
// GUID, a link to the folder that holds it and a value record, FavoriteItemData.
//
// The tree is two levels deep under a root folder that the storage makes when it loads
// and that is never saved. A folder owns its children. Items live on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/base/string16.h"
#include "sdk/url/gurl.h"

// The properties of an item, copied by value.
struct FavoriteItemData {
  base::string16 title;
  GURL url;  // its spec (empty for an invalid URL) is what is stored, mapped and suggested
  // Set only by AddKeywordSite; saved and loaded, with no other use in the store.
  std::string aux_text;
  bool aux_flag = false;
  // Extra title-index words, entered as given (not lower-cased).
  std::vector<base::string16> keywords;
  // A reference's text and state; not saved. States 1 and 2 make a reference transient.
  std::string reference;
  int32_t state = 0;
  // Folders made by AddSystemFolder; sites carrying it survive RemoveAllExcept.
  bool system_flag = false;
  // Pushed (partner) content: a non-zero push_channel marks a site, a non-zero
  // folder_push_id a folder. activation_count runs from 0 to 255.
  int32_t activation_count = 0;
  int32_t push_channel = 0;
  int32_t push_id = 0;
  int32_t folder_push_id = 0;
  int32_t push_checksum = 0;
};

class FavoriteFolder;

class FavoriteItem {
 public:
  virtual ~FavoriteItem();
  FavoriteItem(const FavoriteItem&) = delete;
  FavoriteItem& operator=(const FavoriteItem&) = delete;

  // 0 site, 1 folder, 2 reference.
  virtual int GetType() const = 0;
  virtual bool IsSite() const = 0;
  // A transient item is not saved.
  virtual bool IsTransient() const { return false; }

  const FavoriteItemData& data() const { return data_; }
  void set_data(const FavoriteItemData& data) { data_ = data; }
  const base::string16& title() const { return data_.title; }
  const GURL& url() const { return data_.url; }
  const std::string& guid() const { return guid_; }
  // Null at the top level (children of the root) and for the root itself.
  FavoriteFolder* parent() const { return parent_; }
  void set_parent(FavoriteFolder* parent) { parent_ = parent; }

 protected:
  // An empty guid gets a newly generated one.
  FavoriteItem(const std::string& guid, const FavoriteItemData& data);

 private:
  FavoriteItemData data_;
  std::string guid_;
  FavoriteFolder* parent_ = nullptr;
};

class FavoriteSite : public FavoriteItem {
 public:
  FavoriteSite(const std::string& guid, const FavoriteItemData& data) : FavoriteItem(guid, data) {}
  int GetType() const override { return 0; }
  bool IsSite() const override { return true; }
};

class FavoriteFolder : public FavoriteItem {
 public:
  FavoriteFolder(const std::string& guid, const FavoriteItemData& data) : FavoriteItem(guid, data) {}
  // Destroys every child.
  ~FavoriteFolder() override;
  int GetType() const override { return 1; }
  bool IsSite() const override { return false; }

  int child_count() const { return static_cast<int>(children_.size()); }
  // Null when the index is negative or not below the count.
  FavoriteItem* GetChild(int index) const;
  // The first direct child with the GUID, or null.
  FavoriteItem* FindChild(const std::string& guid) const;
  // The position of a direct child; -1 when it is not one.
  int IndexOf(const FavoriteItem* item) const;
  // Takes ownership and links the item before the child at `index`, or at the end when
  // `index` is the count (or out of range); the item's parent becomes this folder.
  void InsertChild(FavoriteItem* item, int index);
  // Unlinks a direct child without deleting it (ownership passes to the caller); false
  // when it is not a child.
  bool Unlink(FavoriteItem* item);
  // Moves a direct child to `index` of `target` (this folder or another): within one
  // folder it ends at that index and the others keep their order.
  void MoveChild(FavoriteItem* item, FavoriteFolder* target, int index);

 private:
  std::vector<FavoriteItem*> children_;  // owned, in display order
};

class FavoriteReference : public FavoriteItem {
 public:
  FavoriteReference(const std::string& guid, const FavoriteItemData& data, bool transient)
      : FavoriteItem(guid, data), transient_(transient) {}
  int GetType() const override { return 2; }
  bool IsSite() const override { return false; }
  bool IsTransient() const override;

 private:
  const bool transient_;
};
