/*
 * Keeps response bodies within a byte budget: a store or removal is handed to the queue as a task,
 * and the task changes the map and the byte count together under the exclusive lock. Lookups skip
 * the queue and read the map directly, so a store that was just accepted may not be found yet. The
 * running count should equal the summed body lengths of the entries, which lets the eviction
 * arithmetic avoid re-adding them.
 */
#include "net/cache/memory_storage.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sdk/foundation/clock.h"

namespace zarvo {

namespace {

uint32_t bodyLength(const sdk::CachedURLResponse& response) { return static_cast<uint32_t>(response.data().size()); }

}  // namespace

std::shared_ptr<MemoryStorage> MemoryStorage::create(uint32_t capacity) {
  return std::make_shared<MemoryStorage>(capacity);
}

MemoryStorage::MemoryStorage(uint32_t capacity) : Storage(capacity, "ZarvoCache.MemoryStorage.queue") {}

bool MemoryStorage::storeCachedResponse(std::shared_ptr<const sdk::CachedURLResponse> response, const sdk::URL& url) {
  // A body exactly as long as the capacity passes. True means the write was queued, not that it
  // has been done.
  if (!response || response->data().size() > capacity()) return false;
  // The captured self keeps the storage alive until the task has run, so the object must be owned
  // by a shared_ptr, as create() arranges.
  enqueue([self = shared_from_this(), key = url.absoluteString(), response = std::move(response)]() mutable {
    self->store(key, std::move(response));
  });
  return true;
}

void MemoryStorage::store(const std::string& key, std::shared_ptr<const sdk::CachedURLResponse> response) {
  std::unique_lock<std::shared_mutex> lock(lock_);
  auto existing = storage_.find(key);
  const uint32_t newLength = bodyLength(*response);
  const uint32_t oldLength = existing == storage_.end() ? 0 : bodyLength(*existing->second.response);
  uint32_t usage = usage_.load(std::memory_order_relaxed);
  // The old body is subtracted first because usage already includes it. With capacity 100, usage
  // 70 and a 20-byte entry growing to 80, the total is 130, so others must go.
  if (usage - oldLength + newLength > capacity()) {
    // Least recently used first; the key's own entry is replaced, never evicted.
    std::vector<std::pair<double, std::string>> byAge;
    byAge.reserve(storage_.size());
    for (const auto& [entryKey, object] : storage_)
      if (entryKey != key) byAge.emplace_back(object.lastAccess, entryKey);
    // Pairs sort by time first, then by key, so entries with equal times leave in key order.
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [lastAccess, entryKey] : byAge) {
      // Tested before each eviction, so no more entries go than the new body needs.
      if (usage - oldLength + newLength <= capacity()) break;
      auto victim = storage_.find(entryKey);
      usage -= bodyLength(*victim->second.response);
      storage_.erase(victim);
    }
    existing = storage_.find(key);
  }
  double now = sdk::Clock::now();
  if (existing != storage_.end()) {
    existing->second.response = std::move(response);
    existing->second.lastAccess = now;
  } else {
    storage_.emplace(key, MemoryObject{std::move(response), now});
  }
  usage_.store(usage - oldLength + newLength, std::memory_order_relaxed);
}

std::shared_ptr<const sdk::CachedURLResponse> MemoryStorage::cachedResponseForURL(const sdk::URL& url) {
  std::unique_lock<std::shared_mutex> lock(lock_);
  auto found = storage_.find(url.absoluteString());
  if (found == storage_.end()) return nullptr;
  found->second.lastAccess = sdk::Clock::now();
  return found->second.response;
}

void MemoryStorage::removeCachedResponseForURL(const sdk::URL& url) {
  std::string key = url.absoluteString();
  {
    std::shared_lock<std::shared_mutex> lock(lock_);
    if (!storage_.count(key)) return;
  }
  enqueue([self = shared_from_this(), key = std::move(key)] {
    std::unique_lock<std::shared_mutex> lock(self->lock_);
    auto found = self->storage_.find(key);
    // Looked up again because an earlier queued task may have removed the entry since the check
    // above.
    if (found == self->storage_.end()) return;
    // The length has to be read before the erase, which invalidates the iterator.
    self->usage_.fetch_sub(bodyLength(*found->second.response), std::memory_order_relaxed);
    self->storage_.erase(found);
  });
}

void MemoryStorage::removeAllCachedResponses() {
  enqueue([self = shared_from_this()] {
    std::unique_lock<std::shared_mutex> lock(self->lock_);
    self->storage_.clear();
    self->usage_.store(0, std::memory_order_relaxed);
  });
}

void MemoryStorage::waitUntilWritten() {
  runAfterQueuedWrites([] {});
}

}  // namespace zarvo
