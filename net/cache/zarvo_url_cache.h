// ZarvoURLCache: the application's shared URL cache. It keeps a normal and a private
// ZarvoCache and answers every call from the private one while private browsing is on,
// keeps the HTTP credentials the user gave (Credentials), and hands the proxy client the
// normal cache's delta. It follows the private-mode switch and the data deletions of the
// browsing modes it is made with (services/shell/browsing_modes.h).
//
// Thread rules: any thread; the loading threads store and look up, the proxy's thread
// asks for the delta, the main thread gets the modes' posts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/cache/credentials.h"
#include "net/cache/zarvo_cache.h"
#include "sdk/foundation/url_cache.h"
#include "services/shell/browsing_modes.h"

namespace zarvo {

class ZarvoURLCache : public sdk::URLCache,
                      public BrowsingModesObserver,
                      public std::enable_shared_from_this<ZarvoURLCache> {
 public:
  // instantiateWithMemoryCapacity:...: makes the one instance on the first call (see
  // create); later calls return it and ignore their arguments.
  static std::shared_ptr<ZarvoURLCache> instantiate(uint32_t memoryCapacity, uint32_t diskCapacity,
                                                    const std::string& diskPath, uint32_t privMemoryCapacity,
                                                    uint32_t privDiskCapacity,
                                                    const std::optional<std::string>& privDiskPath,
                                                    const std::shared_ptr<BrowsingModes>& modes);
  // The instance; null before instantiate.
  static std::shared_ptr<ZarvoURLCache> cache();
  // Tests only: forgets the instance, so that the next instantiate makes one anew (in the
  // next test's home). The shared URL cache is left as it is.
  static void resetInstanceForTesting();

  // A new cache (the designated initializer): the normal cache of the first three values,
  // the private one of the next three; it becomes the shared URL cache and observes the
  // modes (none: it stays in the normal mode).
  static std::shared_ptr<ZarvoURLCache> create(uint32_t memoryCapacity, uint32_t diskCapacity,
                                               const std::string& diskPath, uint32_t privMemoryCapacity,
                                               uint32_t privDiskCapacity,
                                               const std::optional<std::string>& privDiskPath,
                                               const std::shared_ptr<BrowsingModes>& modes);
  ~ZarvoURLCache() override;

  // The URL cache's calls, answered by the private cache in private mode.
  std::shared_ptr<const sdk::CachedURLResponse> cachedResponseForRequest(const sdk::URLRequest& request) override;
  // Responses to the direct loader's own requests are never kept.
  void storeCachedResponse(const std::shared_ptr<const sdk::CachedURLResponse>& cachedResponse,
                           const sdk::URLRequest& request) override;
  void removeCachedResponseForRequest(const sdk::URLRequest& request) override;
  void removeAllCachedResponses() override;
  uint64_t memoryCapacity() const override;
  uint64_t diskCapacity() const override;
  void setMemoryCapacity(uint64_t capacity) override;
  void setDiskCapacity(uint64_t capacity) override;
  uint64_t currentMemoryUsage() const override;
  uint64_t currentDiskUsage() const override;

  // The normal cache's delta, whatever the mode.
  CacheSyncState syncCache();

  // The modes' posts.
  void browserManagerWillSwitchIncognito(BrowsingModes& modes, bool incognito) override;
  void browserManagerWillDeleteIncognitoData(BrowsingModes& modes) override;
  void browserManagerRequestsToClearAllData(BrowsingModes& modes) override;
  // Empties both caches and every credential.
  void clear();

  void applyCredential(StoredCredential credential, const sdk::URLProtectionSpace& space) {
    credentials_.applyCredential(std::move(credential), space);
  }
  void dropCredentialForProtectionSpace(const sdk::URLProtectionSpace& space) {
    credentials_.dropCredentialForProtectionSpace(space);
  }
  std::optional<StoredCredential> findCredentialsForProtectionSpace(const sdk::URLProtectionSpace& space) const {
    return credentials_.findCredentialsForProtectionSpace(space);
  }

  bool incognito() const { return incognito_.load(); }
  const std::shared_ptr<ZarvoCache>& normalCache() const { return cache_; }
  const std::shared_ptr<ZarvoCache>& incognitoCache() const { return incognitoCache_; }

  // For make_shared; use create().
  ZarvoURLCache(uint32_t memoryCapacity, uint32_t diskCapacity, const std::string& diskPath,
                uint32_t privMemoryCapacity, uint32_t privDiskCapacity, const std::optional<std::string>& privDiskPath);

 private:
  ZarvoCache& current() const { return incognito_.load() ? *incognitoCache_ : *cache_; }

  std::atomic<bool> incognito_{false};
  const std::shared_ptr<ZarvoCache> cache_;
  const std::shared_ptr<ZarvoCache> incognitoCache_;
  Credentials credentials_;
  std::weak_ptr<BrowsingModes> modes_;  // the ones observed
};

}  // namespace zarvo
