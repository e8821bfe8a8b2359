// URLCache: the shared slot for the URL cache of the loading system. The loading system
// asks the shared cache for the copy it offers a protocol, and gives it the responses the
// protocols allow to be kept (sdk/foundation/url_loader.h). This base class keeps nothing;
// an application installs a subclass of its own with setSharedURLCache.
//
// Thread rules: the slot may be read and replaced from any thread; a subclass is called
// from the loading thread and from whatever threads its owner uses, and guards itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/url_request.h"
#include "sdk/foundation/url_response.h"

namespace sdk {

class URLCache {
 public:
  // The capacities and the disk path are kept and reported; this class stores nothing.
  URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath);
  URLCache(const URLCache&) = delete;
  URLCache& operator=(const URLCache&) = delete;
  virtual ~URLCache();

  // The shared cache; at first one of this class with no capacity.
  static std::shared_ptr<URLCache> sharedURLCache();
  // Installs another shared cache (null restores one that keeps nothing).
  static void setSharedURLCache(std::shared_ptr<URLCache> cache);

  // The kept response for the request, or null.
  virtual std::shared_ptr<const CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
  virtual void storeCachedResponse(const std::shared_ptr<const CachedURLResponse>& cachedResponse,
                                   const URLRequest& request);
  virtual void removeCachedResponseForRequest(const URLRequest& request);
  virtual void removeAllCachedResponses();

  virtual uint64_t memoryCapacity() const;
  virtual uint64_t diskCapacity() const;
  virtual void setMemoryCapacity(uint64_t capacity);
  virtual void setDiskCapacity(uint64_t capacity);
  virtual uint64_t currentMemoryUsage() const;
  virtual uint64_t currentDiskUsage() const;

  const std::string& diskPath() const { return diskPath_; }

 private:
  std::atomic<uint64_t> memoryCapacity_;
  std::atomic<uint64_t> diskCapacity_;
  const std::string diskPath_;
};

}  // namespace sdk
