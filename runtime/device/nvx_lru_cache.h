// NvxLruCache: a thread-safe cache of sized, reference-counted objects under 32-bit keys,
// kept within a byte limit and a count limit by evicting the least recently used first.
// One global instance holds decoded images and other sized objects within the device's
// memory budget and shrinks on memory events.
//
// Thread-safe: every operation (the memory-event response included) holds the cache's
// mutex. A hit hands the object out with one more reference, taken atomically, so that it
// outlives a later eviction. Objects are released with the mutex held: their release
// operation must not call back into the cache.
#pragma once

#include <cstddef>
#include <cstdint>

struct _ThreadMutex;

// The head every cached object begins with. It is the common head of the graphics
// layer's images, so images are cached as they are; other objects begin with the same
// fields. The cache reads width and height, changes refCount atomically, and calls
// usedBytes (once, when the object is put) and release; it never reads kind or calls
// alphaKind.
struct NvxLruObject {
  int32_t kind;
  int32_t width;
  int32_t height;
  int32_t refCount;  // changed only atomically
  uint32_t (*usedBytes)(void* object);
  int32_t (*alphaKind)(void* object);
  void (*release)(void* object);  // drops one reference; the last frees the object
};

struct NvxLruEntry {
  uint32_t key;
  NvxLruObject* object;  // null for the eviction mark
  NvxLruEntry* prev;     // towards the least recently used end
  NvxLruEntry* next;     // towards the most recently used end
  NvxLruEntry* chainNext;
  uint32_t bytes;  // the object's size when it was put
  uint8_t anySize;
};

struct NvxLruCache {
  NvxLruEntry** buckets;
  int32_t primeIndex;  // into the table of bucket counts
  NvxLruEntry* lru;    // evicted first
  NvxLruEntry* mru;
  NvxLruEntry* mark;   // the eviction mark, or null
  int32_t refCount;    // atomic
  uint32_t count;      // entries, the mark not included
  uint32_t threshold;  // 3/4 of the bucket count: the buckets grow when reached
  uint32_t countLimit;
  uint64_t totalBytes;
  uint64_t byteLimit;  // 0: none
  _ThreadMutex* mutex;
};

// The count limit of a cache made without one.
constexpr uint32_t NVX_LRU_NO_COUNT_LIMIT = 0xFFFFFD;
constexpr int32_t NVX_LRU_PRIME_COUNT = 21;
extern const uint32_t NvxLruCache_primes[NVX_LRU_PRIME_COUNT];

// Bits of NvxLruCache_findNearestSize's answer.
enum NvxLruNearest : int {
  NVX_LRU_NEAREST_SMALLER = 1,
  NVX_LRU_NEAREST_LARGER = 2,
  NVX_LRU_NEAREST_EXACT = 3,
};

// The bucket count is the first prime of the table not below the size hint (the last for
// a larger hint); a count limit of 0 means none. One reference. 4 without out; 2 when the
// buckets or the mutex cannot be made.
int NvxLruCache_create(NvxLruCache** out, uint32_t sizeHint, uint64_t byteLimit, uint32_t countLimit);
void NvxLruCache_retain(NvxLruCache* cache);
// Drops a reference; the last one releases every object and frees the cache.
void NvxLruCache_release(NvxLruCache* cache);

// Adds the object under the key, taking over the caller's reference, after making room
// by evicting the least recently used entries. With anySize the entry also answers
// lookups of size 0 x 0. 1 when the object cannot fit (larger than the byte limit) or
// the bucket array cannot grow past its last size; 2 when out of memory; 4 for a null
// cache or object. On failure the caller keeps its reference.
int NvxLruCache_put(NvxLruCache* cache, uint32_t key, int anySize, NvxLruObject* object);
// As put; without makeRoom only entries removed while the eviction mark is set are
// evicted to make room.
int NvxLruCache_putEx(NvxLruCache* cache, uint32_t key, int anySize, NvxLruObject* object, int makeRoom);
// Makes room for an object of `bytes` (evicting as put does); 1 when it still does not fit.
int NvxLruCache_makeRoom(NvxLruCache* cache, uint64_t bytes, int makeRoom);

// 1 when an entry matches: its key is equal and either width and height are both 0 and
// it was put with anySize, or its object has that width and height. A hit becomes the
// most recently used; with out, the object gets one more reference and is handed out.
// 0 when nothing matches (and for a null cache).
int NvxLruCache_get(NvxLruCache* cache, uint32_t key, int32_t width, int32_t height, NvxLruObject** out);
// Removes the first matching entry (matching as get does) / the first entry with the key.
// Without an eviction mark the object is released at once; while a mark is set the entry
// stays cached but becomes the first to be evicted. 1 when nothing matched.
int NvxLruCache_remove(NvxLruCache* cache, uint32_t key, int32_t width, int32_t height);
int NvxLruCache_removeKey(NvxLruCache* cache, uint32_t key);
// Releases every object; the eviction mark is dropped.
void NvxLruCache_clear(NvxLruCache* cache);
// Evicts until the cache holds percent % of its byte limit (else of its count limit,
// else of its current bytes); the limits stay as they were. Above 99 does nothing.
void NvxLruCache_trim(NvxLruCache* cache, int percent);
// Sets the byte limit (0: none) and evicts to meet it.
void NvxLruCache_setByteLimit(NvxLruCache* cache, uint64_t limit);
uint64_t NvxLruCache_totalBytes(NvxLruCache* cache);
// Puts the eviction mark at the least recently used end (nothing when one is set).
// Entries removed while it is set are evicted first, before any entry behind the mark.
int NvxLruCache_setEvictionMark(NvxLruCache* cache);

// For caches of images: among the entries with the key, an exact width x height answers
// 3 with that size in both pairs. Otherwise bit 1 gives the largest (by area) entry that
// is smaller (narrower, or as wide and lower) in (w1, h1), and bit 2 the entry whose area
// exceeds the asked area least (one not above it counts as exceeding by 1) in (w2, h2).
// 0 when the key has no entry. Any out-pointer may be null.
int NvxLruCache_findNearestSize(NvxLruCache* cache, uint32_t key, int32_t width, int32_t height, int32_t* w1,
                                int32_t* h1, int32_t* w2, int32_t* h2);

// The memory-event response: pressure level 0 trims to 50 %, level 1 to 30 %, level 2 or
// more and "free everything" empty the cache. userData is the cache.
void NvxLruCache_onMemoryEvent(void* userData, int32_t event, void* data);

// The global cache in the runtime's global record: size hint 200, the device's cache
// byte limit (at least 1), no count limit, listening to memory events. 1 when one exists.
int NvxLruCache_createGlobal(void);
NvxLruCache* NvxLruCache_getGlobal(void);
// Sets the global cache's byte limit from the device again.
void NvxLruCache_updateByteLimit(void);
void NvxLruCache_destroyGlobal(void);
