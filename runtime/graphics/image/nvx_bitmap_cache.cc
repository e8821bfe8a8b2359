/*
 * A fixed-capacity store of images looked up by a byte string, four integer keys and a range.
 * Entries sit in one array; parallel arrays hold each entry's hash and the index of the next entry
 * in its bucket, so a lookup walks one chain instead of the whole array. Insertion takes a free
 * slot or, when the cache is full, evicts a random one. A null keyBytes marks a free slot, and
 * chains end at -1. The cache holds one reference to each stored image, which eviction releases.
 */
#include "runtime/graphics/image/nvx_bitmap_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/pixels/nvx_image.h"

namespace {

// Tests whether either end of the range [a, a + b) falls within the entry's span; an entry with
// span length 0 matches every range. With span 10, length 5, the range 8, length 4 matches because
// it ends at 12, while one starting at 15 does not.
bool SpanTouches(const NvxBitmapCacheEntry& e, int32_t a, int32_t b) {
  if (e.spanLength == 0) return true;
  // The sums are taken in 64 bits so that a start near INT32_MAX cannot overflow.
  const int64_t s = e.spanStart, end = s + e.spanLength, rangeEnd = int64_t(a) + b;
  return (s <= a && a < end) || (s < rangeEnd && rangeEnd <= end);
}

// The hash of everything a lookup compares for equality (the span is not: it is matched
// by touching, not by value).
uint32_t KeyHash(const uint8_t* bytes, int32_t length, intptr_t key, int32_t key2, int32_t key3, int32_t key4) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the bytes
  for (int32_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  for (uint64_t v : {uint64_t(uint32_t(length)), uint64_t(key), uint64_t(uint32_t(key2)), uint64_t(uint32_t(key3)),
                     uint64_t(uint32_t(key4))}) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  // Buckets are chosen by the low bits alone, so the high bits are folded down into them.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return uint32_t(h);
}

// Walks the links themselves rather than the entries, so the head of a bucket and the middle of a
// chain are cut the same way. hashes[index] must still be the value the entry was inserted under.
void Unlink(NvxBitmapCache* cache, int32_t index) {
  int32_t* link = &cache->buckets[cache->hashes[index] & cache->bucketMask];
  while (*link >= 0 && *link != index) link = &cache->next[*link];
  if (*link == index) *link = cache->next[index];
}

}  // namespace

NvxBitmapCache* NvxBitmapCache_create(int32_t capacity, int32_t byteLimit) {
  if (capacity < 0) return nullptr;
  auto* cache = static_cast<NvxBitmapCache*>(NvxMemory_calloc(1, sizeof(NvxBitmapCache)));
  if (!cache) return nullptr;
  // One entry's worth even for capacity 0, so that a cache always has its arrays.
  const size_t slots = size_t(capacity > 0 ? capacity : 1);
  // A power of two, so that a mask can replace the modulo: capacity 5 gives 8 buckets and mask 7.
  uint32_t buckets = 1;
  while (buckets < slots) buckets <<= 1;
  cache->entries = static_cast<NvxBitmapCacheEntry*>(NvxMemory_calloc(slots, sizeof(NvxBitmapCacheEntry)));
  cache->buckets = static_cast<int32_t*>(NvxMemory_alloc(buckets * sizeof(int32_t)));
  cache->hashes = static_cast<uint32_t*>(NvxMemory_calloc(slots, sizeof(uint32_t)));
  cache->next = static_cast<int32_t*>(NvxMemory_alloc(slots * sizeof(int32_t)));
  if (!cache->entries || !cache->buckets || !cache->hashes || !cache->next) {
    NvxMemory_free(cache->entries);
    NvxMemory_free(cache->buckets);
    NvxMemory_free(cache->hashes);
    NvxMemory_free(cache->next);
    NvxMemory_free(cache);
    return nullptr;
  }
  std::fill(cache->buckets, cache->buckets + buckets, -1);
  std::fill(cache->next, cache->next + slots, -1);
  cache->bucketMask = buckets - 1;
  cache->capacity = capacity;
  cache->byteLimit = byteLimit;
  return cache;
}

void NvxBitmapCache_destroy(NvxBitmapCache* cache) {
  if (!cache) return;
  for (int32_t i = 0; i < cache->capacity; ++i) NvxBitmapCache_evict(cache, &cache->entries[i]);
  NvxMemory_free(cache->entries);
  NvxMemory_free(cache->buckets);
  NvxMemory_free(cache->hashes);
  NvxMemory_free(cache->next);
  NvxMemory_free(cache);
}

