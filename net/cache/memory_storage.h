// MemoryStorage: cached responses in memory, by cache key, the least recently used going
// first when a new body would not fit.
//
// Thread rules: any thread. Writes run on the storage's serial queue under its lock taken
// for writing; lookups take the lock too, for writing, since they mark the entry used.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "net/cache/storage.h"

namespace zarvo {

class MemoryStorage : public Storage, public std::enable_shared_from_this<MemoryStorage> {
 public:
  // initWithCapacity:
  static std::shared_ptr<MemoryStorage> create(uint32_t capacity);

  bool storeCachedResponse(std::shared_ptr<const sdk::CachedURLResponse> response, const sdk::URL& url) override;
  std::shared_ptr<const sdk::CachedURLResponse> cachedResponseForURL(const sdk::URL& url) override;
  void removeCachedResponseForURL(const sdk::URL& url) override;
  void removeAllCachedResponses() override;
  uint32_t currentUsage() const override { return usage_.load(std::memory_order_relaxed); }
  void waitUntilWritten() override;

  explicit MemoryStorage(uint32_t capacity);

 private:
  // An entry: the response and when it was last stored or looked up (seconds, process
  // clock).
  struct MemoryObject {
    std::shared_ptr<const sdk::CachedURLResponse> response;
    double lastAccess;
  };

  void store(const std::string& key, std::shared_ptr<const sdk::CachedURLResponse> response);

  std::shared_mutex lock_;
  std::unordered_map<std::string, MemoryObject> storage_;  // by the key's absolute string
  std::atomic<uint32_t> usage_{0};
};

}  // namespace zarvo
