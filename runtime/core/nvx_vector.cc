/*
 * Stores fixed-size items in two blocks that act as one array: the caller's inline storage first,
 * then a heap block. Slot turns an index into an address, and MoveItems shifts items across the
 * seam between the blocks. Appends and inserts pass through GrowForOne, explicit sizes through
 * NvxVector_setCapacity, and both reserve memory before they change the count or the capacity, so
 * a failed allocation leaves the items as they were. The sorted functions all build on
 * NvxVector_lowerBound and need items already ordered by the same comparison.
 */
#include "runtime/core/nvx_vector.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

inline uint8_t* Slot(const NvxVector* v, uint32_t i) {
  if (i < v->inlineCount) return v->inlineItems + size_t(i) * v->itemSize;
  return v->heapItems + size_t(i - v->inlineCount) * v->itemSize;
}

// Makes room for at least `slots` heap slots. Exact sizing is used for explicit
// capacity requests; growth from appends asks for geometric headroom.
int ReserveHeap(NvxVector* v, uint32_t slots, bool geometric) {
  // Headroom from earlier geometric growth is used up here without touching the allocator.
  if (slots <= v->heapAllocated) return NVX_OK;
  uint32_t target = slots;
  if (geometric) {
    // With 22 slots allocated and 25 needed, the target is max(25, 33) = 33, so the next step to
    // 30 needs no reallocation.
    target = std::max<uint32_t>(slots, v->heapAllocated + v->heapAllocated / 2);
    target = std::min<uint32_t>(target, NVX_VECTOR_MAX_ITEMS);
  }
  void* grown = NvxMemory_realloc(v->heapItems, size_t(target) * v->itemSize);
  // The old block and its size are still recorded in the vector, so the caller can report the
  // failure and carry on.
  if (!grown) return NVX_NO_MEMORY;
  v->heapItems = static_cast<uint8_t*>(grown);
  v->heapAllocated = target;
  return NVX_OK;
}

// Shrinks the heap storage to exactly `slots`.
void TrimHeap(NvxVector* v, uint32_t slots) {
  if (slots >= v->heapAllocated) return;
  // Zero slots are freed explicitly, so the result does not hang on what a reallocation to size 0
  // returns.
  if (slots == 0) {
    NvxMemory_free(v->heapItems);
    v->heapItems = nullptr;
    v->heapAllocated = 0;
    return;
  }
  void* shrunk = NvxMemory_realloc(v->heapItems, size_t(slots) * v->itemSize);
  if (shrunk) {  // a failed shrink keeps the larger block, which is still valid
    v->heapItems = static_cast<uint8_t*>(shrunk);
    v->heapAllocated = slots;
  }
}

// Makes room for one more item: the capacity grows by 5 slots when the vector is full.
int GrowForOne(NvxVector* v) {
  if (v->count >= NVX_VECTOR_MAX_ITEMS) return NVX_OVERFLOW;
  if (v->count < v->capacity) return NVX_OK;
  // The cap keeps the sum within 16 bits, so the cast below loses nothing.
  uint32_t newCapacity = std::min<uint32_t>(v->capacity + NVX_VECTOR_GROWTH, NVX_VECTOR_MAX_ITEMS);
  int status = ReserveHeap(v, newCapacity - v->inlineCount, true);
  if (status != NVX_OK) return status;
  v->capacity = static_cast<uint16_t>(newCapacity);
  return NVX_OK;
}

// Number of items from index i on that are contiguous in storage.
inline uint32_t RunForward(const NvxVector* v, uint32_t i) {
  // The heap part has no seam after it, so the run is unlimited and the caller's item count bounds
  // it.
  return i < v->inlineCount ? v->inlineCount - i : UINT32_MAX;
}
// Number of items ending just before index end that are contiguous in storage.
inline uint32_t RunBackward(const NvxVector* v, uint32_t end) {
  // With 2 inline items and end 5, the run is the 3 heap items; with end 2 it is the 2 inline
  // ones.
  return end <= v->inlineCount ? end : end - v->inlineCount;
}

