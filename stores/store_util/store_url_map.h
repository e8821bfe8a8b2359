// StoreUrlMap: the URL map of the favorites and bookmark collections: their items that
// have a URL, keyed by the URL text in byte order, the items of one URL in the order they
// entered. The collection changes it on the UI thread; Find may be called from any thread
// (the history suggestions ask the favorites). Every call takes the map's own lock, and no
// other lock is taken while it is held. The items are the collection's; the map only
// points at them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sdk/base/lock.h"

namespace zarvo {

template <class Item>
class StoreUrlMap {
 public:
  StoreUrlMap() = default;
  StoreUrlMap(const StoreUrlMap&) = delete;
  StoreUrlMap& operator=(const StoreUrlMap&) = delete;

  // Runs fill(insert) under one taking of the lock, so that no Find sees the map half
  // built; fill calls insert(url, item) for each item, in order.
  template <class Fill>
  void InsertAll(Fill fill) {
    base::AutoLock lock(lock_);
    fill([this](const std::string& url, Item* item) { map_.emplace(url, item); });
  }
  void Insert(const std::string& url, Item* item) {
    base::AutoLock lock(lock_);
    map_.emplace(url, item);
  }
  // Erases the item's own entry under `url`; other items with that URL stay.
  void Erase(const std::string& url, const Item* item) {
    base::AutoLock lock(lock_);
    auto range = map_.equal_range(url);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == item) {
        map_.erase(it);
        return;
      }
    }
  }
  // Appends the items whose URL equals `url` byte for byte, in the order they entered.
  void Find(const std::string& url, std::vector<Item*>* out) const {
    base::AutoLock lock(lock_);
    auto range = map_.equal_range(url);
    for (auto it = range.first; it != range.second; ++it) out->push_back(it->second);
  }

 private:
  mutable base::Lock lock_;
  std::multimap<std::string, Item*> map_;
};

}  // namespace zarvo
