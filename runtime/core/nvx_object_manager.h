// _NvxObjectManager: a handle table that gives native objects small integer handles, so
// that the bytecode program holds numbers rather than pointers. A handle is a slot index;
// freed slots are reused last-freed first. Used on the main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"

// Called with the pointer whose handle is freed (and for every pointer on clear/destroy).
typedef void (*NvxObjectManagerRelease)(void* pointer);

struct NvxObjectSlot {
  void* pointer;     // null in a free slot
  int32_t nextFree;  // the next free slot when this one is free; -1 ends the list
};

struct _NvxObjectManager {
  NvxObjectManagerRelease release;  // may be null
  NvxVector slots;                  // of NvxObjectSlot
  int32_t freeHead;                 // -1 when no slot is free
  int32_t count;                    // handles in use
};
typedef struct _NvxObjectManager NvxObjectManager;

// 4 without out; 2 when memory runs out.
int NvxObjectManager_create(NvxObjectManager** out, NvxObjectManagerRelease release);
// Releases every pointer and frees the table. Null is allowed.
void NvxObjectManager_destroy(NvxObjectManager* table);
// Releases every pointer and empties the table.
void NvxObjectManager_clear(NvxObjectManager* table);

// A handle for the pointer: the most recently freed slot, else a new one. 4 for a null
// table, pointer or out; 5 when the table holds 65,535 slots already; 2 out of memory.
int NvxObjectManager_add(NvxObjectManager* table, void* pointer, int32_t* outHandle);
// The pointer of a used handle; null for a free slot or a handle outside the table.
void* NvxObjectManager_get(const NvxObjectManager* table, int32_t handle);
// Frees the handle, calling the release function on its pointer first (removeEx: only
// when callRelease is set). Answers the count of handles still in use, or -1 (nothing
// done) for a free slot or a handle outside the table.
int32_t NvxObjectManager_remove(NvxObjectManager* table, int32_t handle);
int32_t NvxObjectManager_removeEx(NvxObjectManager* table, int32_t handle, int callRelease);
// The next used handle after `handle` (start with -1); -1 when there is none.
int32_t NvxObjectManager_next(const NvxObjectManager* table, int32_t handle);
