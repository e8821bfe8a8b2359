/*
 * Keeps each cached object in two structures at once: a chained hash table for finding it by key,
 * and a doubly linked list ordered by use for choosing what to evict. A put first makes room, then
 * grows the table if needed, and only then links the new entry into both; a hit moves the entry to
 * the recent end of the list. The helpers in the unnamed namespace take no lock themselves, so the
 * public operations hold the mutex around them. The eviction mark is a list node without an object
 * that sits in no bucket, and code that walks the list has to expect it.
 */
#include "runtime/device/nvx_lru_cache.h"

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_device.h"

// Must stay in ascending order: creation takes the first value that is not below the hint, and
// growth moves one place on, to about twice the buckets.
const uint32_t NvxLruCache_primes[NVX_LRU_PRIME_COUNT] = {17,     31,     61,      127,     257,     509,     1021,
                                                          2053,   4093,   8191,    16381,   32771,   65537,   131071,
                                                          262147, 524287, 1048573, 2097143, 4194301, 8388617, 16777213};

namespace {

constexpr uint32_t kGlobalSizeHint = 200;

uint32_t BucketCount(const NvxLruCache* c) { return NvxLruCache_primes[c->primeIndex]; }
// Rounds down: 257 buckets give 192, 509 give 381.
uint32_t ThresholdOf(uint32_t buckets) { return uint32_t(uint64_t(buckets) * 3 / 4); }

// Holds the cache's mutex for a scope, so that the many early returns below unlock it too. The
// cache must outlive the scope.
class Locked {
 public:
  explicit Locked(NvxLruCache* cache) : cache_(cache) { NvxMutex_lock(cache_->mutex); }
  ~Locked() { NvxMutex_unlock(cache_->mutex); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  NvxLruCache* cache_;
};

// ---- The entry list, least recently used first ----

void ListUnlink(NvxLruCache* c, NvxLruEntry* e) {
  // A missing neighbour means the entry is that end of the list, so the end pointer moves instead.
  if (e->prev)
    e->prev->next = e->next;
  else
    c->lru = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    c->mru = e->prev;
  e->prev = e->next = nullptr;
}

void ListAppendMru(NvxLruCache* c, NvxLruEntry* e) {
  e->prev = c->mru;
  e->next = nullptr;
  if (c->mru)
    c->mru->next = e;
  else
    c->lru = e;
  c->mru = e;
}

// Puts an entry where eviction looks first. Used for the mark itself and for entries removed while
// a mark is set, which thereby land in front of it.
void ListPushLru(NvxLruCache* c, NvxLruEntry* e) {
  e->prev = nullptr;
  e->next = c->lru;
  if (c->lru)
    c->lru->prev = e;
  else
    c->mru = e;
  c->lru = e;
}

// ---- Buckets ----

NvxLruEntry** BucketOf(NvxLruCache* c, uint32_t key) { return &c->buckets[key % BucketCount(c)]; }

// Walks the links rather than the entries, so the head of the chain needs no special case. The
// bucket is computed from the current table size, so this must not run halfway through a growth.
void ChainUnlink(NvxLruCache* c, NvxLruEntry* e) {
  for (NvxLruEntry** p = BucketOf(c, e->key); *p; p = &(*p)->chainNext) {
    if (*p == e) {
      *p = e->chainNext;
      break;
    }
  }
  e->chainNext = nullptr;
}

bool Matches(const NvxLruEntry* e, uint32_t key, int32_t width, int32_t height) {
  if (e->key != key) return false;
  // An object that really is 0 x 0 needs no flag: it matches through the size comparison below.
  if (width == 0 && height == 0 && e->anySize) return true;
  return e->object->width == width && e->object->height == height;
}

// Several entries may share a key and size; the first one in the chain is the answer.
NvxLruEntry* Find(NvxLruCache* c, uint32_t key, int32_t width, int32_t height) {
  for (NvxLruEntry* e = *BucketOf(c, key); e; e = e->chainNext) {
    if (Matches(e, key, width, height)) return e;
  }
  return nullptr;
}

NvxLruEntry* FindKey(NvxLruCache* c, uint32_t key) {
  for (NvxLruEntry* e = *BucketOf(c, key); e; e = e->chainNext) {
    if (e->key == key) return e;
  }
  return nullptr;
}

// Moves every entry to the next prime's buckets; 2 (the old array kept) when it cannot
// be made.
int Grow(NvxLruCache* c) {
  // The caller has checked that a larger prime exists. Only the chains are rebuilt; the use order,
  // count and bytes are untouched.
  int32_t next = c->primeIndex + 1;
  uint32_t n = NvxLruCache_primes[next];
  auto** buckets = static_cast<NvxLruEntry**>(NvxMemory_calloc(n, sizeof(NvxLruEntry*)));
  if (!buckets) return NVX_NO_MEMORY;
  uint32_t old = BucketCount(c);
  for (uint32_t i = 0; i < old; ++i) {
    NvxLruEntry* e = c->buckets[i];
    while (e) {
      // Saved first, because linking the entry into its new chain overwrites the field.
      NvxLruEntry* chainNext = e->chainNext;
      NvxLruEntry** head = &buckets[e->key % n];
      e->chainNext = *head;
      *head = e;
      e = chainNext;
    }
  }
  NvxMemory_free(c->buckets);
  c->buckets = buckets;
  c->primeIndex = next;
  c->threshold = ThresholdOf(n);
  return NVX_OK;
}

// ---- Eviction ----

void DropMark(NvxLruCache* c) {
  if (!c->mark) return;
  ListUnlink(c, c->mark);
  NvxMemory_free(c->mark);
  c->mark = nullptr;
}

// Takes a real entry, not the mark, whose object is null. An object that someone else still
// references survives, as the release drops just the cache's reference.
void Evict(NvxLruCache* c, NvxLruEntry* e) {
  ChainUnlink(c, e);
  ListUnlink(c, e);
  // Subtracts the size recorded at the put, so the total stays right even if the object would
  // report another size now.
  c->totalBytes -= e->bytes;
  c->count--;
  NvxLruObject* object = e->object;
  NvxMemory_free(e);
  object->release(object);
}

// Whether the cache holds at most maxBytes and maxCount.
bool Within(const NvxLruCache* c, uint64_t maxBytes, uint64_t maxCount) {
  return c->totalBytes <= maxBytes && c->count <= maxCount;
}

// Evicts until the cache is within the bounds: first the entries in front of the
// eviction mark (reaching the mark removes it), then, when allowed, from the least
// recently used end.
bool EvictUntil(NvxLruCache* c, uint64_t maxBytes, uint64_t maxCount, bool evictAny) {
  while (c->mark && !Within(c, maxBytes, maxCount)) {
    // This happens even when evictAny is false, so a refused put without room-making also ends the
    // marked period.
    if (c->lru == c->mark) {
      DropMark(c);
      break;
    }
    Evict(c, c->lru);
  }
  // The count check ends the loop on an empty cache when the bounds still cannot be met.
  while (evictAny && c->count > 0 && !Within(c, maxBytes, maxCount)) {
    NvxLruEntry* e = c->lru;
    if (e == c->mark) {
      DropMark(c);
      continue;
    }
    Evict(c, e);
  }
  return Within(c, maxBytes, maxCount);
}

// Room for one more object of `bytes` under the current limits.
bool MakeRoom(NvxLruCache* c, uint64_t bytes, bool evictAny) {
  if (c->byteLimit && bytes > c->byteLimit) {
    // It can never fit: evicting would only empty the cache for nothing.
    return false;
  }
  // The check above keeps this subtraction from wrapping. With a limit of 100 and a new object of
  // 30, at most 70 bytes may stay.
  uint64_t maxBytes = c->byteLimit ? c->byteLimit - bytes : UINT64_MAX;
  uint64_t maxCount = c->countLimit ? uint64_t(c->countLimit) - 1 : UINT64_MAX;
  return EvictUntil(c, maxBytes, maxCount, evictAny);
}

// With a mark set, the entry only changes its place in the list: it stays in its bucket and in the
// totals, so a lookup still finds it, and a hit moves it behind the mark again.
void Unlink(NvxLruCache* c, NvxLruEntry* e) {
  if (!c->mark) {
    Evict(c, e);
    return;
  }
  ListUnlink(c, e);
  ListPushLru(c, e);
}

void ClearLocked(NvxLruCache* c) {
  // The mark has to go first, since the loop below treats whatever it finds in the list as an
  // entry with an object.
  DropMark(c);
  while (c->lru) Evict(c, c->lru);
}

// Given to the device as its source of the cache's size. It takes the cache's mutex, so whatever
// calls it must not hold that mutex.
size_t GlobalBytes() {
  NvxLruCache* cache = NvxLruCache_getGlobal();
  return cache ? size_t(NvxLruCache_totalBytes(cache)) : 0;
}

}  // namespace

int NvxLruCache_create(NvxLruCache** out, uint32_t sizeHint, uint64_t byteLimit, uint32_t countLimit) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  int32_t index = 0;
  while (index < NVX_LRU_PRIME_COUNT - 1 && NvxLruCache_primes[index] < sizeHint) index++;
  // Zeroed memory already gives an empty list, no mark and zero totals.
  auto* c = static_cast<NvxLruCache*>(NvxMemory_calloc(1, sizeof(NvxLruCache)));
  if (!c) return NVX_NO_MEMORY;
  c->buckets = static_cast<NvxLruEntry**>(NvxMemory_calloc(NvxLruCache_primes[index], sizeof(NvxLruEntry*)));
  c->mutex = NvxMutex_create();
  if (!c->buckets || !c->mutex) {
    NvxMemory_free(c->buckets);
    NvxMutex_release(c->mutex);
    NvxMemory_free(c);
    return NVX_NO_MEMORY;
  }
  c->primeIndex = index;
  c->threshold = ThresholdOf(NvxLruCache_primes[index]);
  c->refCount = 1;
  c->countLimit = countLimit ? countLimit : NVX_LRU_NO_COUNT_LIMIT;
  c->byteLimit = byteLimit;
  *out = c;
  return NVX_OK;
}

