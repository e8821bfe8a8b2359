/*
 * Directs the shared URL cache's calls to one of two ZarvoCache objects, chosen afresh on each
 * call by the incognito_ flag, so a switch takes effect from the next call on. The function
 * instantiate, under a mutex, fills a process-wide slot through create, which also installs the
 * cache as the shared one and subscribes it to the browsing modes. Their posts set the flag
 * together with the credentials' mode, or empty the private cache or both caches directly,
 * whatever the flag says.
 */
#include "net/cache/zarvo_url_cache.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "net/loading/url_request_zarvo.h"
#include "sdk/foundation/url_protocol.h"

namespace zarvo {

namespace {

// The superclass's own storage is never used; it is made small.
constexpr uint64_t kLegacyCapacity = 1024;

// Limits the value instead of cutting off its high bits: 5368709120 becomes 4294967295, where a
// bare cast would give 1073741824.
uint32_t toCapacity(uint64_t capacity) {
  return static_cast<uint32_t>(std::min<uint64_t>(capacity, std::numeric_limits<uint32_t>::max()));
}

std::mutex instanceMutex;
std::shared_ptr<ZarvoURLCache>& instanceSlot() {
  // The pointer is allocated and never freed, so no destructor of the slot runs at program exit
  // while another thread may still use it. Callers hold instanceMutex while they use the
  // reference.
  static auto* slot = new std::shared_ptr<ZarvoURLCache>();
  return *slot;
}

}  // namespace

std::shared_ptr<ZarvoURLCache> ZarvoURLCache::instantiate(uint32_t memoryCapacity, uint32_t diskCapacity,
                                                          const std::string& diskPath, uint32_t privMemoryCapacity,
                                                          uint32_t privDiskCapacity,
                                                          const std::optional<std::string>& privDiskPath,
                                                          const std::shared_ptr<BrowsingModes>& modes) {
  std::lock_guard<std::mutex> lock(instanceMutex);
  std::shared_ptr<ZarvoURLCache>& slot = instanceSlot();
  if (!slot)
    slot = create(memoryCapacity, diskCapacity, diskPath, privMemoryCapacity, privDiskCapacity, privDiskPath, modes);
  return slot;
}

std::shared_ptr<ZarvoURLCache> ZarvoURLCache::cache() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  return instanceSlot();
}

void ZarvoURLCache::resetInstanceForTesting() {
  // Declared outside the locked block, so the reference is let go after the mutex is released and
  // a destructor it sets off runs without the lock.
  std::shared_ptr<ZarvoURLCache> gone;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    gone.swap(instanceSlot());
  }
}

std::shared_ptr<ZarvoURLCache> ZarvoURLCache::create(uint32_t memoryCapacity, uint32_t diskCapacity,
                                                     const std::string& diskPath, uint32_t privMemoryCapacity,
                                                     uint32_t privDiskCapacity,
                                                     const std::optional<std::string>& privDiskPath,
                                                     const std::shared_ptr<BrowsingModes>& modes) {
  // Observing needs a shared_ptr to the finished object, which the constructor cannot hand out;
  // that is why these steps follow here.
  auto cache = std::make_shared<ZarvoURLCache>(memoryCapacity, diskCapacity, diskPath, privMemoryCapacity,
                                               privDiskCapacity, privDiskPath);
  sdk::URLCache::setSharedURLCache(cache);
  if (modes) {
    modes->addObserver(cache);
    cache->modes_ = modes;
  }
  return cache;
}

ZarvoURLCache::ZarvoURLCache(uint32_t memoryCapacity, uint32_t diskCapacity, const std::string& diskPath,
                             uint32_t privMemoryCapacity, uint32_t privDiskCapacity,
                             const std::optional<std::string>& privDiskPath)
    : URLCache(kLegacyCapacity, kLegacyCapacity, diskPath + "-legacy"),
      cache_(std::make_shared<ZarvoCache>(memoryCapacity, diskCapacity, diskPath)),
      incognitoCache_(std::make_shared<ZarvoCache>(privMemoryCapacity, privDiskCapacity, privDiskPath)) {}

ZarvoURLCache::~ZarvoURLCache() {
  // The lock gives null when the modes went first or none were given; then there is nothing to
  // leave.
  if (std::shared_ptr<BrowsingModes> modes = modes_.lock()) modes->removeObserver(this);
}

std::shared_ptr<const sdk::CachedURLResponse> ZarvoURLCache::cachedResponseForRequest(const sdk::URLRequest& request) {
  return current().cachedResponseForRequest(request);
}

void ZarvoURLCache::storeCachedResponse(const std::shared_ptr<const sdk::CachedURLResponse>& cachedResponse,
                                        const sdk::URLRequest& request) {
  // Tested before a cache is chosen, so the mark keeps a response out of the normal and the
  // private cache alike.
  if (!sdk::URLProtocol::propertyForKey(kZarvoRecursiveRequestKey, request).isNull()) return;
  current().storeCachedResponse(cachedResponse, request);
}

void ZarvoURLCache::removeCachedResponseForRequest(const sdk::URLRequest& request) {
  current().removeCachedResponseForRequest(request);
}

void ZarvoURLCache::removeAllCachedResponses() { current().removeAllCachedResponses(); }

uint64_t ZarvoURLCache::memoryCapacity() const { return current().memoryCapacity(); }
uint64_t ZarvoURLCache::diskCapacity() const { return current().diskCapacity(); }
void ZarvoURLCache::setMemoryCapacity(uint64_t capacity) { current().setMemoryCapacity(toCapacity(capacity)); }
void ZarvoURLCache::setDiskCapacity(uint64_t capacity) { current().setDiskCapacity(toCapacity(capacity)); }
uint64_t ZarvoURLCache::currentMemoryUsage() const { return current().currentMemoryUsage(); }
uint64_t ZarvoURLCache::currentDiskUsage() const { return current().currentDiskUsage(); }

CacheSyncState ZarvoURLCache::syncCache() { return cache_->syncCache(); }

void ZarvoURLCache::browserManagerWillSwitchIncognito(BrowsingModes&, bool incognito) {
  incognito_.store(incognito);
  credentials_.setIncognito(incognito);
}

void ZarvoURLCache::browserManagerWillDeleteIncognitoData(BrowsingModes&) {
  // Named directly and not through current(), because the post may come after the switch back to
  // normal browsing, when current() is the normal cache.
  incognitoCache_->removeAllCachedResponses();
  credentials_.clearIncognito();
}

void ZarvoURLCache::browserManagerRequestsToClearAllData(BrowsingModes&) { clear(); }

void ZarvoURLCache::clear() {
  cache_->removeAllCachedResponses();
  incognitoCache_->removeAllCachedResponses();
  credentials_.clear(true);
}

}  // namespace zarvo