// memmove of n items from index src to index dst across the inline/heap boundary.
void MoveItems(NvxVector* v, uint32_t dst, uint32_t src, uint32_t n) {
  if (n == 0 || dst == src) return;
  if (dst < src) {
    while (n > 0) {
      uint32_t chunk = std::min({n, RunForward(v, src), RunForward(v, dst)});
      std::memmove(Slot(v, dst), Slot(v, src), size_t(chunk) * v->itemSize);
      dst += chunk;
      src += chunk;
      n -= chunk;
    }
  } else {
    uint32_t dstEnd = dst + n, srcEnd = src + n;
    while (n > 0) {
      uint32_t chunk = std::min({n, RunBackward(v, srcEnd), RunBackward(v, dstEnd)});
      dstEnd -= chunk;
      srcEnd -= chunk;
      std::memmove(Slot(v, dstEnd), Slot(v, srcEnd), size_t(chunk) * v->itemSize);
      n -= chunk;
    }
  }
}

// Runs the destructor on the half-open range [first, end) and changes neither bytes nor count.
// Callers run it before they overwrite or shift the slots.
void DestroyItems(NvxVector* v, uint32_t first, uint32_t end) {
  if (!v->destructor) return;
  for (uint32_t i = first; i < end; i++) v->destructor(Slot(v, i));
}

}  // namespace

int NvxVector_init(NvxVector* v, uint16_t itemSize, NvxItemDestructor destructor, void* inlineStorage,
                   uint32_t inlineBytes, uint16_t initialCapacity) {
  if (!v || itemSize == 0) return NVX_INVALID_ARGUMENT;
  // Whatever the record held is forgotten, not released, so a vector in use must be deinitialised
  // first. This also clears headerOwned, so NvxVector_destroy leaves a caller's record alone.
  std::memset(v, 0, sizeof(*v));
  v->itemSize = itemSize;
  v->destructor = destructor;
  if (inlineStorage) {
    v->inlineItems = static_cast<uint8_t*>(inlineStorage);
    // Whole items only: 10 bytes of storage hold 2 items of 4 bytes, and the last 2 bytes stay
    // unused.
    v->inlineCount = static_cast<uint16_t>(std::min<uint32_t>(inlineBytes / itemSize, NVX_VECTOR_MAX_ITEMS));
  }
  v->capacity = v->inlineCount;
  if (initialCapacity > v->inlineCount) {
    int status = ReserveHeap(v, initialCapacity - v->inlineCount, false);
    if (status != NVX_OK) return status;
    v->capacity = initialCapacity;
  }
  return NVX_OK;
}

int NvxVector_create(NvxVector** out, uint16_t itemSize, NvxItemDestructor destructor, uint16_t initialCapacity) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (itemSize == 0) return NVX_INVALID_ARGUMENT;
  auto* v = static_cast<NvxVector*>(NvxMemory_alloc(sizeof(NvxVector)));
  if (!v) return NVX_NO_MEMORY;
  int status = NvxVector_init(v, itemSize, destructor, nullptr, 0, initialCapacity);
  if (status != NVX_OK) {
    NvxMemory_free(v);
    return status;
  }
  // Set after the init call, which zeroes the whole record.
  v->headerOwned = 1;
  *out = v;
  return NVX_OK;
}

int NvxVector_createInBuffer(NvxVector** out, uint16_t itemSize, NvxItemDestructor destructor, void* buffer,
                             uint32_t bufferSize, uint16_t initialCapacity) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (itemSize == 0 || (!buffer && bufferSize > 0)) return NVX_INVALID_ARGUMENT;
  // The header is used in place, so a misaligned buffer takes the second path, where it serves
  // purely as item storage.
  bool aligned = reinterpret_cast<uintptr_t>(buffer) % alignof(NvxVector) == 0;
  if (buffer && aligned && bufferSize >= sizeof(NvxVector)) {
    auto* v = static_cast<NvxVector*>(buffer);
    // The item storage starts right behind the header, and headerOwned stays 0 because the header
    // belongs to the caller's buffer.
    int status = NvxVector_init(v, itemSize, destructor, v + 1, bufferSize - sizeof(NvxVector), initialCapacity);
    if (status == NVX_OK) *out = v;
    return status;
  }
  auto* v = static_cast<NvxVector*>(NvxMemory_alloc(sizeof(NvxVector)));
  if (!v) return NVX_NO_MEMORY;
  int status = NvxVector_init(v, itemSize, destructor, buffer, bufferSize, initialCapacity);
  if (status != NVX_OK) {
    NvxMemory_free(v);
    return status;
  }
  v->headerOwned = 1;
  *out = v;
  return NVX_OK;
}

