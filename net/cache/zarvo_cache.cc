/*
 * Splits HTTP cache calls between a memory storage and an optional disk storage. Storing, looking
 * up and removing one response all reduce the request to a key with canonicalURL first, so they
 * agree on the entry, and do nothing for a null key. Once the disk storage has taken a change,
 * storeDiskCacheUsage queues the usage report on the main queue.
 */
#include "net/cache/zarvo_cache.h"

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/user_defaults.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

ZarvoCache::ZarvoCache(uint32_t memoryCapacity, uint32_t diskCapacity, const std::optional<std::string>& diskPath)
    : memory_(MemoryStorage::create(memoryCapacity)),
      disk_(diskPath ? DiskStorage::create(diskCapacity, *diskPath) : nullptr) {}

sdk::URL ZarvoCache::canonicalURL(const sdk::URLRequest& request) {
  const sdk::URL& url = request.url();
  if (!isHypertext(url)) return url;
  std::string text = url.absoluteString();
  size_t hash = text.rfind('#');
  if (hash == std::string::npos) return url;
  return sdk::URL::URLWithString(std::string_view(text).substr(0, hash));
}

void ZarvoCache::storeCachedResponse(const std::shared_ptr<const sdk::CachedURLResponse>& response,
                                     const sdk::URLRequest& request) {
  if (!response) return;
  sdk::URL key = canonicalURL(request);
  if (key.isNull()) return;
  switch (response->storagePolicy()) {
    case sdk::kURLCacheStorageAllowed:
      // The disk's answer comes at once, so a refusal can still fall through to memory; a cache
      // without a disk storage goes the same way.
      if (disk_ && disk_->storeCachedResponse(response, key)) {
        storeDiskCacheUsage();
        return;
      }
      memory_->storeCachedResponse(response, key);
      return;
    case sdk::kURLCacheStorageAllowedInMemoryOnly: memory_->storeCachedResponse(response, key); return;
    default: return;
  }
}

std::shared_ptr<const sdk::CachedURLResponse> ZarvoCache::cachedResponseForRequest(const sdk::URLRequest& request) {
  sdk::URL key = canonicalURL(request);
  if (key.isNull()) return nullptr;
  if (std::shared_ptr<const sdk::CachedURLResponse> found = memory_->cachedResponseForURL(key)) return found;
  return disk_ ? disk_->cachedResponseForURL(key) : nullptr;
}

void ZarvoCache::removeCachedResponseForRequest(const sdk::URLRequest& request) {
  sdk::URL key = canonicalURL(request);
  if (key.isNull()) return;
  memory_->removeCachedResponseForURL(key);
  if (disk_) disk_->removeCachedResponseForURL(key);
  storeDiskCacheUsage();
}

void ZarvoCache::removeAllCachedResponses() {
  memory_->removeAllCachedResponses();
  if (disk_) disk_->removeAllCachedResponses();
  storeDiskCacheUsage();
}

CacheSyncState ZarvoCache::syncCache() { return disk_ ? disk_->syncCache() : CacheSyncState(); }

void ZarvoCache::storeDiskCacheUsage() {
  // A cache without a disk storage has no usage to tell.
  if (!disk_) return;
  // The write itself may still be queued: the value can lag behind.
  sdk::DispatchQueue::main()->async([disk = std::weak_ptr<DiskStorage>(disk_)] {
    // The usage is read when this task runs, not when it was queued, so a later task writes a
    // newer value. A storage destroyed in the meantime is skipped, since the task holds it only
    // weakly.
    if (std::shared_ptr<DiskStorage> storage = disk.lock())
      sdk::UserDefaults::standard()->setInteger(storage->currentUsage(), storage->usageKey());
  });
}

void ZarvoCache::waitUntilWritten() {
  memory_->waitUntilWritten();
  if (disk_) disk_->waitUntilWritten();
}

}  // namespace zarvo
