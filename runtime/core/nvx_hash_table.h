// NvxHashTable: pointer keys and values bucketed by a 32-bit hash, and NvxMap, a
// reference-counted map over it that owns its entries.
//
// A table is either direct-indexed (created with a bucket count: bucket i has hash i
// and the hash function must return values below the count) or sorted (only the
// buckets in use, in ascending hash order, found by binary search). One thread at a time.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_list.h"

typedef int (*NvxKeyCompareFunc)(const void* a, const void* b);  // 0 when equal
typedef uint32_t (*NvxHashFunc)(const void* key);
typedef void (*NvxFreeFunc)(void* p);

struct NvxHashPair {
  void* key;
  void* value;
};

struct NvxHashBucket {
  uint32_t hash;
  NvxHashPair* pairs;
  uint16_t pairCount;
  uint16_t pairCapacity;  // grows by one pair at a time
};

struct NvxHashTable {
  NvxKeyCompareFunc compare;
  NvxHashFunc hash;
  NvxFreeFunc keyFree;    // may be null
  NvxFreeFunc valueFree;  // may be null
  NvxHashBucket* buckets;
  uint16_t bucketCount;
  uint16_t bucketCapacity;  // grows by one bucket at a time in a sorted table
  uint8_t directIndexed;

  uint32_t bucketsAllocated;  // private: storage behind bucketCapacity, grown geometrically
};

// 4 when out, compare or hash is null; 2 when out of memory. bucketCount > 0 makes
// the table direct-indexed.
int NvxHashTable_create(NvxHashTable** out, NvxKeyCompareFunc compare, NvxHashFunc hash, NvxFreeFunc keyFree,
                        NvxFreeFunc valueFree, uint16_t bucketCount);
// Stores the pair. An equal key already present: the same key and value pointers change
// nothing; otherwise the old value and key are freed and the new pair takes their place.
// 4 when a direct-indexed table's hash is out of range; 5 when a bucket or the bucket
// array is full (65,535); 2 when out of memory (nothing changes).
int NvxHashTable_put(NvxHashTable* table, void* value, void* key);
// The value of the first equal key, or null.
void* NvxHashTable_get(const NvxHashTable* table, const void* key);
void NvxHashTable_clear(NvxHashTable* table);
void NvxHashTable_destroy(NvxHashTable* table);

// A type descriptor: how the map copies, frees and compares its keys or values.
struct NvxTypeDescriptor {
  void* (*copy)(const void* value);  // null on failure; may be absent
  void (*free)(void* value);         // may be absent
  int (*compare)(const void* a, const void* b);
};

struct NvxMapEntry {
  NvxListNode node;  // on the map's entry list; release is NvxMap_releaseEntry
  void* key;
  void* value;
  const NvxTypeDescriptor* keyType;
  const NvxTypeDescriptor* valueType;
};

// The map's entries own their keys and values; its table only indexes them (key ->
// entry), so each key and value is freed exactly once, when its entry is released.
struct NvxMap {
  NvxHashTable* table;
  int32_t refCount;
  NvxList entries;
  NvxTypeDescriptor keyType;
  NvxTypeDescriptor valueType;
};

int NvxMap_create(NvxMap** out, uint16_t bucketCount, const NvxTypeDescriptor* keyType, NvxHashFunc hash,
                  const NvxTypeDescriptor* valueType);
void NvxMap_retain(NvxMap* map);
void NvxMap_release(NvxMap* map);
// Stores key -> value, copying either through its descriptor when asked (4 when the
// descriptor cannot copy, 2 when a copy fails). A key already present has its entry
// replaced. Without copies the map takes ownership of the key and value on success.
int NvxMap_put(NvxMap* map, void* key, void* value, int copyKey, int copyValue);
// The value through out, or 531 when the key is absent.
int NvxMap_get(const NvxMap* map, const void* key, void** out);
void NvxMap_releaseEntry(NvxListNode* entry);