void NvxLruCache_retain(NvxLruCache* cache) {
  // Relaxed order is enough, because the caller already owns a reference that keeps the cache
  // alive.
  if (cache) __atomic_fetch_add(&cache->refCount, 1, __ATOMIC_RELAXED);
}

void NvxLruCache_release(NvxLruCache* cache) {
  // The last release must see what other threads did before dropping their references, hence the
  // stronger order.
  if (!cache || __atomic_sub_fetch(&cache->refCount, 1, __ATOMIC_ACQ_REL) != 0) return;
  // No lock is needed: with the last reference gone, nobody else may be using the cache.
  ClearLocked(cache);
  NvxMemory_free(cache->buckets);
  NvxMutex_release(cache->mutex);
  NvxMemory_free(cache);
}

// The room is not reserved: once the mutex is released, another thread's put can take it.
int NvxLruCache_makeRoom(NvxLruCache* cache, uint64_t bytes, int makeRoom) {
  if (!cache) return NVX_INVALID_ARGUMENT;
  Locked lock(cache);
  return MakeRoom(cache, bytes, makeRoom != 0) ? NVX_OK : NVX_FAILED;
}

int NvxLruCache_put(NvxLruCache* cache, uint32_t key, int anySize, NvxLruObject* object) {
  return NvxLruCache_putEx(cache, key, anySize, object, 1);
}

