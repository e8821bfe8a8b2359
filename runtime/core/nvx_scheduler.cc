/*
 * Keeps the armed timers in a linked list and runs them, together with the event queue, in slices
 * driven by the host. A slice sweeps the list, gives the queue one turn, then takes the earlier
 * due time of the two as the host's next wait. Starting a timer ends in a wake-up request, which
 * weighs the new due time against that same minimum. List, queue, wake-up callback and in-slice
 * flag live in the shared globals, so the list must be there before a timer can be created.
 */
#include "runtime/core/nvx_scheduler.h"

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"

namespace {

// The cast relies on the node being the first field of NvxTimer; a null node gives a null timer,
// which ends the sweep.
NvxTimer* AsTimer(NvxSListNode* node) { return reinterpret_cast<NvxTimer*>(node); }

uint32_t Earliest(uint32_t a, uint32_t b) { return NvxRuntime_isEarlier(b, a) ? b : a; }

uint32_t NextDueTime() {
  NvxGlobals* g = NvxGlobals_get();
  return Earliest(NvxTimerList_nextDueTime(g->timerList), NvxEventQueue_nextDueTime(g->eventQueue));
}

}  // namespace

// --- Due times ---

uint32_t NvxRuntime_dueIn(uint32_t delayMs) {
  // The sum may wrap: tick 0xFFFFFFF0 plus 32 gives 0x10, which the signed comparison below still
  // orders correctly.
  uint32_t due = NvxTime_getTickCount() + delayMs;
  return due == NVX_TIME_NEVER ? 0 : due;
}

bool NvxRuntime_isEarlier(uint32_t a, uint32_t b) {
  if (a == NVX_TIME_NEVER) return false;
  if (b == NVX_TIME_NEVER) return true;
  // With a = 0xFFFFFFF0 and b = 0x10 the difference is 0xFFFFFFE0, or -32 when signed, so a is
  // earlier. Equal times give false both ways.
  return int32_t(a - b) < 0;
}

// --- Timers ---

int NvxTimer_create(NvxTimer** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  NvxTimerList* list = NvxTimerList_get();
  if (!list) return NVX_FAILED;
  auto* timer = static_cast<NvxTimer*>(NvxMemory_calloc(1, sizeof(NvxTimer)));
  if (!timer) return NVX_NO_MEMORY;
  NvxTimerList_add(list, timer);
  *out = timer;
  return NVX_OK;
}

void NvxTimer_destroy(NvxTimer* timer) {
  if (!timer) return;
  // Unlinking comes before the free because it also moves a running sweep's cursor off this timer.
  if (NvxTimerList* list = NvxTimerList_get()) NvxTimerList_remove(list, timer);
  NvxMemory_free(timer);
}

void NvxTimer_setCallback(NvxTimer* timer, NvxTimerCallback callback, void* userData) {
  if (!timer) return;
  timer->callback = callback;
  timer->userData = userData;
}

void NvxTimer_start(NvxTimer* timer, uint32_t delayMs) {
  if (!timer) return;
  timer->dueTime = NvxRuntime_dueIn(delayMs);
  // Armed before the wake-up request, so the pending minimum checked there already includes this
  // timer.
  timer->armed = 1;
  NvxRuntime_requestWakeup(timer->dueTime);
}

void NvxTimer_stop(NvxTimer* timer) {
  if (!timer) return;
  timer->armed = 0;
  timer->dueTime = 0;
}

bool NvxTimer_isActive(const NvxTimer* timer) { return timer && timer->armed; }

uint32_t NvxTimer_dueTime(const NvxTimer* timer) { return timer ? timer->dueTime : 0; }

// --- Timer lists ---

NvxTimerList* NvxTimerList_get(void) { return NvxGlobals_get()->timerList; }

