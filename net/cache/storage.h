// Storage: what the URL cache asks of each of its storages (memory_storage.h,
// disk_storage.h). A storage accepts or refuses a response at once, from the length of its
// body alone, and writes it later on a serial queue of its own, so that a loading thread
// never waits for a write; removals are queued the same way; lookups run at once on the
// caller's thread.
//
// Thread rules: every method from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_response.h"

namespace zarvo {

class Storage {
 public:
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  virtual ~Storage() = default;

  // True when the response was accepted (its body is not longer than the capacity) and
  // its write queued; false, and nothing happens, otherwise.
  virtual bool storeCachedResponse(std::shared_ptr<const sdk::CachedURLResponse> response, const sdk::URL& url) = 0;
  // The response kept for the cache key, or null. A copy read from disk decodes its
  // response when first asked for; one whose stored response does not read answers a null
  // response, and its user takes it for no copy.
  virtual std::shared_ptr<const sdk::CachedURLResponse> cachedResponseForURL(const sdk::URL& url) = 0;
  virtual void removeCachedResponseForURL(const sdk::URL& url) = 0;
  virtual void removeAllCachedResponses() = 0;
  // The sum of the kept bodies' lengths (as far as the queued writes have gone).
  virtual uint32_t currentUsage() const = 0;
  // Returns once every write queued before the call has been done. For tests and
  // measurements.
  virtual void waitUntilWritten() = 0;

  // The most body bytes the storage may hold.
  uint32_t capacity() const { return capacity_.load(std::memory_order_relaxed); }
  void setCapacity(uint32_t capacity) { capacity_.store(capacity, std::memory_order_relaxed); }

 protected:
  // The serial queue of the writes is named after the label.
  Storage(uint32_t capacity, const std::string& queueLabel);
  // Queues a write (done at once when the system gave the queue no thread).
  void enqueue(std::function<void()> task);
  // Runs the task after the writes queued before it, and returns once it has run.
  void runAfterQueuedWrites(const std::function<void()>& task);

  const std::shared_ptr<sdk::DispatchQueue> queue_;  // null without a thread

 private:
  std::atomic<uint32_t> capacity_;
};

}  // namespace zarvo