int NvxLruCache_putEx(NvxLruCache* cache, uint32_t key, int anySize, NvxLruObject* object, int makeRoom) {
  if (!cache || !object) return NVX_INVALID_ARGUMENT;
  // Asked before locking, so the object's own code does not run under the mutex here.
  uint32_t bytes = object->usedBytes(object);
  Locked lock(cache);
  // Making room comes before the growth check because evictions lower the count and can make
  // growth needless. They are not undone if a later step fails.
  if (!MakeRoom(cache, bytes, makeRoom != 0)) return NVX_FAILED;
  // Counts the entry about to be added: with 257 buckets the 192nd put moves to 509 first.
  if (cache->count + 1 >= cache->threshold) {
    if (cache->primeIndex == NVX_LRU_PRIME_COUNT - 1) return NVX_FAILED;
    int status = Grow(cache);
    if (status != NVX_OK) return status;
  }
  auto* e = static_cast<NvxLruEntry*>(NvxMemory_calloc(1, sizeof(NvxLruEntry)));
  if (!e) return NVX_NO_MEMORY;
  e->key = key;
  e->object = object;
  e->bytes = bytes;
  e->anySize = anySize ? 1 : 0;
  // An entry already stored under the same key and size is not replaced; the new one goes in front
  // of it in the chain.
  NvxLruEntry** head = BucketOf(cache, key);
  e->chainNext = *head;
  *head = e;
  ListAppendMru(cache, e);
  cache->count++;
  cache->totalBytes += bytes;
  return NVX_OK;
}

