// NvxBitmapCache: rendered bitmaps kept under a composite key, so that a drawing that
// repeats (a text run rendered once per font, scale and colour) reuses its result. A fixed
// array of entries with first-free insertion and random eviction when full; eviction goes
// by entry count alone (the byte limit and the bytes in use are recorded for the owner).
// A hash of each entry's key, without its span, chains the entries into buckets, so a
// lookup compares only the entries of its own bucket however full the cache is.
//
// Main thread only: the page views own the cache.
#pragma once

#include <cstdint>

struct NvxImage;

struct NvxBitmapCacheEntry {
  uint8_t* keyBytes;  // owned copy of the key bytes; null marks a free entry
  int32_t keyLength;
  // A range that a lookup's range must touch; a length of 0 matches any range.
  int32_t spanStart, spanLength;
  // Further key values compared for equality. The first is wide enough for a pointer (the
  // font of a text run).
  intptr_t key;
  int32_t key2, key3, key4;
  NvxImage* image;  // the cache owns one reference
};

struct NvxBitmapCache {
  NvxBitmapCacheEntry* entries;  // capacity entries
  int32_t capacity;
  int32_t count;  // entries in use
  int32_t byteLimit;
  int64_t usedBytes;  // the sum of the cached images' usedBytes
  // The index: bucketMask + 1 chain heads, and for each entry in use its key's hash and
  // the next entry of its chain (-1 ends a chain). No entry below firstFree is free.
  int32_t* buckets;
  uint32_t bucketMask;
  uint32_t* hashes;
  int32_t* next;
  int32_t firstFree;
};

// A cache with room for capacity entries; null for a negative capacity or when either
// allocation fails (nothing leaks).
NvxBitmapCache* NvxBitmapCache_create(int32_t capacity, int32_t byteLimit);
// Evicts every entry and frees the cache. Null is allowed.
void NvxBitmapCache_destroy(NvxBitmapCache* cache);

// The first entry in array order that is in use with the same key length, key, key2, key3
// and key4, a span the range (rangeStart, rangeLength) touches, and equal key bytes; null
// when none. The caller reads entry->image without owning it. Never changes the cache.
//
// A span (s, n) is touched by the range (a, b) when n is 0, or s <= a < s + n, or
// s < a + b <= s + n.
NvxBitmapCacheEntry* NvxBitmapCache_find(NvxBitmapCache* cache, const uint8_t* keyBytes, int32_t keyLength,
                                         intptr_t key, int32_t rangeStart, int32_t rangeLength, int32_t key2,
                                         int32_t key3, int32_t key4);

// Stores a copy of the key and takes over the caller's reference to the image: in the
// first free entry, or when the cache is full in an entry drawn at random, evicted first.
// Null, with the image's reference left to the caller, for a null image or key bytes, a
// negative key length, a cache without room for any entry, or when the key copy cannot be
// allocated.
NvxBitmapCacheEntry* NvxBitmapCache_insert(NvxBitmapCache* cache, const uint8_t* keyBytes, int32_t keyLength,
                                           intptr_t key, int32_t spanStart, int32_t spanLength, int32_t key2,
                                           int32_t key3, int32_t key4, NvxImage* image);

// Frees an entry in use (its key copy, its reference to the image) and takes it out of
// the counts. A free entry is left alone.
void NvxBitmapCache_evict(NvxBitmapCache* cache, NvxBitmapCacheEntry* entry);
