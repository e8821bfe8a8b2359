/*
 * Checks eviction order, replacement, the size limit and byte accounting against a storage of 100
 * bytes. Time is virtual and moves only when the helpers advance it, so the order of use is exact.
 * Writes are queued, so each test waits for them before it looks at entries or usage.
 */
#include "net/cache/memory_storage.h"

#include <gtest/gtest.h>

#include "net/cache/testing/cache_test_support.h"
#include "sdk/foundation/clock.h"

namespace zarvo {
namespace {

using cache_test::response;
using cache_test::url;

class MemoryStorageTest : public testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(); }
  // Restores the real clock, since the virtual one is switched on through a static call and would
  // otherwise outlast the test.
  void TearDown() override { sdk::Clock::useRealTime(); }
  // Stores and waits for the write; each store a second after the last.
  bool store(const std::string& address, size_t length) {
    sdk::Clock::advance(1);
    bool accepted = storage_->storeCachedResponse(response(address, std::string(length, 'x')), url(address));
    storage_->waitUntilWritten();
    return accepted;
  }
  // A hit counts as a use: it refreshes the entry's time and so changes what a later store evicts.
  bool has(const std::string& address) {
    sdk::Clock::advance(1);
    return storage_->cachedResponseForURL(url(address)) != nullptr;
  }
  std::shared_ptr<MemoryStorage> storage_ = MemoryStorage::create(100);
};

TEST_F(MemoryStorageTest, TheLeastRecentlyUsedEntriesGoFirstUntilTheNewBodyFits) {
  ASSERT_TRUE(store("http://a/", 30));
  ASSERT_TRUE(store("http://b/", 30));
  ASSERT_TRUE(store("http://c/", 30));
  EXPECT_TRUE(has("http://a/"));  // a is now more recent than b and c
  // 90 bytes are held and 50 more make 140. Dropping b leaves 110, still too many; dropping c
  // leaves 80, so a stays.
  ASSERT_TRUE(store("http://d/", 50));
  EXPECT_FALSE(has("http://b/"));
  EXPECT_FALSE(has("http://c/"));
  EXPECT_TRUE(has("http://a/"));
  EXPECT_TRUE(has("http://d/"));
  EXPECT_EQ(storage_->currentUsage(), 80u);
}

TEST_F(MemoryStorageTest, StoringAKeyAgainReplacesItsEntryAndNeverEvictsIt) {
  ASSERT_TRUE(store("http://a/", 60));
  ASSERT_TRUE(store("http://a/", 90));  // 60 + 90 would not fit: only the difference counts
  EXPECT_EQ(storage_->currentUsage(), 90u);
  EXPECT_EQ(storage_->cachedResponseForURL(url("http://a/"))->data().size(), 90u);
  ASSERT_TRUE(store("http://a/", 20));
  EXPECT_EQ(storage_->currentUsage(), 20u);
  // Growing the one entry past what the others leave evicts only the others.
  ASSERT_TRUE(store("http://b/", 50));
  // Usage is 70, and replacing 20 bytes with 80 would give 130. Evicting b brings that to 80.
  ASSERT_TRUE(store("http://a/", 80));
  EXPECT_FALSE(has("http://b/"));
  EXPECT_TRUE(has("http://a/"));
  EXPECT_EQ(storage_->currentUsage(), 80u);
}

TEST_F(MemoryStorageTest, ABodyLongerThanTheCapacityIsRefusedAtOnce) {
  // Exactly 100 bytes fits, which pins the limit as inclusive; 101 is the first length refused.
  EXPECT_TRUE(store("http://fits/", 100));
  EXPECT_FALSE(store("http://big/", 101));
  EXPECT_FALSE(has("http://big/"));
  EXPECT_TRUE(has("http://fits/"));
  storage_->setCapacity(200);
  // The same body is accepted once the limit is raised, so the earlier refusal left nothing behind
  // that blocks the key.
  EXPECT_TRUE(store("http://big/", 101));
}

TEST_F(MemoryStorageTest, RemovalsGiveTheirBytesBack) {
  ASSERT_TRUE(store("http://a/", 10));
  ASSERT_TRUE(store("http://b/", 20));
  storage_->removeCachedResponseForURL(url("http://a/"));
  // Removing an absent key must leave the count alone: only the 10 bytes of a come off the 30.
  storage_->removeCachedResponseForURL(url("http://never/"));
  storage_->waitUntilWritten();
  EXPECT_FALSE(has("http://a/"));
  EXPECT_EQ(storage_->currentUsage(), 20u);
  storage_->removeAllCachedResponses();
  storage_->waitUntilWritten();
  EXPECT_FALSE(has("http://b/"));
  EXPECT_EQ(storage_->currentUsage(), 0u);
}

}  // namespace
}  // namespace zarvo
