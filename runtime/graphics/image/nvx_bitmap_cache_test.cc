// The bitmap cache: matching by every key part and by span, first-free insertion, random
// eviction when full, and the counts it keeps.
#include "runtime/graphics/image/nvx_bitmap_cache.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/graphics/pixels/nvx_image.h"

namespace {

// The row stride is width * 4, so each cached image adds four bytes per unit of width to
// usedBytes: 40 for width 10, 20 for width 5. The new reference passes to the cache when an insert
// succeeds.
NvxImage* Image(int32_t width) { return NvxImage_create(width, 1, width * 4, NVX_PIXEL_BGRA); }

// The array also holds a terminating zero; the helpers pass a length of 5 to keep it out of the
// key.
const uint8_t kText[] = "Hello";

class BitmapCacheTest : public ::testing::Test {
 protected:
  // Frees only the cache that cache_ holds at the end, so a test that makes a second one must
  // destroy the first itself.
  void TearDown() override { NvxBitmapCache_destroy(cache_); }

  // Fixes key2 at 2 and key4 at 4. Find passes the same values, and the two must change together
  // or no lookup would match.
  NvxBitmapCacheEntry* Insert(intptr_t key, int32_t spanStart, int32_t spanLength, int32_t key3, NvxImage* image) {
    return NvxBitmapCache_insert(cache_, kText, 5, key, spanStart, spanLength, 2, key3, 4, image);
  }
  NvxBitmapCacheEntry* Find(intptr_t key, int32_t start, int32_t length, int32_t key3) {
    return NvxBitmapCache_find(cache_, kText, 5, key, start, length, 2, key3, 4);
  }

