/*
 * Exercises the cache with small counted objects, so that each test also proves that references
 * balance: the live count must be back at zero once the cache is released. The first fixture
 * builds a private cache per test and reads its list directly to check the eviction order. The
 * second runs the global cache inside initialised runtime globals and drives it through memory
 * events.
 */
#include "runtime/device/nvx_lru_cache.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"

namespace {

// Atomic because the two-thread test creates and frees objects on both threads.
std::atomic<int> g_live{0};

// A cached object of a fixed size that counts the live objects.
struct Thing {
  // Has to be the first field: the callbacks get a pointer to the head and cast it to the whole
  // object.
  NvxLruObject head;
  uint32_t bytes;
  int id;
};

uint32_t ThingBytes(void* object) { return static_cast<Thing*>(object)->bytes; }

// Serves both as the cache's release operation and for the references the tests hold themselves.
void ReleaseThing(void* object) {
  auto* thing = static_cast<Thing*>(object);
  if (__atomic_sub_fetch(&thing->head.refCount, 1, __ATOMIC_ACQ_REL) == 0) {
    delete thing;
    g_live--;
  }
}

// The single reference belongs to the caller until a put succeeds. The null alphaKind is fine, as
// the cache does not call it.
Thing* MakeThing(uint32_t bytes, int id = 0, int32_t width = 1, int32_t height = 1) {
  g_live++;
  auto* thing = new Thing{};
  thing->head = NvxLruObject{0, width, height, 1, ThingBytes, nullptr, ReleaseThing};
  thing->bytes = bytes;
  thing->id = id;
  return thing;
}

NvxLruObject* Obj(Thing* t) { return &t->head; }

class NvxLruCacheTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The cache goes first, since its entries still count as live; a test that made no cache
    // passes null, which does nothing.
    NvxLruCache_release(cache_);
    EXPECT_EQ(g_live.load(), 0) << "objects leaked or released too often";
  }
  void Make(uint64_t byteLimit, uint32_t countLimit = 0, uint32_t hint = 0) {
    ASSERT_EQ(NvxLruCache_create(&cache_, hint, byteLimit, countLimit), NVX_OK);
  }
  // Puts an object of `bytes` under `key` (size 1 x 1).
  int Put(uint32_t key, uint32_t bytes) {
    Thing* t = MakeThing(bytes, int(key));
    int status = NvxLruCache_put(cache_, key, 0, Obj(t));
    // A failed put leaves the reference with the caller, so it is dropped here.
    if (status != NVX_OK) ReleaseThing(t);
    return status;
  }
  bool Has(uint32_t key) {
    // A lookup without out does not change what is evicted next: read the list instead.
    for (NvxLruEntry* e = cache_->lru; e; e = e->next) {
      // Skips the eviction mark, whose key is 0 but which holds no object. Unlike a get, this walk
      // leaves the entry where it is.
      if (e->object && e->key == key) return true;
    }
    return false;
  }
  std::vector<uint32_t> Order() {  // keys, least recently used first
    std::vector<uint32_t> keys;
    // The mark shows up as 0xFFFFFFFF, so tests can check its position among the keys.
    for (NvxLruEntry* e = cache_->lru; e; e = e->next) keys.push_back(e->object ? e->key : 0xFFFFFFFF);
    return keys;
  }
  NvxLruCache* cache_ = nullptr;
};

TEST_F(NvxLruCacheTest, PutEvictsLeastRecentlyUsedUntilTheBytesFit) {
  Make(100);
  ASSERT_EQ(Put(1, 40), NVX_OK);
  ASSERT_EQ(Put(2, 40), NVX_OK);
  ASSERT_EQ(Put(3, 20), NVX_OK);
  ASSERT_EQ(Put(4, 30), NVX_OK);
  // The first three fill all 100 bytes. Key 4 needs 30, so at most 70 may stay: dropping key 1
  // leaves 60, and the put makes it 90.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(NvxLruCache_totalBytes(cache_), 90u);

  // A hit makes an entry the most recently used: 2 is spared, 3 goes.
  ASSERT_EQ(NvxLruCache_get(cache_, 2, 1, 1, nullptr), 1);
  ASSERT_EQ(Put(5, 30), NVX_OK);
  // After the hit the order was 3, 4, 2. Dropping the 20 bytes of key 3 leaves exactly 70, which
  // is just enough for 30 more.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{4, 2, 5}));
  EXPECT_EQ(NvxLruCache_totalBytes(cache_), 100u);
}

