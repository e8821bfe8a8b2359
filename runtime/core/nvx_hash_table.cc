/*
 * Implements a hash table of pointer pairs and, on top of it, a reference-counted map. Put and get
 * both hash the key, find its bucket through FindBucket, then scan that bucket's pairs with the
 * compare function. The map stores each entry twice: in the table, keyed by the entry's own key,
 * for lookup, and on a list that owns it. The table therefore gets no free functions from the map,
 * and a replaced entry must leave the table before its key is freed.
 */
#include "runtime/core/nvx_hash_table.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

// The count fields are uint16_t, so one more than this would wrap them to 0.
constexpr uint32_t kMaxCount = 65535;

// Index of the first bucket whose hash is >= hash (binary search of a sorted table).
uint32_t LowerBucket(const NvxHashTable* t, uint32_t hash) {
  // With hashes 10, 20, 30 and a search for 25: mid 1 holds 20, so low becomes 2; mid 2 holds 30,
  // so high becomes 2 and the result is 2, the place where 25 belongs. A hash above all others
  // gives bucketCount, which callers must check before reading.
  uint32_t low = 0, high = t->bucketCount;
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    if (t->buckets[mid].hash < hash)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

NvxHashBucket* FindBucket(const NvxHashTable* t, uint32_t hash) {
  // The hash is the index here, so null means out of range; in a sorted table null means that no
  // bucket has this hash yet.
  if (t->directIndexed) return hash < t->bucketCount ? &t->buckets[hash] : nullptr;
  uint32_t at = LowerBucket(t, hash);
  return at < t->bucketCount && t->buckets[at].hash == hash ? &t->buckets[at] : nullptr;
}

void ClearBucket(NvxHashTable* t, NvxHashBucket* b) {
  for (uint32_t i = 0; i < b->pairCount; i++) {
    if (t->valueFree) t->valueFree(b->pairs[i].value);
    if (t->keyFree) t->keyFree(b->pairs[i].key);
  }
  NvxMemory_free(b->pairs);
  b->pairs = nullptr;
  b->pairCount = b->pairCapacity = 0;
}

}  // namespace

int NvxHashTable_create(NvxHashTable** out, NvxKeyCompareFunc compare, NvxHashFunc hash, NvxFreeFunc keyFree,
                        NvxFreeFunc valueFree, uint16_t bucketCount) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!compare || !hash) return NVX_INVALID_ARGUMENT;
  auto* t = static_cast<NvxHashTable*>(NvxMemory_calloc(1, sizeof(NvxHashTable)));
  if (!t) return NVX_NO_MEMORY;
  t->compare = compare;
  t->hash = hash;
  t->keyFree = keyFree;
  t->valueFree = valueFree;
  // A count of 0 leaves a sorted table without bucket storage until the first put.
  if (bucketCount > 0) {
    t->buckets = static_cast<NvxHashBucket*>(NvxMemory_calloc(bucketCount, sizeof(NvxHashBucket)));
    if (!t->buckets) {
      NvxMemory_free(t);
      return NVX_NO_MEMORY;
    }
    for (uint32_t i = 0; i < bucketCount; i++) t->buckets[i].hash = i;
    t->bucketCount = t->bucketCapacity = bucketCount;
    t->bucketsAllocated = bucketCount;
    t->directIndexed = 1;
  }
  *out = t;
  return NVX_OK;
}