int NvxLruCache_get(NvxLruCache* cache, uint32_t key, int32_t width, int32_t height, NvxLruObject** out) {
  if (!cache) return 0;
  Locked lock(cache);
  NvxLruEntry* e = Find(cache, key, width, height);
  if (!e) return 0;
  // This also rescues an entry removed under the mark, as it is no longer in front of it.
  ListUnlink(cache, e);
  ListAppendMru(cache, e);
  if (out) {
    // Taken while the mutex is held, so another thread cannot evict and free the object in
    // between.
    __atomic_fetch_add(&e->object->refCount, 1, __ATOMIC_RELAXED);
    *out = e->object;
  }
  return 1;
}

int NvxLruCache_remove(NvxLruCache* cache, uint32_t key, int32_t width, int32_t height) {
  if (!cache) return NVX_INVALID_ARGUMENT;
  Locked lock(cache);
  NvxLruEntry* e = Find(cache, key, width, height);
  if (!e) return NVX_FAILED;
  Unlink(cache, e);
  return NVX_OK;
}

// Ignores the size and takes one entry per call; others under the same key stay.
int NvxLruCache_removeKey(NvxLruCache* cache, uint32_t key) {
  if (!cache) return NVX_INVALID_ARGUMENT;
  Locked lock(cache);
  NvxLruEntry* e = FindKey(cache, key);
  if (!e) return NVX_FAILED;
  Unlink(cache, e);
  return NVX_OK;
}

void NvxLruCache_clear(NvxLruCache* cache) {
  if (!cache) return;
  Locked lock(cache);
  ClearLocked(cache);
}

void NvxLruCache_trim(NvxLruCache* cache, int percent) {
  if (!cache || percent > 99) return;
  if (percent < 0) percent = 0;
  Locked lock(cache);
  // Only one of the two bounds is narrowed below; the other stays unlimited.
  uint64_t maxBytes = UINT64_MAX, maxCount = UINT64_MAX;
  if (cache->byteLimit) {
    maxBytes = cache->byteLimit * uint64_t(percent) / 100;
  } else if (cache->countLimit != NVX_LRU_NO_COUNT_LIMIT) {
    maxCount = uint64_t(cache->countLimit) * uint64_t(percent) / 100;
  } else {
    maxBytes = cache->totalBytes * uint64_t(percent) / 100;
  }
  EvictUntil(cache, maxBytes, maxCount, true);
}

void NvxLruCache_setByteLimit(NvxLruCache* cache, uint64_t limit) {
  if (!cache) return;
  Locked lock(cache);
  cache->byteLimit = limit;
  // A limit of 0 means none, so nothing is evicted for it.
  if (limit) EvictUntil(cache, limit, UINT64_MAX, true);
}

uint64_t NvxLruCache_totalBytes(NvxLruCache* cache) {
  if (!cache) return 0;
  Locked lock(cache);
  return cache->totalBytes;
}

int NvxLruCache_setEvictionMark(NvxLruCache* cache) {
  if (!cache) return NVX_INVALID_ARGUMENT;
  Locked lock(cache);
  // An existing mark keeps its place, and with it the entries already removed in front of it.
  if (cache->mark) return NVX_OK;
  auto* mark = static_cast<NvxLruEntry*>(NvxMemory_calloc(1, sizeof(NvxLruEntry)));
  if (!mark) return NVX_NO_MEMORY;
  cache->mark = mark;
  ListPushLru(cache, mark);
  return NVX_OK;
}

