/*
 * Holds one process-wide cache pointer behind a mutex and gives the base cache its empty
 * behaviour. Readers get their own shared_ptr, so a replaced cache lives on until the last of them
 * lets go. Lookups here miss and usage stays zero whatever the capacities say.
 */
#include "sdk/foundation/url_cache.h"

#include <mutex>

namespace sdk {
namespace {

struct SharedSlot {
  std::mutex mutex;
  std::shared_ptr<URLCache> cache;
};

SharedSlot& Slot() {
  static SharedSlot* slot = new SharedSlot;  // never destroyed: loads may run at exit
  return *slot;
}

}  // namespace

URLCache::URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

URLCache::~URLCache() = default;

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
  SharedSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // Runs on first use and again after null was installed; creating it under the lock gives racing
  // callers the same object.
  if (!slot.cache) slot.cache = std::make_shared<URLCache>(0, 0, "");
  return slot.cache;
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
  SharedSlot& slot = Slot();
  // Declared before the lock, so it is destroyed after the mutex is released: a subclass's
  // destructor may then use the slot without deadlock.
  std::shared_ptr<URLCache> old;
  std::lock_guard<std::mutex> lock(slot.mutex);
  old = std::move(slot.cache);
  slot.cache = std::move(cache);
}

std::shared_ptr<const CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest&) { return nullptr; }
void URLCache::storeCachedResponse(const std::shared_ptr<const CachedURLResponse>&, const URLRequest&) {}
void URLCache::removeCachedResponseForRequest(const URLRequest&) {}
void URLCache::removeAllCachedResponses() {}

uint64_t URLCache::memoryCapacity() const { return memoryCapacity_; }
uint64_t URLCache::diskCapacity() const { return diskCapacity_; }
void URLCache::setMemoryCapacity(uint64_t capacity) { memoryCapacity_ = capacity; }
void URLCache::setDiskCapacity(uint64_t capacity) { diskCapacity_ = capacity; }
uint64_t URLCache::currentMemoryUsage() const { return 0; }
uint64_t URLCache::currentDiskUsage() const { return 0; }

}  // namespace sdk