TEST_F(NvxLruCacheTest, CountLimitEvictsOldest) {
  Make(0, 3);
  // With no byte limit the sizes do not matter: the fourth put drops key 1 and the fifth drops key
  // 2.
  for (uint32_t k = 1; k <= 5; ++k) ASSERT_EQ(Put(k, 1000), NVX_OK);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 4, 5}));
}

TEST_F(NvxLruCacheTest, ObjectLargerThanTheLimitIsRefusedAndEvictsNothing) {
  Make(100);
  ASSERT_EQ(Put(1, 60), NVX_OK);
  // One byte over the limit is refused before any eviction, so key 1 is still there.
  EXPECT_EQ(Put(2, 101), NVX_FAILED);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{1}));
}

TEST_F(NvxLruCacheTest, HitHandsOutAReferenceThatOutlivesEviction) {
  Make(10);
  Thing* t = MakeThing(10, 7);
  ASSERT_EQ(NvxLruCache_put(cache_, 7, 0, Obj(t)), NVX_OK);
  NvxLruObject* got = nullptr;
  ASSERT_EQ(NvxLruCache_get(cache_, 7, 1, 1, &got), 1);
  EXPECT_EQ(got, Obj(t));
  // One reference is the cache's, the other is the test's.
  EXPECT_EQ(got->refCount, 2);
  ASSERT_EQ(Put(8, 10), NVX_OK);  // evicts 7: the cache's reference goes
  EXPECT_FALSE(Has(7));
  EXPECT_EQ(static_cast<Thing*>(static_cast<void*>(got))->id, 7);
  EXPECT_EQ(got->refCount, 1);
  ReleaseThing(got);
}

// The lookups pass no out-pointer, so they take no references that would have to be dropped.
TEST_F(NvxLruCacheTest, LookupMatchesSizeOrAnySizeFlag) {
  Make(0);
  Thing* sized = MakeThing(1, 0, 20, 10);
  Thing* flagged = MakeThing(1, 0, 30, 30);
  Thing* empty = MakeThing(1, 0, 0, 0);
  ASSERT_EQ(NvxLruCache_put(cache_, 1, 0, Obj(sized)), NVX_OK);
  ASSERT_EQ(NvxLruCache_put(cache_, 2, 1, Obj(flagged)), NVX_OK);
  ASSERT_EQ(NvxLruCache_put(cache_, 3, 0, Obj(empty)), NVX_OK);
  struct Row {
    uint32_t key;
    int32_t w, h;
    int found;
  } rows[] = {
      {1, 20, 10, 1}, {1, 10, 20, 0}, {1, 0, 0, 0},    // no flag: only its own size
      {2, 0, 0, 1},   {2, 30, 30, 1}, {2, 30, 31, 0},  // flag: 0 x 0 finds it
      {3, 0, 0, 1},                                    // a 0 x 0 object matches 0 x 0
      {4, 0, 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(NvxLruCache_get(cache_, r.key, r.w, r.h, nullptr), r.found) << r.key << " " << r.w << "x" << r.h;
  }
}

TEST_F(NvxLruCacheTest, EntriesRemovedUnderTheMarkStayCachedAndGoFirst) {
  Make(100);
  ASSERT_EQ(Put(1, 30), NVX_OK);
  ASSERT_EQ(Put(2, 30), NVX_OK);
  ASSERT_EQ(Put(3, 30), NVX_OK);
  ASSERT_EQ(NvxLruCache_setEvictionMark(cache_), NVX_OK);
  ASSERT_EQ(NvxLruCache_remove(cache_, 3, 1, 1), NVX_OK);
  EXPECT_TRUE(Has(3));  // still cached
  // The hit takes key 3 out of the evict-first zone, so it has to be removed again to get back in
  // front of the mark.
  EXPECT_EQ(NvxLruCache_get(cache_, 3, 1, 1, nullptr), 1);
  ASSERT_EQ(NvxLruCache_remove(cache_, 3, 1, 1), NVX_OK);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 0xFFFFFFFF, 1, 2}));

  // Room for 20 more: 3 goes, not the older 1.
  ASSERT_EQ(Put(4, 20), NVX_OK);
  // 90 bytes were held and 20 more need at most 80, so key 3 alone suffices. The mark is now at
  // the front, with nothing before it.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{0xFFFFFFFF, 1, 2, 4}));
  // Without room-making only removed entries may go; there are none left.
  Thing* t = MakeThing(30, 5);
  // 80 bytes are held and 30 more need at most 70. The mark is reached at once and dropped, and no
  // ordinary entry may go.
  EXPECT_EQ(NvxLruCache_putEx(cache_, 5, 0, Obj(t), 0), NVX_FAILED);
  ReleaseThing(t);
  // Reaching the mark drops it; then the oldest entries go as usual.
  ASSERT_EQ(Put(6, 30), NVX_OK);
  EXPECT_EQ(cache_->mark, nullptr);
  // Dropping key 1 brings 80 bytes down to 50, and key 6 makes it 80 again.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 4, 6}));

  // Without a mark, removing releases at once.
  ASSERT_EQ(NvxLruCache_removeKey(cache_, 4), NVX_OK);
  EXPECT_FALSE(Has(4));
  EXPECT_EQ(NvxLruCache_removeKey(cache_, 4), NVX_FAILED);
}

