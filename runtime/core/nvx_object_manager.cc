/*
 * Maps small integer handles to pointers through a vector of slots, the handle being the slot's
 * index. Free slots form a linked list inside the vector, starting at freeHead and joined by
 * nextFree, so adding and removing need no search. A null pointer marks a slot as free, which is
 * why null cannot be added. Slot does the bounds check for both lookup and removal.
 */
#include "runtime/core/nvx_object_manager.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

constexpr uint16_t kInitialSlots = 10;

NvxObjectSlot* Slot(const NvxObjectManager* table, int32_t handle) {
  // Negative handles are refused here, before the cast to unsigned could turn them into huge
  // indexes.
  if (!table || handle < 0 || handle >= NvxVector_count(&table->slots)) return nullptr;
  return static_cast<NvxObjectSlot*>(NvxVector_at(&table->slots, uint32_t(handle)));
}

void ReleaseAll(NvxObjectManager* table) {
  uint16_t n = NvxVector_count(&table->slots);
  for (uint32_t i = 0; i < n; ++i) {
    auto* slot = static_cast<NvxObjectSlot*>(NvxVector_at(&table->slots, i));
    void* pointer = slot->pointer;
    // Cleared before the callback, so a lookup of this handle from inside it finds null.
    slot->pointer = nullptr;
    if (pointer && table->release) table->release(pointer);
  }
}

}  // namespace

int NvxObjectManager_create(NvxObjectManager** out, NvxObjectManagerRelease release) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* table = static_cast<NvxObjectManager*>(NvxMemory_calloc(1, sizeof(NvxObjectManager)));
  if (!table) return NVX_NO_MEMORY;
  int status = NvxVector_init(&table->slots, sizeof(NvxObjectSlot), nullptr, nullptr, 0, kInitialSlots);
  if (status != NVX_OK) {
    NvxMemory_free(table);
    return status;
  }
  table->release = release;
  // The zeroed record would otherwise name slot 0 as free while the vector is still empty.
  table->freeHead = -1;
  *out = table;
  return NVX_OK;
}

void NvxObjectManager_destroy(NvxObjectManager* table) {
  if (!table) return;
  ReleaseAll(table);
  NvxVector_deinit(&table->slots);
  NvxMemory_free(table);
}

void NvxObjectManager_clear(NvxObjectManager* table) {
  if (!table) return;
  ReleaseAll(table);
  NvxVector_clear(&table->slots);
  // The free list pointed into slots that no longer exist, so it is reset along with them.
  table->freeHead = -1;
  table->count = 0;
}

int NvxObjectManager_add(NvxObjectManager* table, void* pointer, int32_t* outHandle) {
  if (!table || !pointer || !outHandle) return NVX_INVALID_ARGUMENT;
  int32_t handle = table->freeHead;
  if (handle >= 0) {
    NvxObjectSlot* slot = Slot(table, handle);
    // Pops the head of the free list: after removing 1 and then 0, freeHead is 0 and slot 0 links
    // to 1, so this add gives 0 and the next gives 1.
    table->freeHead = slot->nextFree;
    slot->pointer = pointer;
    slot->nextFree = -1;
  } else {
    NvxObjectSlot slot = {pointer, -1};
    int status = NvxVector_append(&table->slots, &slot);
    if (status != NVX_OK) return status;
    // The new slot is the last one, so its index is the count less one.
    handle = NvxVector_count(&table->slots) - 1;
  }
  table->count++;
  *outHandle = handle;
  return NVX_OK;
}

void* NvxObjectManager_get(const NvxObjectManager* table, int32_t handle) {
  NvxObjectSlot* slot = Slot(table, handle);
  return slot ? slot->pointer : nullptr;
}

int32_t NvxObjectManager_remove(NvxObjectManager* table, int32_t handle) {
  return NvxObjectManager_removeEx(table, handle, 1);
}

int32_t NvxObjectManager_removeEx(NvxObjectManager* table, int32_t handle, int callRelease) {
  NvxObjectSlot* slot = Slot(table, handle);
  if (!slot || !slot->pointer) return -1;
  void* pointer = slot->pointer;
  slot->pointer = nullptr;
  slot->nextFree = table->freeHead;
  table->freeHead = handle;
  table->count--;
  // Released after the slot is free, so that a release function that frees further
  // handles of this table sees a consistent table.
  if (callRelease && table->release) table->release(pointer);
  // Read after the callback, so it also reflects handles the callback itself removed.
  return table->count;
}

int32_t NvxObjectManager_next(const NvxObjectManager* table, int32_t handle) {
  if (!table) return -1;
  int32_t n = NvxVector_count(&table->slots);
  // Starts just past the given handle and skips free slots; a negative handle starts at slot 0.
  for (int32_t i = handle < 0 ? 0 : handle + 1; i < n; ++i) {
    if (static_cast<NvxObjectSlot*>(NvxVector_at(&table->slots, uint32_t(i)))->pointer) return i;
  }
  return -1;
}