int NvxTimerList_create(NvxTimerList** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* list = static_cast<NvxTimerList*>(NvxMemory_calloc(1, sizeof(NvxTimerList)));
  if (!list) return NVX_NO_MEMORY;
  NvxSList_init(&list->list, nullptr);
  *out = list;
  return NVX_OK;
}

void NvxTimerList_destroy(NvxTimerList* list) {
  if (!list) return;
  NvxSList_clear(&list->list);  // no release function: the timers stay their owners'
  NvxMemory_free(list);
}

void NvxTimerList_add(NvxTimerList* list, NvxTimer* timer) {
  if (!list || !timer) return;
  NvxSList_append(&list->list, &timer->node);
}

int NvxTimerList_remove(NvxTimerList* list, NvxTimer* timer) {
  if (!list || !timer) return NVX_INVALID_ARGUMENT;
  // The next link has to be read before the node is unlinked.
  if (list->cursor == timer) list->cursor = AsTimer(timer->node.next);
  return NvxSList_remove(&list->list, &timer->node, 0);
}

void NvxTimerList_runDue(NvxTimerList* list) {
  if (!list) return;
  uint32_t now = NvxTime_getTickCount();
  // The cursor, not a local, carries the walk: a callback that removes the next timer
  // moves the cursor past it. Sweeps do not nest (callbacks never run slices).
  for (NvxTimer* t = AsTimer(list->list.head); t; t = list->cursor) {
    list->cursor = AsTimer(t->node.next);
    if (!t->armed || !NvxTime_isDue(now, t->dueTime)) continue;
    // Disarming before the callback lets the callback start the timer again. Nothing touches t
    // after the callback, which may have freed it.
    t->armed = 0;
    t->dueTime = 0;
    if (t->callback) t->callback(t, t->userData);
  }
}

uint32_t NvxTimerList_nextDueTime(const NvxTimerList* list) {
  uint32_t next = NVX_TIME_NEVER;
  if (!list) return next;
  for (const NvxSListNode* n = list->list.head; n; n = n->next) {
    const NvxTimer* t = reinterpret_cast<const NvxTimer*>(n);
    // The list is in order of adding, not of due time, so the whole of it is scanned.
    if (t->armed) next = Earliest(next, t->dueTime);
  }
  return next;
}

// --- Scheduler ---

uint32_t NvxRuntime_runSlice(void) {
  NvxGlobals* g = NvxGlobals_get();
  uint8_t wasInSlice = g->inSlice;
  g->inSlice = 1;
  NvxTimerList_runDue(g->timerList);
  NvxEventQueue_dispatchDue(g->eventQueue);
  // Taken after the callbacks and the dispatch, so work they added is counted; wake-up requests
  // made meanwhile return early because of this.
  uint32_t next = NextDueTime();
  g->inSlice = wasInSlice;
  if (next == NVX_TIME_NEVER) return NVX_SLICE_MAX_WAIT_MS;
  uint32_t wait = NvxTime_msUntil(NvxTime_getTickCount(), next);
  return wait < NVX_SLICE_MAX_WAIT_MS ? wait : NVX_SLICE_MAX_WAIT_MS;
}

void NvxRuntime_requestWakeup(uint32_t dueTime) {
  NvxGlobals* g = NvxGlobals_get();
  if (g->inSlice) return;
  // Only a strictly earlier time suppresses the call. The new work is itself part of the minimum,
  // so when it is the earliest the two times are equal and the host is woken.
  if (NvxRuntime_isEarlier(NextDueTime(), dueTime)) return;
  if (!g->wakeup) return;
  uint32_t delay = NvxTime_msUntil(NvxTime_getTickCount(), dueTime);
  g->wakeup(delay == NVX_TIME_NEVER ? 0 : delay, g->wakeupUserData);
}

void NvxRuntime_setWakeupCallback(NvxWakeupCallback callback, void* userData) {
  NvxGlobals* g = NvxGlobals_get();
  g->wakeup = callback;
  g->wakeupUserData = userData;
}
