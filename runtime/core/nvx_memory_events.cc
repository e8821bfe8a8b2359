/*
 * Keeps a hub of memory-event listeners in the runtime's global record and turns pressure levels
 * into dispatches to them. The module's init and shutdown hooks make and free the hub, while add,
 * remove and notify look it up afresh on each call. Outside that span adding and removing fail,
 * but notify succeeds, since there is nobody to tell.
 */
#include "runtime/core/nvx_memory_events.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

constexpr uint16_t kInitialListeners = 10;

int InitHub(NvxGlobals* globals) { return NvxMemoryEvents_create(&globals->memoryEvents); }

void ShutdownHub(NvxGlobals* globals) {
  NvxMemoryEvents_destroy(globals->memoryEvents);
  // Cleared so that later calls find no hub instead of a freed one.
  globals->memoryEvents = nullptr;
}

NvxListenerList* RuntimeListeners() {
  NvxMemoryEvents* hub = NvxGlobals_get()->memoryEvents;
  return hub ? hub->listeners : nullptr;
}

}  // namespace

const NvxGlobalsModule NvxMemoryEvents_globalsModule = {"memory events", NVX_STAGE_MEMORY_EVENTS, InitHub, ShutdownHub};

int NvxMemoryEvents_create(NvxMemoryEvents** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* hub = static_cast<NvxMemoryEvents*>(NvxMemory_calloc(1, sizeof(NvxMemoryEvents)));
  if (!hub) return NVX_NO_MEMORY;
  int status = NvxListenerList_create(&hub->listeners, kInitialListeners);
  if (status != NVX_OK) {
    // Only the hub itself exists at this point, so it is freed directly; the caller's pointer
    // stays null.
    NvxMemory_free(hub);
    return status;
  }
  *out = hub;
  return NVX_OK;
}

void NvxMemoryEvents_destroy(NvxMemoryEvents* hub) {
  if (!hub) return;
  NvxListenerList_destroy(hub->listeners);
  NvxMemory_free(hub);
}

int NvxMemoryEvents_addListener(NvxListenerCallback callback, void* userData) {
  if (!callback) return NVX_INVALID_ARGUMENT;
  NvxListenerList* listeners = RuntimeListeners();
  if (!listeners) return NVX_FAILED;
  return NvxListenerList_add(listeners, callback, userData);
}

int NvxMemoryEvents_removeListener(NvxListenerCallback callback, void* userData) {
  if (!callback) return NVX_INVALID_ARGUMENT;
  NvxListenerList* listeners = RuntimeListeners();
  if (!listeners) return NVX_FAILED;
  return NvxListenerList_remove(listeners, callback, userData);
}

int NvxMemoryEvents_notify(int level) {
  NvxListenerList* listeners = RuntimeListeners();
  if (!listeners) return NVX_OK;
  if (level == NVX_MEMORY_LEVEL_FREE_ALL) {
    return NvxListenerList_dispatch(listeners, NVX_MEMORY_EVENT_FREE_ALL, nullptr);
  }
  // The data points to this call's own parameter, so a listener that needs the level after it
  // returns must copy it.
  return NvxListenerList_dispatch(listeners, NVX_MEMORY_EVENT_PRESSURE, &level);
}
