#include "runtime/graphics/image/nvx_bitmap_cache.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/pixels/nvx_image.h"

namespace {

bool SpanTouches(const NvxBitmapCacheEntry& e, int32_t a, int32_t b) {
  if (e.spanLength == 0) return true;
  const int64_t s = e.spanStart, end = s + e.spanLength, rangeEnd = int64_t(a) + b;
  return (s <= a && a < end) || (s < rangeEnd && rangeEnd <= end);
}

}  // namespace

NvxBitmapCache* NvxBitmapCache_create(int32_t capacity, int32_t byteLimit) {
  if (capacity < 0) return nullptr;
  auto* cache = static_cast<NvxBitmapCache*>(NvxMemory_calloc(1, sizeof(NvxBitmapCache)));
  if (!cache) return nullptr;
  // One entry's worth even for capacity 0, so that a cache always has its array.
  cache->entries = static_cast<NvxBitmapCacheEntry*>(
      NvxMemory_calloc(size_t(capacity > 0 ? capacity : 1), sizeof(NvxBitmapCacheEntry)));
  if (!cache->entries) {
    NvxMemory_free(cache);
    return nullptr;
  }
  cache->capacity = capacity;
  cache->byteLimit = byteLimit;
  return cache;
}

void NvxBitmapCache_destroy(NvxBitmapCache* cache) {
  if (!cache) return;
  for (int32_t i = 0; i < cache->capacity; ++i) NvxBitmapCache_evict(cache, &cache->entries[i]);
  NvxMemory_free(cache->entries);
  NvxMemory_free(cache);
}

NvxBitmapCacheEntry* NvxBitmapCache_find(NvxBitmapCache* cache, const uint8_t* keyBytes, int32_t keyLength,
                                         intptr_t key, int32_t rangeStart, int32_t rangeLength, int32_t key2,
                                         int32_t key3, int32_t key4) {
  if (!cache || (!keyBytes && keyLength > 0)) return nullptr;
  for (int32_t i = 0; i < cache->capacity; ++i) {
    NvxBitmapCacheEntry& e = cache->entries[i];
    if (e.keyBytes && e.keyLength == keyLength && e.key == key && SpanTouches(e, rangeStart, rangeLength) &&
        e.key2 == key2 && e.key3 == key3 && e.key4 == key4 &&
        (keyLength == 0 || std::memcmp(e.keyBytes, keyBytes, size_t(keyLength)) == 0))
      return &e;
  }
  return nullptr;
}

NvxBitmapCacheEntry* NvxBitmapCache_insert(NvxBitmapCache* cache, const uint8_t* keyBytes, int32_t keyLength,
                                           intptr_t key, int32_t spanStart, int32_t spanLength, int32_t key2,
                                           int32_t key3, int32_t key4, NvxImage* image) {
  if (!cache || !image || keyLength < 0 || (!keyBytes && keyLength > 0) || cache->capacity <= 0) return nullptr;
  NvxBitmapCacheEntry* entry = nullptr;
  if (cache->count < cache->capacity) {
    for (int32_t i = 0; i < cache->capacity && !entry; ++i)
      if (!cache->entries[i].keyBytes) entry = &cache->entries[i];
  }
  if (!entry) {
    entry = &cache->entries[rand() % cache->capacity];
    NvxBitmapCache_evict(cache, entry);
  }
  // A zero-length key still gets its own block: a null copy marks a free entry.
  auto* copy = static_cast<uint8_t*>(NvxMemory_alloc(size_t(keyLength)));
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
  cache->usedBytes += image->usedBytes(image);
  cache->count += 1;
  return entry;
}

void NvxBitmapCache_evict(NvxBitmapCache* cache, NvxBitmapCacheEntry* entry) {
  if (!cache || !entry || !entry->keyBytes) return;
  NvxImage* image = entry->image;
  cache->usedBytes -= image->usedBytes(image);
  cache->count -= 1;
  NvxMemory_free(entry->keyBytes);
  std::memset(entry, 0, sizeof *entry);
  NvxImage_release(image);
}
