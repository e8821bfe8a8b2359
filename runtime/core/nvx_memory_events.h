// The memory-event hub: the one place where any part of the runtime asks the caches and
// renderers to give memory back. A listener is called with (user data, event, data):
//   NVX_MEMORY_EVENT_PRESSURE  data points to the pressure level, an int 0-3 (rising)
//   NVX_MEMORY_EVENT_FREE_ALL  data is null: free everything that can be made again
// The hub lives in the runtime's global record (registered as a global module) and is
// used on the main thread only. A listener may add and remove listeners while called.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_list.h"

enum NvxMemoryEvent : int32_t {
  NVX_MEMORY_EVENT_PRESSURE = 0,
  NVX_MEMORY_EVENT_FREE_ALL = 1,
};

// The level NvxMemoryEvents_notify turns into NVX_MEMORY_EVENT_FREE_ALL.
constexpr int NVX_MEMORY_LEVEL_FREE_ALL = 4;

struct NvxMemoryEvents {
  NvxListenerList* listeners;
};

// 4 without out; 2 when memory runs out.
int NvxMemoryEvents_create(NvxMemoryEvents** out);
void NvxMemoryEvents_destroy(NvxMemoryEvents* hub);

// On the runtime's hub. 4 for a null callback; 1 when the runtime has no hub (not
// started), or on removal when the pair is not registered.
int NvxMemoryEvents_addListener(NvxListenerCallback callback, void* userData);
int NvxMemoryEvents_removeListener(NvxListenerCallback callback, void* userData);

// Level 4 dispatches NVX_MEMORY_EVENT_FREE_ALL; any other level NVX_MEMORY_EVENT_PRESSURE
// with a pointer to the level. Answers 1, dispatching nothing, when called from inside a
// memory-event callback; 0 otherwise (also without a hub).
int NvxMemoryEvents_notify(int level);

// Makes the hub in the global record at start and frees it at shutdown.
extern const NvxGlobalsModule NvxMemoryEvents_globalsModule;
