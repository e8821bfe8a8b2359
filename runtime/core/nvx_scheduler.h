// One-shot timers and the scheduler slice. The runtime has no threads of its own: its
// work is the global event queue (runtime/core/nvx_event_queue.h) and the global
// timer list, which the runtime host runs in short slices on the main thread. A slice
// fires every due timer, dispatches at most one due message and tells the host when the
// next slice is needed; when something new becomes due earlier than anything pending,
// the host is asked for an earlier wake-up through its wake-up callback.
//
// Times are tick counts (runtime/core/nvx_time.h) compared wrap-safely; a computed
// due time never equals NVX_TIME_NEVER (it moves 1 ms on).
//
// Main thread only: nothing is locked.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_list.h"

struct NvxTimer;
typedef void (*NvxTimerCallback)(NvxTimer* timer, void* userData);

struct NvxTimer {
  NvxSListNode node;  // the next timer of the list
  NvxTimerCallback callback;
  void* userData;
  uint8_t armed;
  uint32_t dueTime;  // 0 while disarmed
};

struct NvxTimerList {
  NvxSList list;     // of NvxTimer, owned by their creators
  NvxTimer* cursor;  // the timer the running sweep visits next
};

// --- Timers (owned by their creators, who destroy them) ---

// A disarmed timer without callback, added to the global timer list. 0; 4 for a null
// out-pointer; 2 out of memory; 1 when the runtime has no timer list.
int NvxTimer_create(NvxTimer** out);
// Takes the timer out of the global list and frees it; null is allowed. Safe inside a
// sweep, from any callback, for any timer.
void NvxTimer_destroy(NvxTimer* timer);
void NvxTimer_setCallback(NvxTimer* timer, NvxTimerCallback callback, void* userData);
// (Re)arms the timer for now + delay, replacing an earlier due time, and asks for a
// wake-up at that time.
void NvxTimer_start(NvxTimer* timer, uint32_t delayMs);
// Disarms the timer (due time 0).
void NvxTimer_stop(NvxTimer* timer);
bool NvxTimer_isActive(const NvxTimer* timer);
uint32_t NvxTimer_dueTime(const NvxTimer* timer);

// --- Timer lists ---

// The global timer list (null before the runtime has made it).
NvxTimerList* NvxTimerList_get(void);
// 0; 4 for a null out-pointer; 2 out of memory.
int NvxTimerList_create(NvxTimerList** out);
// Frees the list; timers still in it are unlinked, not freed. Null is allowed.
void NvxTimerList_destroy(NvxTimerList* list);
void NvxTimerList_add(NvxTimerList* list, NvxTimer* timer);
// Unlinks the timer; a sweep about to visit it moves on to the next one. 1 when the
// timer is not in the list.
int NvxTimerList_remove(NvxTimerList* list, NvxTimer* timer);
// Fires every armed timer that is due, from the head: a due timer is disarmed, then its
// callback runs. Callbacks may start, stop, create and destroy timers.
void NvxTimerList_runDue(NvxTimerList* list);
// The earliest due time of the armed timers; NVX_TIME_NEVER when none is armed.
uint32_t NvxTimerList_nextDueTime(const NvxTimerList* list);

// --- Due times ---

// The tick count `delayMs` from now; never NVX_TIME_NEVER (which moves on to 0, 1 ms
// later).
uint32_t NvxRuntime_dueIn(uint32_t delayMs);
// Whether due time `a` comes before `b`: wrap-safe while the two lie less than 2^31 ms
// apart; NVX_TIME_NEVER comes after every other time.
bool NvxRuntime_isEarlier(uint32_t a, uint32_t b);

// --- Scheduler ---

// The longest the host waits between slices.
constexpr uint32_t NVX_SLICE_MAX_WAIT_MS = 10000;

// Runs one slice: every due timer, then at most one due message. Returns the
// milliseconds until the next slice is needed: 0 when something is due already, at most
// NVX_SLICE_MAX_WAIT_MS (also when nothing is pending).
uint32_t NvxRuntime_runSlice(void);
// Asks the host for a slice at the due time, unless a slice is running (its return value
// covers it) or something pending is due earlier (a wake-up for that is on its way). The
// host's callback gets the delay from now (0 when the time has come).
void NvxRuntime_requestWakeup(uint32_t dueTime);
// The host's way to be woken; null removes it.
void NvxRuntime_setWakeupCallback(NvxWakeupCallback callback, void* userData);