NvxBitmapCacheEntry* NvxBitmapCache_find(NvxBitmapCache* cache, const uint8_t* keyBytes, int32_t keyLength,
                                         intptr_t key, int32_t rangeStart, int32_t rangeLength, int32_t key2,
                                         int32_t key3, int32_t key4) {
  if (!cache || (!keyBytes && keyLength > 0) || cache->count == 0) return nullptr;
  const uint32_t hash = KeyHash(keyBytes, keyLength, key, key2, key3, key4);
  // The lowest index that matches, as a scan of the array would find first.
  NvxBitmapCacheEntry* found = nullptr;
  // Insertion pushes at the head, so a chain is not in index order and has to be walked to its
  // end.
  for (int32_t i = cache->buckets[hash & cache->bucketMask]; i >= 0; i = cache->next[i]) {
    NvxBitmapCacheEntry& e = cache->entries[i];
    if (cache->hashes[i] == hash && (!found || &e < found) && e.keyBytes && e.keyLength == keyLength && e.key == key &&
        SpanTouches(e, rangeStart, rangeLength) && e.key2 == key2 && e.key3 == key3 && e.key4 == key4 &&
        (keyLength == 0 || std::memcmp(e.keyBytes, keyBytes, size_t(keyLength)) == 0))
      found = &e;
  }
  return found;
}

// On success the cache takes over the caller's reference to the image; on null the caller still
// has it. An equal key already present is not replaced.
NvxBitmapCacheEntry* NvxBitmapCache_insert(NvxBitmapCache* cache, const uint8_t* keyBytes, int32_t keyLength,
                                           intptr_t key, int32_t spanStart, int32_t spanLength, int32_t key2,
                                           int32_t key3, int32_t key4, NvxImage* image) {
  if (!cache || !image || keyLength < 0 || (!keyBytes && keyLength > 0) || cache->capacity <= 0) return nullptr;
  NvxBitmapCacheEntry* entry = nullptr;
  if (cache->count < cache->capacity) {
    // No free slot lies below firstFree, so the scan can start there.
    for (int32_t i = cache->firstFree; i < cache->capacity && !entry; ++i)
      if (!cache->entries[i].keyBytes) entry = &cache->entries[i];
  }
  if (!entry) {
    entry = &cache->entries[rand() % cache->capacity];
    NvxBitmapCache_evict(cache, entry);
  }
  // A zero-length key still gets its own block: a null copy marks a free entry.
  auto* copy = static_cast<uint8_t*>(NvxMemory_alloc(size_t(keyLength)));
  // A victim evicted above is already gone at this point; its slot simply stays free.
  if (!copy) return nullptr;
  if (keyLength > 0) std::memcpy(copy, keyBytes, size_t(keyLength));
  entry->keyBytes = copy;
  entry->keyLength = keyLength;
  entry->spanStart = spanStart;
  entry->spanLength = spanLength;
  entry->key = key;
  entry->key2 = key2;
  entry->key3 = key3;
  entry->key4 = key4;
  entry->image = image;
  const int32_t index = int32_t(entry - cache->entries);
  const uint32_t hash = KeyHash(copy, keyLength, key, key2, key3, key4);
  cache->hashes[index] = hash;
  cache->next[index] = cache->buckets[hash & cache->bucketMask];
  cache->buckets[hash & cache->bucketMask] = index;
  // Every entry before this one is in use: it was the first free one, or the cache was full.
  if (index >= cache->firstFree) cache->firstFree = index + 1;
  cache->usedBytes += image->usedBytes(image);
  cache->count += 1;
  return entry;
}

// Calling it on a free entry does nothing. The entry's slot may be reused by the next insertion,
// so pointers to it must not be kept.
void NvxBitmapCache_evict(NvxBitmapCache* cache, NvxBitmapCacheEntry* entry) {
  if (!cache || !entry || !entry->keyBytes) return;
  const int32_t index = int32_t(entry - cache->entries);
  Unlink(cache, index);
  cache->next[index] = -1;
  if (index < cache->firstFree) cache->firstFree = index;
  NvxImage* image = entry->image;
  // Read before the release below, which may destroy the image. The total balances only if the
  // image reports the same size as at insertion.
  cache->usedBytes -= image->usedBytes(image);
  cache->count -= 1;
  NvxMemory_free(entry->keyBytes);
  std::memset(entry, 0, sizeof *entry);
  NvxImage_release(image);
}