TEST_F(NvxLruCacheTest, BucketCountsFollowThePrimeTable) {
  struct Row {
    // A hint equal to a prime takes that prime; one more takes the next.
    uint32_t hint, buckets;
  } rows[] = {{0, 17}, {17, 17}, {18, 31}, {200, 257}, {258, 509}};
  for (const Row& r : rows) {
    NvxLruCache* c = nullptr;
    ASSERT_EQ(NvxLruCache_create(&c, r.hint, 0, 0), NVX_OK);
    EXPECT_EQ(NvxLruCache_primes[c->primeIndex], r.buckets) << r.hint;
    NvxLruCache_release(c);
  }
  uint32_t last = 0;
  // Creation and growth both rely on the table ascending.
  for (uint32_t p : NvxLruCache_primes) {
    EXPECT_GT(p, last);
    last = p;
  }
  EXPECT_EQ(last, 16777213u);
}

TEST_F(NvxLruCacheTest, GrowsWhenTheThresholdIsReachedAndStillFindsEveryEntry) {
  Make(0, 0, 200);
  EXPECT_EQ(NvxLruCache_primes[cache_->primeIndex], 257u);
  EXPECT_EQ(cache_->threshold, 192u);
  // Multiples of 257 share one chain, so growing has to split a long chain without losing entries.
  for (uint32_t k = 1; k <= 191; ++k) ASSERT_EQ(Put(k * 257, 1), NVX_OK);  // all in bucket 0
  EXPECT_EQ(NvxLruCache_primes[cache_->primeIndex], 257u);
  // The 192nd entry would reach the threshold, so the table grows before it is linked.
  ASSERT_EQ(Put(192 * 257, 1), NVX_OK);
  EXPECT_EQ(NvxLruCache_primes[cache_->primeIndex], 509u);
  EXPECT_EQ(cache_->threshold, 381u);
  for (uint32_t k = 1; k <= 192; ++k) EXPECT_EQ(NvxLruCache_get(cache_, k * 257, 1, 1, nullptr), 1) << k;
}