void NvxVector_deinit(NvxVector* v) {
  if (!v) return;
  DestroyItems(v, 0, v->count);
  NvxMemory_free(v->heapItems);
  v->heapItems = nullptr;
  v->heapAllocated = 0;
  v->count = 0;
  v->capacity = 0;
}

void NvxVector_destroy(NvxVector* v) {
  if (!v) return;
  bool owned = v->headerOwned;
  NvxVector_deinit(v);
  if (owned) NvxMemory_free(v);
}

uint16_t NvxVector_count(const NvxVector* v) { return v ? v->count : 0; }
uint16_t NvxVector_capacity(const NvxVector* v) { return v ? v->capacity : 0; }

// The pointer goes stale when the heap block is reallocated, and edits can shift another item into
// its slot.
void* NvxVector_at(const NvxVector* v, uint32_t i) { return Slot(v, i); }

int NvxVector_get(const NvxVector* v, int32_t i, void** out) {
  if (!v || !out) return NVX_INVALID_ARGUMENT;
  if (i < 0 || i >= v->count) return NVX_FAILED;
  *out = Slot(v, uint32_t(i));
  return NVX_OK;
}

// The item must lie outside the vector's own storage, because growing can move the heap block
// before the copy is made.
int NvxVector_append(NvxVector* v, const void* item) {
  if (!v) return NVX_INVALID_ARGUMENT;
  int status = GrowForOne(v);
  if (status != NVX_OK) return status;
  if (item) std::memcpy(Slot(v, v->count), item, v->itemSize);
  // Counted last, so a failed growth leaves the vector unchanged.
  v->count++;
  return NVX_OK;
}

int NvxVector_insert(NvxVector* v, int32_t i, const void* item) {
  if (!v) return NVX_INVALID_ARGUMENT;
  if (i < 0 || i > v->count) return NVX_FAILED;
  if (i == v->count) return NvxVector_append(v, item);
  int status = GrowForOne(v);
  if (status != NVX_OK) return status;
  // Opens the gap by moving the tail up one slot, which needs the extra slot that GrowForOne has
  // just secured.
  MoveItems(v, uint32_t(i) + 1, uint32_t(i), v->count - uint32_t(i));
  if (item) std::memcpy(Slot(v, uint32_t(i)), item, v->itemSize);
  v->count++;
  return NVX_OK;
}

int NvxVector_removeLast(NvxVector* v) {
  if (!v) return NVX_INVALID_ARGUMENT;
  if (v->count == 0) return NVX_FAILED;
  DestroyItems(v, v->count - 1u, v->count);
  v->count--;
  return NVX_OK;
}

int NvxVector_removeRange(NvxVector* v, int32_t first, int32_t end) {
  if (!v) return NVX_INVALID_ARGUMENT;
  // Together the three tests also keep first within the count. An empty range passes and changes
  // nothing.
  if (first < 0 || end > v->count || end < first) return NVX_FAILED;
  DestroyItems(v, uint32_t(first), uint32_t(end));
  // The tail closes the gap: removing [2, 5) from 12 items moves 7 items from index 5 to index 2.
  // The capacity stays.
  MoveItems(v, uint32_t(first), uint32_t(end), v->count - uint32_t(end));
  v->count = static_cast<uint16_t>(v->count - (end - first));
  return NVX_OK;
}

void NvxVector_clear(NvxVector* v) {
  if (!v) return;
  DestroyItems(v, 0, v->count);
  v->count = 0;
}

// The slot stays counted with its bytes unchanged, so the destructor runs on it again if the
// vector later drops it.
void NvxVector_destroyItem(NvxVector* v, int32_t i) {
  if (!v || i < 0 || i >= v->count) return;
  DestroyItems(v, uint32_t(i), uint32_t(i) + 1);
}

