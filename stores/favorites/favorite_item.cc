/*
 * Keeps the ownership and parent links of the favorites tree: inserting an item hands it to the
 * folder, unlinking hands it back with its old parent link still set, and a dying folder deletes
 * what it still holds.
 */
#include "stores/favorites/favorite_item.h"

#include <algorithm>

#include "sdk/base/guid.h"

FavoriteItem::FavoriteItem(const std::string& guid, const FavoriteItemData& data)
    : data_(data), guid_(guid.empty() ? base::GenerateGUID() : guid) {}

FavoriteItem::~FavoriteItem() = default;

FavoriteFolder::~FavoriteFolder() {
  for (FavoriteItem* child : children_) delete child;
}

FavoriteItem* FavoriteFolder::GetChild(int index) const {
  return index >= 0 && index < child_count() ? children_[index] : nullptr;
}

FavoriteItem* FavoriteFolder::FindChild(const std::string& guid) const {
  for (FavoriteItem* child : children_) {
    if (child->guid() == guid) return child;
  }
  return nullptr;
}

int FavoriteFolder::IndexOf(const FavoriteItem* item) const {
  auto it = std::find(children_.begin(), children_.end(), item);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

void FavoriteFolder::InsertChild(FavoriteItem* item, int index) {
  if (index < 0 || index > child_count()) index = child_count();
  children_.insert(children_.begin() + index, item);
  item->set_parent(this);
}

bool FavoriteFolder::Unlink(FavoriteItem* item) {
  auto it = std::find(children_.begin(), children_.end(), item);
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

// The index applies to the list without the item: moving a to 2 in [a, b, c] first leaves [b, c],
// then gives [b, c, a]. Nothing happens when the item is not a direct child.
void FavoriteFolder::MoveChild(FavoriteItem* item, FavoriteFolder* target, int index) {
  if (!Unlink(item)) return;
  target->InsertChild(item, index);
}

bool FavoriteReference::IsTransient() const {
  return transient_ || data().state == 1 || data().state == 2;
}