// Looks at sizes only: no entry changes its place in the use order and no reference is handed out.
int NvxLruCache_findNearestSize(NvxLruCache* cache, uint32_t key, int32_t width, int32_t height, int32_t* w1,
                                int32_t* h1, int32_t* w2, int32_t* h2) {
  if (!cache) return 0;
  Locked lock(cache);
  int answer = 0;
  int64_t area = int64_t(width) * height;
  // Starting at -1 lets an entry of area 0 count as the largest smaller one.
  int64_t smallerArea = -1, largerExcess = 0;
  int32_t sw = 0, sh = 0, lw = 0, lh = 0;
  for (NvxLruEntry* e = *BucketOf(cache, key); e; e = e->chainNext) {
    if (e->key != key) continue;
    int32_t ew = e->object->width, eh = e->object->height;
    if (ew == width && eh == height) {
      // Overrides candidates met earlier; the answer has both bits set, so both pairs are written
      // below.
      sw = lw = ew;
      sh = lh = eh;
      answer = NVX_LRU_NEAREST_EXACT;
      break;
    }
    int64_t entryArea = int64_t(ew) * eh;
    // Width decides before area: for 25 x 25, an entry of 20 x 40 is smaller although its area is
    // 800 against 625.
    if (ew < width || (ew == width && eh < height)) {
      if (entryArea > smallerArea) {
        smallerArea = entryArea;
        sw = ew;
        sh = eh;
        answer |= NVX_LRU_NEAREST_SMALLER;
      }
    } else {
      int64_t excess = entryArea > area ? entryArea - area : 1;
      // The first candidate is taken whatever its excess; later ones must be strictly closer, so
      // ties keep the one met first.
      if (!(answer & NVX_LRU_NEAREST_LARGER) || excess < largerExcess) {
        largerExcess = excess;
        lw = ew;
        lh = eh;
        answer |= NVX_LRU_NEAREST_LARGER;
      }
    }
  }
  if (answer & NVX_LRU_NEAREST_SMALLER) {
    if (w1) *w1 = sw;
    if (h1) *h1 = sh;
  }
  if (answer & NVX_LRU_NEAREST_LARGER) {
    if (w2) *w2 = lw;
    if (h2) *h2 = lh;
  }
  return answer;
}

void NvxLruCache_onMemoryEvent(void* userData, int32_t event, void* data) {
  auto* cache = static_cast<NvxLruCache*>(userData);
  if (event == NVX_MEMORY_EVENT_PRESSURE && data) {
    int level = *static_cast<int*>(data);
    if (level == 0) {
      NvxLruCache_trim(cache, 50);
      return;
    }
    if (level == 1) {
      NvxLruCache_trim(cache, 30);
      return;
    }
  }
  // Reached by pressure of any other level, by pressure without a level, and by the request to
  // free everything.
  if (event == NVX_MEMORY_EVENT_PRESSURE || event == NVX_MEMORY_EVENT_FREE_ALL) NvxLruCache_clear(cache);
}

int NvxLruCache_createGlobal(void) {
  NvxGlobals* globals = NvxGlobals_get();
  if (globals->objectCache) return NVX_FAILED;
  NvxLruCache* cache = nullptr;
  int status = NvxLruCache_create(&cache, kGlobalSizeHint, 0, 0);
  if (status != NVX_OK) return status;
  // Stored before the device is asked for a limit, because the size source finds the cache through
  // this record.
  globals->objectCache = cache;
  NvxDevice_setCacheBytesSource(GlobalBytes);
  uint32_t limit = NvxDevice_getCacheByteLimit();
  // A device limit of 0 would read as "no limit" here, so 1 stands in and keeps the cache
  // practically empty.
  NvxLruCache_setByteLimit(cache, limit ? limit : 1);
  // Without a hub (a runtime started without it) the cache simply hears no events.
  NvxMemoryEvents_addListener(NvxLruCache_onMemoryEvent, cache);
  return NVX_OK;
}

NvxLruCache* NvxLruCache_getGlobal(void) { return NvxGlobals_get()->objectCache; }

void NvxLruCache_updateByteLimit(void) {
  NvxLruCache* cache = NvxLruCache_getGlobal();
  if (!cache) return;
  uint32_t limit = NvxDevice_getCacheByteLimit();  // reads the cache's bytes: not under its lock
  NvxLruCache_setByteLimit(cache, limit ? limit : 1);
}

// Cuts off the memory events and the size source before giving up the cache, so neither reaches it
// afterwards. Only the global reference is dropped; other holders keep the cache alive.
void NvxLruCache_destroyGlobal(void) {
  NvxGlobals* globals = NvxGlobals_get();
  NvxLruCache* cache = globals->objectCache;
  if (!cache) return;
  NvxMemoryEvents_removeListener(NvxLruCache_onMemoryEvent, cache);
  NvxDevice_setCacheBytesSource(nullptr);
  globals->objectCache = nullptr;
  NvxLruCache_release(cache);
}