  NvxBitmapCache* cache_ = nullptr;
};

TEST_F(BitmapCacheTest, SpansMatchRangesThatTouchThem) {
  cache_ = NvxBitmapCache_create(4, 100000);
  ASSERT_NE(cache_, nullptr);
  NvxBitmapCacheEntry* spanned = Insert(1, 10, 5, 3, Image(2));
  NvxBitmapCacheEntry* any = Insert(2, 0, 0, 3, Image(2));
  ASSERT_NE(spanned, nullptr);
  ASSERT_NE(any, nullptr);
  struct Case {
    int32_t start, length;
    bool found;
  };
  // The span covers 10 to 14. (5, 6) ends at 11 and touches by its end; (14, 9) touches by its
  // start. (0, 10) ends at exactly 10, which is not past the span's start. (0, 100) encloses the
  // span but has neither end inside it, so it does not match.
  const Case cases[] = {
      {12, 1, true},  {5, 6, true},  {10, 0, true},   {14, 9, true},  {0, 10, false},
      {15, 1, false}, {9, 1, false}, {0, 100, false}, {20, 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(1, c.start, c.length, 3) == spanned, c.found) << c.start << "," << c.length;
    EXPECT_EQ(Find(2, c.start, c.length, 3), any) << "a span of length 0 matches any range";
  }
}

TEST_F(BitmapCacheTest, EveryKeyPartMustMatch) {
  cache_ = NvxBitmapCache_create(8, 100000);
  NvxBitmapCacheEntry* a = Insert(7, 0, 0, 1, Image(1));
  NvxBitmapCacheEntry* b = Insert(7, 0, 0, 2, Image(1));  // differs only in key3
  ASSERT_NE(a, b);
  EXPECT_EQ(Find(7, 0, 0, 1), a);
  EXPECT_EQ(Find(7, 0, 0, 2), b);
  EXPECT_EQ(Find(7, 0, 0, 3), nullptr);
  EXPECT_EQ(Find(8, 0, 0, 1), nullptr);
  // A pointer-wide key: values that agree in their low 32 bits are different keys.
  const intptr_t wide = intptr_t(1) << 40 | 7;
  if (sizeof(intptr_t) > 4) {
    EXPECT_EQ(Find(wide, 0, 0, 1), nullptr);
  }
  // Differs from the stored key only in its last byte, so the comparison has to cover the full
  // length.
  const uint8_t other[] = "Hellp";
  EXPECT_EQ(NvxBitmapCache_find(cache_, other, 5, 7, 0, 0, 2, 1, 4), nullptr);
  EXPECT_EQ(NvxBitmapCache_find(cache_, kText, 4, 7, 0, 0, 2, 1, 4), nullptr);
  EXPECT_EQ(NvxBitmapCache_find(cache_, kText, 5, 7, 0, 0, 9, 1, 4), nullptr);
  EXPECT_EQ(NvxBitmapCache_find(cache_, kText, 5, 7, 0, 0, 2, 1, 9), nullptr);
  // An empty key is a key like any other.
  NvxBitmapCacheEntry* empty = NvxBitmapCache_insert(cache_, nullptr, 0, 7, 0, 0, 2, 1, 4, Image(1));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(NvxBitmapCache_find(cache_, nullptr, 0, 7, 0, 0, 2, 1, 4), empty);
}

TEST_F(BitmapCacheTest, CountsBytesAndEvictsOnlyEntriesInUse) {
  cache_ = NvxBitmapCache_create(3, 100000);
  NvxImage* image = Image(10);  // 40 bytes
  // Without this second reference the eviction below would drop the last one, and reading refCount
  // afterwards would touch a freed image.
  NvxImage_retain(image);       // the test keeps one to watch the count
  NvxBitmapCacheEntry* e = Insert(1, 0, 0, 0, image);
  Insert(2, 0, 0, 0, Image(5));
  EXPECT_EQ(cache_->count, 2);
  EXPECT_EQ(cache_->usedBytes, 60);
  EXPECT_EQ(image->refCount, 2);
  // Finding changes nothing.
  EXPECT_EQ(Find(1, 0, 0, 0), e);
  EXPECT_EQ(cache_->count, 2);
  EXPECT_EQ(image->refCount, 2);

  NvxBitmapCache_evict(cache_, e);
  EXPECT_EQ(cache_->count, 1);
  EXPECT_EQ(cache_->usedBytes, 20);
  EXPECT_EQ(image->refCount, 1);
  // The entry lives in the cache's array, so the pointer stays readable after the eviction until
  // the cache is destroyed.
  EXPECT_EQ(e->keyBytes, nullptr);
  NvxBitmapCache_evict(cache_, e);  // already free
  EXPECT_EQ(cache_->count, 1);
  EXPECT_EQ(image->refCount, 1);
  EXPECT_EQ(Find(1, 0, 0, 0), nullptr);
  // The freed entry is the first free one again.
  EXPECT_EQ(Insert(3, 0, 0, 0, Image(1)), e);
  NvxImage_release(image);
}

TEST_F(BitmapCacheTest, AFullCacheEvictsARandomEntry) {
  cache_ = NvxBitmapCache_create(1, 100000);
  NvxBitmapCacheEntry* first = Insert(1, 0, 0, 0, Image(1));
  NvxBitmapCacheEntry* second = Insert(2, 0, 0, 0, Image(3));
  EXPECT_EQ(first, second) << "the only entry is evicted and reused";
  EXPECT_EQ(cache_->count, 1);
  // Only the second image counts, 3 * 4 bytes; had the eviction not subtracted the first, this
  // would be 16.
  EXPECT_EQ(cache_->usedBytes, 12);
  EXPECT_EQ(Find(1, 0, 0, 0), nullptr);
  EXPECT_EQ(Find(2, 0, 0, 0), second);

  NvxBitmapCache_destroy(cache_);
  cache_ = NvxBitmapCache_create(16, 100000);
  srand(1);
  // The first 16 inserts fill free entries and the other 184 each evict one. The checks below hold
  // whichever entries are drawn.
  for (int i = 0; i < 200; ++i) ASSERT_NE(Insert(i, 0, 0, 0, Image(1)), nullptr);
  EXPECT_EQ(cache_->count, 16);
  EXPECT_EQ(cache_->usedBytes, 16 * 4);
  EXPECT_NE(Find(199, 0, 0, 0), nullptr) << "the newest entry is always kept";
  int kept = 0;
  // Each key was inserted once, so 16 hits mean that every entry in use can still be reached by a
  // lookup.
  for (int i = 0; i < 200; ++i) kept += Find(i, 0, 0, 0) != nullptr;
  EXPECT_EQ(kept, 16);
}

TEST_F(BitmapCacheTest, RefusedInsertsLeaveTheReferenceWithTheCaller) {
  cache_ = NvxBitmapCache_create(0, 0);
  ASSERT_NE(cache_, nullptr);
  NvxImage* image = Image(1);
  EXPECT_EQ(Insert(1, 0, 0, 0, image), nullptr) << "no room at all";
  EXPECT_EQ(Find(1, 0, 0, 0), nullptr);
  NvxBitmapCache_destroy(cache_);
  // This cache has room, so the refusals below come from the arguments alone.
  cache_ = NvxBitmapCache_create(2, 0);
  EXPECT_EQ(NvxBitmapCache_insert(cache_, nullptr, 3, 1, 0, 0, 0, 0, 0, image), nullptr);
  EXPECT_EQ(NvxBitmapCache_insert(cache_, kText, -1, 1, 0, 0, 0, 0, 0, image), nullptr);
  EXPECT_EQ(Insert(1, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(cache_->count, 0);
  // The same image went through the refused inserts; a count of 1 shows that none of them kept or
  // released a reference.
  EXPECT_EQ(image->refCount, 1);
  NvxImage_release(image);
  EXPECT_EQ(NvxBitmapCache_create(-1, 0), nullptr);
}

}  // namespace

// The index must answer exactly as a scan of the array in order: the lowest matching
// entry, after any mix of inserts (first free, then random when full), evictions and
// lookups with overlapping spans and keys that share bytes but not length.
TEST_F(BitmapCacheTest, LookupsAnswerAsAScanOfTheArrayWouldThroughInsertsAndEvictions) {
  cache_ = NvxBitmapCache_create(16, 100000);
  ASSERT_NE(cache_, nullptr);
  // The reference answer: it reads the entries directly, without hashes or chains, and returns the
  // lowest matching index.
  auto scan = [&](const std::string& bytes, intptr_t key, int32_t start, int32_t length) -> NvxBitmapCacheEntry* {
    for (int32_t i = 0; i < cache_->capacity; ++i) {
      NvxBitmapCacheEntry& e = cache_->entries[i];
      if (!e.keyBytes || e.keyLength != int32_t(bytes.size()) || e.key != key || e.key2 != 2 || e.key3 != 3 ||
          e.key4 != 4 || memcmp(e.keyBytes, bytes.data(), bytes.size()) != 0)
        continue;
      // A range of length 0 can also touch at a span's end: start 5 against span (3, 2) passes the
      // second test, since 3 < 5 <= 5.
      if (e.spanLength == 0 || (e.spanStart <= start && start < e.spanStart + e.spanLength) ||
          (e.spanStart < start + length && start + length <= e.spanStart + e.spanLength))
        return &e;
    }
    return nullptr;
  };
  const std::string texts[] = {"", "a", "ab", "abc", "b"};
  srand(7);
  for (int step = 0; step < 4000; ++step) {
    // Five texts and two keys give ten combinations for 16 entries, so a full cache must hold
    // entries that differ at most in their span and share a hash.
    const std::string& text = texts[rand() % 5];
    const intptr_t key = rand() % 2;
    const int32_t start = rand() % 8, length = rand() % 4;
    switch (rand() % 3) {
      case 0: {
        // Has to be found before the insert fills it; -1 means the cache is full, and then any
        // entry may be returned.
        int32_t lowestFree = -1;
        for (int32_t i = 0; i < cache_->capacity && lowestFree < 0; ++i)
          if (!cache_->entries[i].keyBytes) lowestFree = i;
        NvxBitmapCacheEntry* entry = NvxBitmapCache_insert(cache_, reinterpret_cast<const uint8_t*>(text.data()),
                                                           int32_t(text.size()), key, start, length, 2, 3, 4, Image(1));
        ASSERT_NE(entry, nullptr);
        if (lowestFree >= 0) {
          ASSERT_EQ(entry - cache_->entries, lowestFree) << "step " << step;
        }
        break;
      }
      // May pick a free entry, where nothing happens. Evictions therefore remove less than inserts
      // add until the cache is nearly full, which brings the random eviction into play.
      case 1: NvxBitmapCache_evict(cache_, &cache_->entries[rand() % cache_->capacity]); break;
      default:
        // Compares addresses, so another entry that matches equally well still fails. A reused low
        // entry can be newer than a match above it, so the order of insertion does not decide the
        // answer.
        ASSERT_EQ(NvxBitmapCache_find(cache_, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), key,
                                      start, length, 2, 3, 4),
                  scan(text, key, start, length))
            << "step " << step;
    }
  }
}