int NvxHashTable_put(NvxHashTable* t, void* value, void* key) {
  if (!t) return NVX_INVALID_ARGUMENT;
  uint32_t hash = t->hash(key);
  NvxHashBucket* b = FindBucket(t, hash);
  if (!b) {
    if (t->directIndexed) return NVX_INVALID_ARGUMENT;
    if (t->bucketCount >= kMaxCount) return NVX_OVERFLOW;
    if (t->bucketCount >= t->bucketsAllocated) {
      // Storage goes 0, 4, 8 and so on up to 32768, where doubling would give 65536 and the limit
      // cuts it to 65535.
      uint32_t target = std::min<uint32_t>(kMaxCount, std::max<uint32_t>(4, t->bucketsAllocated * 2));
      void* grown = NvxMemory_realloc(t->buckets, target * sizeof(NvxHashBucket));
      if (!grown) return NVX_NO_MEMORY;
      t->buckets = static_cast<NvxHashBucket*>(grown);
      t->bucketsAllocated = target;
    }
    uint32_t at = LowerBucket(t, hash);
    // Opens a gap at the sorted position; a bucket that belongs at the end moves zero bytes.
    std::memmove(&t->buckets[at + 1], &t->buckets[at], (t->bucketCount - at) * sizeof(NvxHashBucket));
    // The old contents of this slot now live one place up, with their pairs pointer, so they are
    // overwritten and not freed.
    t->buckets[at] = NvxHashBucket{hash, nullptr, 0, 0};
    t->bucketCount++;
    t->bucketCapacity = std::max(t->bucketCapacity, t->bucketCount);
    b = &t->buckets[at];
  }
  for (uint32_t i = 0; i < b->pairCount; i++) {
    NvxHashPair& pair = b->pairs[i];
    if (t->compare(pair.key, key) != 0) continue;
    if (pair.key == key && pair.value == value) return NVX_OK;
    // A pointer that is passed again stays in the pair, so it must not be freed. With the same key
    // pointer and a new value, only the old value goes.
    if (pair.value != value && t->valueFree) t->valueFree(pair.value);
    if (pair.key != key && t->keyFree) t->keyFree(pair.key);
    pair.key = key;
    pair.value = value;
    return NVX_OK;
  }
  if (b->pairCount >= kMaxCount) return NVX_OVERFLOW;
  if (b->pairCount == b->pairCapacity) {
    void* grown = NvxMemory_realloc(b->pairs, (b->pairCapacity + 1u) * sizeof(NvxHashPair));
    if (!grown) return NVX_NO_MEMORY;
    b->pairs = static_cast<NvxHashPair*>(grown);
    b->pairCapacity++;
  }
  b->pairs[b->pairCount++] = NvxHashPair{key, value};
  return NVX_OK;
}

void* NvxHashTable_get(const NvxHashTable* t, const void* key) {
  if (!t) return nullptr;
  const NvxHashBucket* b = FindBucket(t, t->hash(key));
  if (!b) return nullptr;
  for (uint32_t i = 0; i < b->pairCount; i++)
    if (t->compare(b->pairs[i].key, key) == 0) return b->pairs[i].value;
  return nullptr;
}

void NvxHashTable_clear(NvxHashTable* t) {
  if (!t) return;
  for (uint32_t i = 0; i < t->bucketCount; i++) ClearBucket(t, &t->buckets[i]);
  // A direct-indexed table needs its fixed buckets for later lookups. A sorted one drops them from
  // the count but keeps the array for reuse.
  if (!t->directIndexed) t->bucketCount = 0;
}

void NvxHashTable_destroy(NvxHashTable* t) {
  if (!t) return;
  NvxHashTable_clear(t);
  NvxMemory_free(t->buckets);
  NvxMemory_free(t);
}

// ---- NvxMap ----

int NvxMap_create(NvxMap** out, uint16_t bucketCount, const NvxTypeDescriptor* keyType, NvxHashFunc hash,
                  const NvxTypeDescriptor* valueType) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!keyType || !valueType || !hash || !keyType->compare) return NVX_INVALID_ARGUMENT;
  auto* map = static_cast<NvxMap*>(NvxMemory_calloc(1, sizeof(NvxMap)));
  if (!map) return NVX_NO_MEMORY;
  // The table does not free: the entries own the keys and values.
  int status = NvxHashTable_create(&map->table, keyType->compare, hash, nullptr, nullptr, bucketCount);
  if (status != NVX_OK) {
    NvxMemory_free(map);
    return status;
  }
  map->refCount = 1;
  NvxList_init(&map->entries);
  // The descriptors are copied, so the caller's need not outlive this call; entries point at these
  // copies.
  map->keyType = *keyType;
  map->valueType = *valueType;
  *out = map;
  return NVX_OK;
}