// The limits are checked after each trim as well, since only the eviction may use the lowered
// value.
TEST_F(NvxLruCacheTest, TrimLowersTheLimitForTheEvictionOnly) {
  struct Row {
    uint64_t byteLimit;
    uint32_t countLimit;
    int percent;
    std::vector<uint32_t> left;
  } rows[] = {
      {100, 0, 50, {3, 4}},         // byte limit 100 -> 50: 4 x 20 bytes keep 2
      {0, 10, 30, {2, 3, 4}},       // count limit 10 -> 3
      {0, 0, 50, {3, 4}},           // neither: half of the 80 bytes
      {100, 0, 100, {1, 2, 3, 4}},  // above 99: nothing
      {100, 0, 0, {}},
  };
  for (const Row& r : rows) {
    // Frees the previous row's cache before Make overwrites the pointer; on the first row it is
    // still null.
    NvxLruCache_release(cache_);
    Make(r.byteLimit, r.countLimit);
    for (uint32_t k = 1; k <= 4; ++k) ASSERT_EQ(Put(k, 20), NVX_OK);
    NvxLruCache_trim(cache_, r.percent);
    EXPECT_EQ(Order(), r.left) << r.byteLimit << " " << r.countLimit << " " << r.percent;
    EXPECT_EQ(cache_->byteLimit, r.byteLimit);
    EXPECT_EQ(cache_->countLimit, r.countLimit ? r.countLimit : NVX_LRU_NO_COUNT_LIMIT);
  }
}

TEST_F(NvxLruCacheTest, SetByteLimitEvictsToMeetIt) {
  Make(0);
  for (uint32_t k = 1; k <= 4; ++k) ASSERT_EQ(Put(k, 25), NVX_OK);
  NvxLruCache_setByteLimit(cache_, 60);
  // From 100 bytes, dropping keys 1 and 2 gives 50, the first total not above 60.
  EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 4}));
  NvxLruCache_clear(cache_);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{}));
  EXPECT_EQ(NvxLruCache_totalBytes(cache_), 0u);
}

TEST_F(NvxLruCacheTest, NearestSizeAmongTheKeysEntries) {
  Make(0);
  // Put in this order; lookups meet them newest first.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{10, 10}, {20, 6}, {30, 30}, {40, 20}, {20, 40}}) {
    ASSERT_EQ(NvxLruCache_put(cache_, 9, 0, Obj(MakeThing(1, 0, w, h))), NVX_OK);
  }
  // Another key's 25 x 25 must not turn the second row into an exact match.
  ASSERT_EQ(NvxLruCache_put(cache_, 8, 0, Obj(MakeThing(1, 0, 25, 25))), NVX_OK);
  struct Row {
    uint32_t key;
    int32_t w, h;
    int answer;
    // The variables start at -1, so a pair that was not written can be told from a written one.
    int32_t w1, h1, w2, h2;  // -1: not written
  } rows[] = {
      {9, 30, 30, 3, 30, 30, 30, 30},   // exact
      {9, 25, 25, 3, 20, 40, 40, 20},   // largest smaller 20x40; 40x20 exceeds 625 least
      {9, 5, 5, 2, -1, -1, 10, 10},     // nothing narrower
      {9, 50, 50, 1, 30, 30, -1, -1},   // everything narrower
      {9, 15, 100, 3, 10, 10, 20, 40},  // no area above 1500: all exceed by 1, first met wins
      {7, 5, 5, 0, -1, -1, -1, -1},     // no entry with the key
  };
  for (const Row& r : rows) {
    int32_t w1 = -1, h1 = -1, w2 = -1, h2 = -1;
    EXPECT_EQ(NvxLruCache_findNearestSize(cache_, r.key, r.w, r.h, &w1, &h1, &w2, &h2), r.answer) << r.w << "x" << r.h;
    EXPECT_EQ(std::vector<int32_t>({w1, h1, w2, h2}), std::vector<int32_t>({r.w1, r.h1, r.w2, r.h2}))
        << r.w << "x" << r.h;
  }
}

// The retain and release cancel out, and the reference from Make is dropped in TearDown.
TEST_F(NvxLruCacheTest, ReferenceCountIsShared) {
  Make(0);
  ASSERT_EQ(Put(1, 1), NVX_OK);
  NvxLruCache_retain(cache_);
  NvxLruCache_release(cache_);
  EXPECT_TRUE(Has(1));  // one reference left: nothing released
}