int NvxVector_setCapacity(NvxVector* v, int32_t n) {
  if (!v) return NVX_INVALID_ARGUMENT;
  if (n > int32_t(NVX_VECTOR_MAX_ITEMS)) return NVX_OVERFLOW;
  // A negative n ends up here as well: the capacity never drops below the inline part, which
  // cannot be given back.
  uint32_t newCapacity = uint32_t(std::max<int32_t>(n, v->inlineCount));
  uint32_t heapSlots = newCapacity - v->inlineCount;
  if (newCapacity > v->capacity) {
    int status = ReserveHeap(v, heapSlots, false);
    if (status != NVX_OK) return status;
  } else {
    // Items beyond the new capacity go from the last one down.
    while (v->count > newCapacity) {
      DestroyItems(v, v->count - 1u, v->count);
      v->count--;
    }
    // Also reached when the capacity stays the same, which releases geometric headroom: 25 slots
    // in use of 33 allocated shrink to 25.
    TrimHeap(v, heapSlots);
  }
  v->capacity = static_cast<uint16_t>(newCapacity);
  return NVX_OK;
}

int NvxVector_adjustCapacity(NvxVector* v, int32_t delta) {
  if (!v) return NVX_INVALID_ARGUMENT;
  return NvxVector_setCapacity(v, int32_t(v->capacity) + delta);
}

// Sets the capacity too, to exactly the larger of n and the inline count. Slots gained by a larger
// count are not written here, so the caller fills them.
int NvxVector_setCount(NvxVector* v, int32_t n) {
  if (!v) return NVX_INVALID_ARGUMENT;
  if (n < 0) return NVX_FAILED;
  int status = NvxVector_setCapacity(v, n);
  if (status != NVX_OK) return status;
  v->count = static_cast<uint16_t>(n);
  return NVX_OK;
}

// Linear scan that needs no order; a nonzero `last` searches from the end and so finds the last
// match.
int32_t NvxVector_indexOfEx(const NvxVector* v, const void* key, NvxCompareFunc compare, int last) {
  if (!v || !compare) return -1;
  if (last) {
    for (int32_t i = int32_t(v->count) - 1; i >= 0; i--)
      if (compare(Slot(v, uint32_t(i)), key) == 0) return i;
  } else {
    for (uint32_t i = 0; i < v->count; i++)
      if (compare(Slot(v, i), key) == 0) return int32_t(i);
  }
  return -1;
}

int32_t NvxVector_lowerBound(const NvxVector* v, const void* key, NvxCompareFunc compare) {
  if (!v || !compare) return 0;
  int32_t low = 0, high = int32_t(v->count) - 1;
  // Items before low are less than the key, and items after high are not. When the two cross, low
  // is the first item not less than the key, or the count if there is none.
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    if (compare(Slot(v, uint32_t(mid)), key) < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return low;
}

int32_t NvxVector_findSortedEx(const NvxVector* v, const void* key, NvxCompareFunc compare, int lowerBound) {
  int32_t at = NvxVector_lowerBound(v, key, compare);
  if (lowerBound) return at;
  // The lower bound can equal the count, so it is range-checked before the slot is compared.
  if (v && compare && at < v->count && compare(Slot(v, uint32_t(at)), key) == 0) return at;
  return -1;
}

int32_t NvxVector_findSorted(const NvxVector* v, const void* key, NvxCompareFunc compare) {
  return NvxVector_findSortedEx(v, key, compare, 0);
}

int NvxVector_insertOrReplaceSorted(NvxVector* v, const void* item, NvxCompareFunc compare, int replace) {
  if (!v || !item || !compare) return NVX_INVALID_ARGUMENT;
  // The new item is passed as the key, so the comparison must accept a whole item in that place.
  int32_t at = NvxVector_lowerBound(v, item, compare);
  if (replace && at < v->count && compare(Slot(v, uint32_t(at)), item) == 0) {
    // The old item is released before its bytes are overwritten. Of several equal items the first
    // is replaced.
    DestroyItems(v, uint32_t(at), uint32_t(at) + 1);
    std::memcpy(Slot(v, uint32_t(at)), item, v->itemSize);
    return NVX_OK;
  }
  return NvxVector_insert(v, at, item);
}

int NvxVector_insertSorted(NvxVector* v, const void* item, NvxCompareFunc compare) {
  return NvxVector_insertOrReplaceSorted(v, item, compare, 0);
}
