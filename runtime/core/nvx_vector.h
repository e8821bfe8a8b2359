// _NvxVector: the runtime's dynamic array of fixed-size items stored by value, with
// sorted insert and binary search. The first items may live in caller-provided inline
// storage (typically a stack or struct buffer); the rest live in a heap part. Item i is
// inline when i < inlineCount, else at heap slot i - inlineCount.
//
// A vector belongs to one thread at a time. It never holds more than 65,535 items: an
// append or insert beyond that fails with NVX_OVERFLOW.
#pragma once

#include <cstdint>

typedef void (*NvxItemDestructor)(void* item);
// Compares an item with a key: negative, 0 or positive.
typedef int (*NvxCompareFunc)(const void* item, const void* key);

struct _NvxVector {
  uint8_t* heapItems;            // heap part of the storage, null when there is none
  uint8_t* inlineItems;          // caller storage for the first items, null when there is none
  uint16_t inlineCount;          // items the inline storage holds
  uint16_t capacity;             // inline count plus the slots of the heap part
  uint16_t count;                // items in use
  uint16_t itemSize;             // bytes per item
  NvxItemDestructor destructor;  // run on an item the vector drops; may be null

  // Private. The heap part grows by 5 slots as far as `capacity` tells, but its
  // storage grows geometrically so that bulk appends stay linear.
  uint32_t heapAllocated;  // slots actually allocated in heapItems
  uint8_t headerOwned;     // the header was allocated by create/createInBuffer
};
typedef struct _NvxVector NvxVector;

enum : uint32_t { NVX_VECTOR_MAX_ITEMS = 65535, NVX_VECTOR_GROWTH = 5 };

int NvxVector_create(NvxVector** out, uint16_t itemSize, NvxItemDestructor destructor, uint16_t initialCapacity);
// Header at the start of the caller's buffer when it fits, the rest of the buffer as
// inline storage; otherwise an allocated header with the whole buffer inline.
int NvxVector_createInBuffer(NvxVector** out, uint16_t itemSize, NvxItemDestructor destructor, void* buffer,
                             uint32_t bufferSize, uint16_t initialCapacity);
// Initialises a vector record owned by the caller (release it with NvxVector_deinit).
int NvxVector_init(NvxVector* vector, uint16_t itemSize, NvxItemDestructor destructor, void* inlineStorage,
                   uint32_t inlineBytes, uint16_t initialCapacity);
void NvxVector_destroy(NvxVector* vector);
void NvxVector_deinit(NvxVector* vector);

uint16_t NvxVector_count(const NvxVector* vector);
uint16_t NvxVector_capacity(const NvxVector* vector);
// Item i without a range check.
void* NvxVector_at(const NvxVector* vector, uint32_t i);
int NvxVector_get(const NvxVector* vector, int32_t i, void** out);

// Copies the item in (a null item leaves the new slot as the storage holds it).
int NvxVector_append(NvxVector* vector, const void* item);
int NvxVector_insert(NvxVector* vector, int32_t i, const void* item);
int NvxVector_removeLast(NvxVector* vector);
int NvxVector_removeRange(NvxVector* vector, int32_t first, int32_t end);
void NvxVector_clear(NvxVector* vector);
void NvxVector_destroyItem(NvxVector* vector, int32_t i);
int NvxVector_setCount(NvxVector* vector, int32_t n);
int NvxVector_setCapacity(NvxVector* vector, int32_t n);
int NvxVector_adjustCapacity(NvxVector* vector, int32_t delta);

int32_t NvxVector_indexOfEx(const NvxVector* vector, const void* key, NvxCompareFunc compare, int last);
int32_t NvxVector_lowerBound(const NvxVector* vector, const void* key, NvxCompareFunc compare);
int32_t NvxVector_findSorted(const NvxVector* vector, const void* key, NvxCompareFunc compare);
int32_t NvxVector_findSortedEx(const NvxVector* vector, const void* key, NvxCompareFunc compare, int lowerBound);
// Inserts at the lower bound: a new item goes before the items equal to it.
int NvxVector_insertSorted(NvxVector* vector, const void* item, NvxCompareFunc compare);
int NvxVector_insertOrReplaceSorted(NvxVector* vector, const void* item, NvxCompareFunc compare, int replace);
