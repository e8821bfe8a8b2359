/*
 * Brings the process-wide record up and down as a staged list of modules. Registering only
 * collects pointers while the record is down; NvxGlobals_init merges them with three built-in
 * modules, sorts them and notes each one that started, and shutdown walks those notes backwards.
 * The registry is separate from the record, so registrations survive a shutdown and serve the next
 * init. Only the object ids are atomic; the registry is plain data without a lock.
 */
#include "runtime/core/nvx_globals.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

constexpr int kMaxModules = 64;
constexpr uint32_t kLastObjectId = 0x7FFFFFFE;

NvxGlobals g_globals;

struct Registry {
  const NvxGlobalsModule* modules[kMaxModules];
  int count;
  // Modules whose init succeeded, in the order they ran.
  const NvxGlobalsModule* started[kMaxModules + 3];
  int startedCount;
  bool running;
};

Registry g_registry;

int InitRecursiveMutex(NvxGlobals* g) {
  g->recursiveMutex = NvxMutex_createRecursive();
  return g->recursiveMutex ? NVX_OK : NVX_NO_MEMORY;
}

void ShutdownRecursiveMutex(NvxGlobals* g) {
  NvxMutex_release(g->recursiveMutex);
  g->recursiveMutex = nullptr;
}

// Replaces the 0 of the zeroed record, so that ids begin at 1. An init of a lower stage runs
// before this, and ids taken there would start at 0 and repeat later.
int InitObjectIds(NvxGlobals* g) {
  __atomic_store_n(&g->nextObjectId, 1u, __ATOMIC_SEQ_CST);
  return NVX_OK;
}

int InitPair(NvxGlobals* g) {
  g->pair = static_cast<uintptr_t*>(NvxMemory_calloc(2, sizeof(uintptr_t)));
  return g->pair ? NVX_OK : NVX_NO_MEMORY;
}

void ShutdownPair(NvxGlobals* g) {
  NvxMemory_free(g->pair);
  g->pair = nullptr;
}

const NvxGlobalsModule kRecursiveMutex = {"recursive mutex", NVX_STAGE_RECURSIVE_MUTEX, InitRecursiveMutex,
                                          ShutdownRecursiveMutex};
const NvxGlobalsModule kObjectIds = {"object ids", NVX_STAGE_OBJECT_IDS, InitObjectIds, nullptr};
const NvxGlobalsModule kPair = {"two-word record", NVX_STAGE_PAIR, InitPair, ShutdownPair};

// Serves both a normal shutdown and a failed init. running stays set until the record is zeroed,
// so a module's shutdown cannot change the registrations.
void ShutdownStarted() {
  Registry& r = g_registry;
  while (r.startedCount > 0) {
    const NvxGlobalsModule* m = r.started[--r.startedCount];
    if (m->shutdown) m->shutdown(&g_globals);
  }
  memset(&g_globals, 0, sizeof(g_globals));
  r.running = false;
}

}  // namespace

int NvxGlobals_registerModule(const NvxGlobalsModule* module) {
  Registry& r = g_registry;
  if (!module) return NVX_INVALID_ARGUMENT;
  if (r.running) return NVX_FAILED;
  for (int i = 0; i < r.count; i++) {
    if (r.modules[i] == module) return NVX_OK;
  }
  if (r.count == kMaxModules) return NVX_FAILED;
  r.modules[r.count++] = module;
  return NVX_OK;
}

int NvxGlobals_unregisterModule(const NvxGlobalsModule* module) {
  Registry& r = g_registry;
  if (r.running) return NVX_FAILED;
  for (int i = 0; i < r.count; i++) {
    if (r.modules[i] == module) {
      // Closes the gap and keeps registration order, which decides between equal stages: removing
      // index 1 of 5 moves 3 pointers.
      memmove(&r.modules[i], &r.modules[i + 1], size_t(r.count - i - 1) * sizeof(r.modules[0]));
      r.count--;
      return NVX_OK;
    }
  }
  return NVX_FAILED;
}

NvxGlobals* NvxGlobals_get(void) { return &g_globals; }

int NvxGlobals_init(void) {
  Registry& r = g_registry;
  if (r.running) return NVX_FAILED;
  memset(&g_globals, 0, sizeof(g_globals));

  // The record's own parts and the registered modules, stably sorted by stage.
  const NvxGlobalsModule* order[kMaxModules + 3];
  int n = 0;
  order[n++] = &kRecursiveMutex;
  order[n++] = &kObjectIds;
  order[n++] = &kPair;
  for (int i = 0; i < r.count; i++) order[n++] = r.modules[i];
  for (int i = 1; i < n; i++) {
    const NvxGlobalsModule* m = order[i];
    int j = i;
    // The strict comparison keeps equal stages in order: 500, 800, 1100 followed by registered 100
    // and 800 become 100, 500, 800, 800, 1100, with the built-in 800 first.
    while (j > 0 && order[j - 1]->stage > m->stage) {
      order[j] = order[j - 1];
      j--;
    }
    order[j] = m;
  }

  // Set before the first init runs, so modules cannot register others from there.
  r.running = true;
  r.startedCount = 0;
  for (int i = 0; i < n; i++) {
    const NvxGlobalsModule* m = order[i];
    int status = m->init ? m->init(&g_globals) : NVX_OK;
    if (status != NVX_OK) {
      // The failing module is not in started and its shutdown is not called, so its init must
      // itself release what it made.
      ShutdownStarted();
      return status;
    }
    r.started[r.startedCount++] = m;
  }
  return NVX_OK;
}

void NvxGlobals_shutdown(void) {
  if (!g_registry.running) return;
  ShutdownStarted();
}

bool NvxGlobals_isRunning(void) { return g_registry.running; }

uint32_t NvxGlobals_nextObjectId(void) {
  uint32_t id = __atomic_load_n(&g_globals.nextObjectId, __ATOMIC_SEQ_CST);
  for (;;) {
    uint32_t next = id >= kLastObjectId ? 1 : id + 1;
    // When another thread took the id first, the exchange fails and loads the current value into
    // id, and next is worked out again.
    if (__atomic_compare_exchange_n(&g_globals.nextObjectId, &id, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
      return id;
    }
  }
}