void NvxMap_retain(NvxMap* map) {
  if (map) map->refCount++;
}

void NvxMap_release(NvxMap* map) {
  if (!map || --map->refCount > 0) return;
  // The entries go first, while the descriptors inside the map still exist. The table then holds
  // stale pointers, but it has no free functions and does not follow them.
  NvxList_destroy(&map->entries);
  NvxHashTable_destroy(map->table);
  NvxMemory_free(map);
}

// Release hook of the entry nodes. The cast relies on node being the first member of NvxMapEntry.
// A null key or value is skipped, which NvxMap_put uses to hand a pointer over to a newer entry.
void NvxMap_releaseEntry(NvxListNode* node) {
  if (!node) return;
  auto* entry = reinterpret_cast<NvxMapEntry*>(node);
  if (entry->key && entry->keyType && entry->keyType->free) entry->keyType->free(entry->key);
  if (entry->value && entry->valueType && entry->valueType->free) entry->valueType->free(entry->value);
  NvxListNode_destroy(node);
}

int NvxMap_put(NvxMap* map, void* key, void* value, int copyKey, int copyValue) {
  if (!map) return NVX_INVALID_ARGUMENT;
  // Checked before anything is copied or allocated, so a refusal leaves both pointers with the
  // caller.
  if ((copyKey && !map->keyType.copy) || (copyValue && !map->valueType.copy)) return NVX_INVALID_ARGUMENT;
  void* storedKey = key;
  void* storedValue = value;
  if (copyKey && !(storedKey = map->keyType.copy(key))) return NVX_NO_MEMORY;
  if (copyValue && !(storedValue = map->valueType.copy(value))) {
    if (copyKey && map->keyType.free) map->keyType.free(storedKey);
    return NVX_NO_MEMORY;
  }
  NvxListNode* node = nullptr;
  int status = NvxListNode_create(&node, sizeof(NvxMapEntry), NvxMap_releaseEntry);
  if (status != NVX_OK) {
    if (copyKey && map->keyType.free) map->keyType.free(storedKey);
    if (copyValue && map->valueType.free) map->valueType.free(storedValue);
    return status;
  }
  auto* entry = reinterpret_cast<NvxMapEntry*>(node);
  entry->key = storedKey;
  entry->value = storedValue;
  entry->keyType = &map->keyType;
  entry->valueType = &map->valueType;

  // Must be read before the put, which overwrites the pair's value and would lose the old entry.
  auto* previous = static_cast<NvxMapEntry*>(NvxHashTable_get(map->table, key));
  // The pair takes storedKey as well as the new entry. If it kept the old key, it would point to
  // freed memory once the previous entry is released below.
  status = NvxHashTable_put(map->table, entry, storedKey);
  if (status != NVX_OK) {
    // Only what the map copied is freed; the caller keeps what it passed in.
    if (!copyKey) entry->key = nullptr;
    if (!copyValue) entry->value = nullptr;
    auto freeIfOwned = [](const NvxTypeDescriptor& type, void* p) {
      if (p && type.free) type.free(p);
    };
    freeIfOwned(map->keyType, entry->key);
    freeIfOwned(map->valueType, entry->value);
    NvxListNode_destroy(node);
    return status;
  }
  NvxListNode_append(node, &map->entries);
  // One entry per key: the replaced entry leaves the list and is released.
  if (previous) {
    // A key or value passed again by pointer now belongs to the new entry.
    if (previous->key == entry->key) previous->key = nullptr;
    if (previous->value == entry->value) previous->value = nullptr;
    // Runs NvxMap_releaseEntry on the old entry, which frees what it still owns and then the
    // record.
    NvxListNode_unlink(&previous->node, 1);
  }
  return NVX_OK;
}

int NvxMap_get(const NvxMap* map, const void* key, void** out) {
  if (!map || !out) return NVX_INVALID_ARGUMENT;
  auto* entry = static_cast<NvxMapEntry*>(NvxHashTable_get(map->table, key));
  if (!entry) return NVX_NO_SUCH_ITEM;
  *out = entry->value;
  return NVX_OK;
}
