/*
 * Keeps the per-key listener tables and the owner's strong references under one lock. addEntry and
 * removeEntry change them for the header's templates, and liveDelegates takes the snapshot that a
 * walk then goes through unlocked. Delegates are compared by the address of their whole object, so
 * one reached through different base classes counts as the same.
 */
#include "toolkit/categories/multiple_delegates.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zarvo {

MultipleDelegates::~MultipleDelegates() = default;

void MultipleDelegates::addEntry(const std::string& key, const void* identity, std::shared_ptr<void> delegate,
                                 std::type_index protocol, bool strong) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<Entry>& table = tables_[key];
  // An expired entry never matches, so a new object at a freed address is still added.
  for (const Entry& entry : table)
    if (entry.is(identity)) return;
  table.insert(table.begin(), Entry{identity, delegate, protocol});
  // The cast gives the address of the whole owner, the same form as identity; a plain this could
  // differ under multiple inheritance.
  if (strong && identity != dynamic_cast<const void*>(this))
    strongDelegates_.push_back({identity, std::move(delegate)});
}

void MultipleDelegates::removeEntry(const std::string& key, const void* identity) {
  // The references are dropped after the lock is given back: the last one may take a
  // delegate whose destructor calls back into this object.
  std::vector<StrongReference> dropped;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<Entry>& table = tables_[key];
    auto found = std::find_if(table.begin(), table.end(), [identity](const Entry& e) { return e.is(identity); });
    if (found != table.end()) table.erase(found);
    auto kept = std::stable_partition(strongDelegates_.begin(), strongDelegates_.end(),
                                      [identity](const StrongReference& s) { return s.identity != identity; });
    std::move(kept, strongDelegates_.end(), std::back_inserter(dropped));
    strongDelegates_.erase(kept, strongDelegates_.end());
  }
}

std::vector<std::shared_ptr<void>> MultipleDelegates::liveDelegates(const std::string& key, std::type_index protocol) {
  std::vector<std::shared_ptr<void>> live;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<Entry>& table = tables_[key];
  std::erase_if(table, [](const Entry& e) { return e.delegate.expired(); });
  live.reserve(table.size());
  for (const Entry& entry : table) {
    // The stored pointer is to the Protocol part, so casting it back to another type would be
    // invalid.
    if (entry.protocol != protocol) continue;
    // Another thread may release the last reference after the purge above, so lock can still
    // return null.
    if (std::shared_ptr<void> delegate = entry.delegate.lock()) live.push_back(std::move(delegate));
  }
  return live;
}

}  // namespace zarvo
