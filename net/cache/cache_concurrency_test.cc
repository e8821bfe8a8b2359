#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/cache/testing/cache_test_support.h"
#include "net/cache/zarvo_cache.h"

namespace zarvo {
namespace {

using cache_test::response;
using cache_test::url;

// Lookups, stores that evict, removals and reports of the delta from several threads at
// once: the storages stay consistent (every lookup answers whole responses, the usage
// stays within the capacity) and, under the thread sanitizer, free of races.
class CacheConcurrencyTest : public cache_test::CacheTest {};

TEST_F(CacheConcurrencyTest, LookupsStoresEvictionsAndReportsRunTogether) {
  ZarvoCache cache(4000, 4000, "cache");
  ASSERT_TRUE(cache.disk());
  constexpr int kURLs = 40;
  auto address = [](int i) { return "http://host/" + std::to_string(i); };
  auto body = [](int i, int round) {
    return std::string(100 + (i * 7 + round) % 200, static_cast<char>('a' + i % 26));
  };

  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        int i = (round * 13 + t * 5) % kURLs;
        auto policy = round % 5 == 0 ? sdk::kURLCacheStorageAllowedInMemoryOnly : sdk::kURLCacheStorageAllowed;
        cache.storeCachedResponse(response(address(i), body(i, round), policy, t == 1),
                                  sdk::URLRequest(url(address(i))));
        if (round % 17 == 0) cache.removeCachedResponseForRequest(sdk::URLRequest(url(address((i + 3) % kURLs))));
      }
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        int i = (round + t * 11) % kURLs;
        auto found = cache.cachedResponseForRequest(sdk::URLRequest(url(address(i))));
        // A response is always whole: its body is one letter, as stored.
        if (found && (found->data().empty() || found->data().find_first_not_of(found->data()[0]) != std::string::npos ||
                      found->response()->url() != url(address(i))))
          wrong = true;
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 30; ++round) {
      cache.syncCache();
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  cache.waitUntilWritten();
  EXPECT_FALSE(wrong);
  EXPECT_LE(cache.currentDiskUsage(), 4000u);
  EXPECT_LE(cache.currentMemoryUsage(), 4000u);
  std::vector<std::string> total = cache_test::rows(cache.disk()->path(), "SELECT total(dataLength) FROM cache");
  ASSERT_EQ(total.size(), 1u);
  EXPECT_EQ(std::stod(total[0]), cache.currentDiskUsage());

  // After a final report, "sync" names no URL that is not cached (a reset may leave cached
  // URLs unnamed: the proxy then learns them again).
  cache.syncCache();
  EXPECT_EQ(cache_test::rows(cache.disk()->path(), "SELECT crc FROM sync EXCEPT SELECT crc FROM cache"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace zarvo