TEST_F(NvxLruCacheTest, ConcurrentGetAndPutFromTwoThreads) {
  // Room for 64 objects of 10 bytes, while the threads use 75 different keys, so evictions happen
  // alongside the lookups. Starting at 17 buckets makes the table grow during the run too.
  Make(64 * 10, 0, 17);
  std::atomic<bool> failed{false};
  auto work = [&](uint32_t base) {
    for (uint32_t i = 0; i < 4000; ++i) {
      uint32_t key = base + (i % 50);
      NvxLruObject* got = nullptr;
      if (NvxLruCache_get(cache_, key, 1, 1, &got)) {
        // Read without the cache's mutex: the reference from the get keeps the object alive even
        // if the other thread evicts it now.
        if (static_cast<uint32_t>(reinterpret_cast<Thing*>(got)->id) != key) failed = true;
        ReleaseThing(got);
      } else {
        // Both threads can miss the same key and both put it. That is allowed, and the extra entry
        // counts towards the limit like any other.
        Thing* t = MakeThing(10, int(key));
        if (NvxLruCache_put(cache_, key, 0, Obj(t)) != NVX_OK) ReleaseThing(t);
      }
      if (i % 500 == 0) NvxLruCache_trim(cache_, 50);
    }
  };
  // The keys are 0 to 49 and 25 to 74, so 25 to 49 are shared.
  std::thread a(work, 0), b(work, 25);  // overlapping keys
  a.join();
  b.join();
  EXPECT_FALSE(failed);
  EXPECT_LE(NvxLruCache_totalBytes(cache_), 640u);
}

class NvxLruGlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory-event module is registered before the globals are initialised, so that events can
    // be delivered to the cache.
    ASSERT_EQ(NvxGlobals_registerModule(&NvxMemoryEvents_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override {
    // Goes before the shutdown because it still needs the globals record and removes its event
    // listener. It does nothing if the test made no cache.
    NvxLruCache_destroyGlobal();
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&NvxMemoryEvents_globalsModule);
    EXPECT_EQ(g_live.load(), 0);
  }
};

TEST_F(NvxLruGlobalTest, MemoryEventsTrimThenEmptyTheGlobalCache) {
  ASSERT_EQ(NvxLruCache_createGlobal(), NVX_OK);
  // The second call is refused and leaves the first cache in place.
  EXPECT_EQ(NvxLruCache_createGlobal(), NVX_FAILED);
  NvxLruCache* cache = NvxLruCache_getGlobal();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(NvxLruCache_primes[cache->primeIndex], 257u);
  ASSERT_GE(cache->byteLimit, 1u);
  // Ten objects of a tenth of the limit fill it.
  uint64_t tenth = cache->byteLimit / 10;
  for (uint32_t k = 1; k <= 10; ++k) {
    Thing* t = MakeThing(uint32_t(tenth), int(k));
    ASSERT_EQ(NvxLruCache_put(cache, k, 0, Obj(t)), NVX_OK);
  }
  EXPECT_EQ(NvxMemoryEvents_notify(0), NVX_OK);
  // Level 0 trims to half of the byte limit, which leaves about five of the ten objects.
  EXPECT_LE(NvxLruCache_totalBytes(cache), cache->byteLimit / 2);
  EXPECT_GT(NvxLruCache_totalBytes(cache), 0u);
  EXPECT_EQ(NvxMemoryEvents_notify(1), NVX_OK);
  // The 30 % is taken from the byte limit again, not from what level 0 left, so about three
  // objects remain.
  EXPECT_LE(NvxLruCache_totalBytes(cache), cache->byteLimit * 3 / 10);
  EXPECT_GT(NvxLruCache_totalBytes(cache), 0u);
  EXPECT_EQ(NvxMemoryEvents_notify(2), NVX_OK);
  EXPECT_EQ(NvxLruCache_totalBytes(cache), 0u);

  // Filled again so that the free-everything event has something to release; the object's
  // reference passes to the cache.
  ASSERT_EQ(NvxLruCache_put(cache, 1, 0, Obj(MakeThing(1))), NVX_OK);
  EXPECT_EQ(NvxMemoryEvents_notify(NVX_MEMORY_LEVEL_FREE_ALL), NVX_OK);
  EXPECT_EQ(NvxLruCache_totalBytes(cache), 0u);
}

}  // namespace
