// ZarvoCache: one HTTP cache made of a memory storage and, when it has a disk path, a disk
// storage. The shared URL cache keeps two of them (normal and private browsing); the
// program's raw requests keep one of their own.
//
// Responses allowed on disk go to the disk storage, and to memory when the disk refuses
// them; responses allowed in memory only go to memory. Lookups ask memory, then disk (a
// response found on disk is not copied into memory). After every change that reaches the
// disk storage, its usage is written under the storage's own user-defaults key from the
// main queue ("cache-usage" for the shared URL cache, DiskStorage::usageKey).
//
// Thread rules: any thread; each storage orders its own work.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/cache/cache_sync_state.h"
#include "net/cache/disk_storage.h"
#include "net/cache/memory_storage.h"
#include "sdk/foundation/url_request.h"
#include "sdk/foundation/url_response.h"

namespace zarvo {

class ZarvoCache {
 public:
  // initWithMemoryCapacity:diskCapacity:diskPath: a disk storage is made only for a path,
  // and the cache keeps to memory when it cannot be made.
  ZarvoCache(uint32_t memoryCapacity, uint32_t diskCapacity, const std::optional<std::string>& diskPath);
  ZarvoCache(const ZarvoCache&) = delete;
  ZarvoCache& operator=(const ZarvoCache&) = delete;

  // The cache key of a request: its URL, without the fragment for http and https URLs.
  static sdk::URL canonicalURL(const sdk::URLRequest& request);

  void storeCachedResponse(const std::shared_ptr<const sdk::CachedURLResponse>& response,
                           const sdk::URLRequest& request);
  std::shared_ptr<const sdk::CachedURLResponse> cachedResponseForRequest(const sdk::URLRequest& request);
  void removeCachedResponseForRequest(const sdk::URLRequest& request);
  void removeAllCachedResponses();

  uint32_t currentMemoryUsage() const { return memory_->currentUsage(); }
  uint32_t currentDiskUsage() const { return disk_ ? disk_->currentUsage() : 0; }
  uint32_t memoryCapacity() const { return memory_->capacity(); }
  uint32_t diskCapacity() const { return disk_ ? disk_->capacity() : 0; }
  void setMemoryCapacity(uint32_t capacity) { memory_->setCapacity(capacity); }
  void setDiskCapacity(uint32_t capacity) {
    if (disk_) disk_->setCapacity(capacity);
  }

  // The disk storage's delta for the proxy; empty without a disk storage.
  CacheSyncState syncCache();
  // Queues on the main queue the writing of the disk usage under its storage's key.
  void storeDiskCacheUsage();

  const std::shared_ptr<MemoryStorage>& memory() const { return memory_; }
  // Null when the cache keeps to memory.
  const std::shared_ptr<DiskStorage>& disk() const { return disk_; }
  // Returns once both storages have done the writes queued so far.
  void waitUntilWritten();

 private:
  const std::shared_ptr<MemoryStorage> memory_;
  const std::shared_ptr<DiskStorage> disk_;
};

}  // namespace zarvo
