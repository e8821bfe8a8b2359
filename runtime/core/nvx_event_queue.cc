/*
 * Holds messages in a linked list ordered by due time and hands them to the queue's handler. A
 * post takes a message from the free list or allocates one, inserts it and, when it lands at the
 * head, requests a wake-up; NvxEventQueue_dispatchDue later takes the head off once its time has
 * come. Queued messages are delivered from copied values, because the handler may post or cancel
 * and so reuse or free the same memory. NvxRuntime_handleMessage is a handler that picks a
 * receiver by id range, from a static table or from the global record.
 */
#include "runtime/core/nvx_event_queue.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"

namespace {

NvxMessageReceiver g_receivers[NVX_RECEIVER_KIND_COUNT];

// The cast relies on node being the first member of NvxMessage, so that both share one address;
// FreeMessage counts on the same.
NvxMessage* AsMessage(NvxSListNode* node) { return reinterpret_cast<NvxMessage*>(node); }

void FreeMessage(NvxSListNode* node) { NvxMemory_free(node); }

NvxMessage* TakeMessage(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument,
                        uint32_t dueTime) {
  NvxMessage* m;
  if (queue->freeMessages.head && queue->freeCount > 0) {
    m = AsMessage(queue->freeMessages.head);
    NvxSList_remove(&queue->freeMessages, &m->node, 0);
    // freeCount must follow the length of freeMessages, so the two change together here and in
    // Recycle.
    queue->freeCount--;
  } else {
    m = static_cast<NvxMessage*>(NvxMemory_alloc(sizeof(NvxMessage)));
    if (!m) return nullptr;
  }
  m->node.next = nullptr;
  // A recycled message still holds the values of its last use, so every field is set again.
  m->id = id;
  m->intArgument = intArgument;
  m->pointerArgument = pointerArgument;
  m->dueTime = dueTime;
  return m;
}

// A message that left the pending list: kept for reuse while fewer than ten are.
void Recycle(NvxEventQueue* queue, NvxMessage* m) {
  // The cap bounds the memory kept after a burst: when 25 messages leave the queue and none is
  // reused, 10 stay and 15 are freed.
  if (queue->freeCount >= NVX_EVENT_QUEUE_MAX_FREE) {
    NvxMemory_free(m);
    return;
  }
  NvxSList_prepend(&queue->freeMessages, &m->node);
  queue->freeCount++;
}

// Unlinks `m`, whose predecessor in the pending list is `prev` (null at the head).
void Unlink(NvxEventQueue* queue, NvxMessage* prev, NvxMessage* m) {
  NvxSList& list = queue->pending;
  if (prev) {
    prev->node.next = m->node.next;
  } else {
    list.head = m->node.next;
  }
  // Taking out the last message moves the tail back to its predecessor, or to null when it was the
  // only one; otherwise the tail would point at a recycled or freed message.
  if (list.tail == &m->node) list.tail = prev ? &prev->node : nullptr;
  m->node.next = nullptr;
}

// Inserts after every pending message due no later than `m`; true when it became the
// head.
bool InsertSorted(NvxEventQueue* queue, NvxMessage* m) {
  NvxSList& list = queue->pending;
  NvxSListNode* prev = nullptr;
  // With 100, 200 and 200 pending, a message due at 200 passes all three and goes last, one due at
  // 150 stops before the first 200, and one due at 50 leaves prev null and becomes the head.
  for (NvxSListNode* n = list.head; n && !NvxRuntime_isEarlier(m->dueTime, AsMessage(n)->dueTime); n = n->next)
    prev = n;
  if (!prev) {
    NvxSList_prepend(&list, &m->node);
    return true;
  }
  m->node.next = prev->next;
  prev->next = &m->node;
  if (list.tail == prev) list.tail = &m->node;
  return false;
}

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return low <= value && value <= high; }

}  // namespace

NvxEventQueue* NvxEventQueue_get(void) { return NvxGlobals_get()->eventQueue; }

int NvxEventQueue_create(NvxEventQueue** out, NvxMessageHandler handler) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // The zeroed memory also gives freeCount its starting value of 0.
  auto* queue = static_cast<NvxEventQueue*>(NvxMemory_calloc(1, sizeof(NvxEventQueue)));
  if (!queue) return NVX_NO_MEMORY;
  queue->handler = handler;
  NvxSList_init(&queue->pending, FreeMessage);
  NvxSList_init(&queue->freeMessages, FreeMessage);
  *out = queue;
  return NVX_OK;
}

void NvxEventQueue_destroy(NvxEventQueue* queue) {
  if (!queue) return;
  // Messages still pending are dropped without reaching the handler. Only the message itself is
  // freed, not what its pointerArgument refers to.
  NvxSList_clear(&queue->pending);
  NvxSList_clear(&queue->freeMessages);
  NvxMemory_free(queue);
}

int NvxEventQueue_postDelayed(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument,
                              uint32_t delayMs) {
  if (!queue) return NVX_INVALID_ARGUMENT;
  NvxMessage* m = TakeMessage(queue, id, intArgument, pointerArgument, NvxRuntime_dueIn(delayMs));
  if (!m) return NVX_NO_MEMORY;
  // Behind the head the next due time has not changed, so no new wake-up is needed.
  if (InsertSorted(queue, m)) NvxRuntime_requestWakeup(m->dueTime);
  return NVX_OK;
}

int NvxEventQueue_post(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument) {
  return NvxEventQueue_postDelayed(queue, id, intArgument, pointerArgument, 0);
}

int NvxEventQueue_postFirst(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument) {
  if (!queue) return NVX_INVALID_ARGUMENT;
  // Due now rather than at tick 0: tick 0 would read as a time in the future once the
  // count has passed 2^31 ms (about 25 days), and the message would stall at the head.
  // At the head, it still goes before every message already due.
  uint32_t now = NvxRuntime_dueIn(0);
  NvxMessage* m = TakeMessage(queue, id, intArgument, pointerArgument, now);
  if (!m) return NVX_NO_MEMORY;
  NvxSList_prepend(&queue->pending, &m->node);
  NvxRuntime_requestWakeup(now);
  return NVX_OK;
}

// Runs the handler inside this call, ahead of everything pending and whatever its due time. A
// queue without a handler still returns 0.
int NvxEventQueue_send(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument) {
  if (!queue) return NVX_INVALID_ARGUMENT;
  if (queue->handler) queue->handler(id, intArgument, pointerArgument);
  return NVX_OK;
}

bool NvxEventQueue_cancelRange(NvxEventQueue* queue, uint32_t idLow, uint32_t idHigh, uint32_t intLow, uint32_t intHigh,
                               void* pointerArgument, bool remove, bool deliver) {
  if (!queue) return false;
  auto matches = [&](const NvxMessage* m) {
    // The int argument is compared unsigned, so -1 counts as 0xFFFFFFFF: the range 0 to 0xFFFFFFFF
    // takes every value, while 0 to 10 leaves out all negative ones.
    return InRange(m->id, idLow, idHigh) && InRange(uint32_t(m->intArgument), intLow, intHigh) &&
           m->pointerArgument == pointerArgument;
  };

  if (remove) {
    // The matches move to a chain of their own first, so that the handler sees a queue
    // that no longer holds them and may change it as it likes.
    NvxSList taken;
    // This list gets no free function, because its messages go on to Recycle, which keeps or frees
    // them.
    NvxSList_init(&taken, nullptr);
    NvxMessage* prev = nullptr;
    for (NvxSListNode* n = queue->pending.head; n;) {
      NvxMessage* m = AsMessage(n);
      // Steps on before Unlink clears the link of m.
      n = n->next;
      if (!matches(m)) {
        // Only a message that stays becomes prev. With A, B and C queued and B and C matching,
        // both are unlinked behind A.
        prev = m;
        continue;
      }
      Unlink(queue, prev, m);
      NvxSList_append(&taken, &m->node);
    }
    bool any = taken.head != nullptr;
    while (taken.head) {
      NvxMessage* m = AsMessage(taken.head);
      NvxSList_remove(&taken, taken.head, 0);
      uint32_t id = m->id;
      int32_t intArgument = m->intArgument;
      void* pointer = m->pointerArgument;
      // The values were read first because Recycle may free m. Recycling before the call lets a
      // post made by the handler reuse the message.
      Recycle(queue, m);
      if (deliver && queue->handler) queue->handler(id, intArgument, pointer);
    }
    return any;
  }

  // Matches stay queued: their values are copied out before any is delivered.
  size_t count = 0;
  for (NvxSListNode* n = queue->pending.head; n; n = n->next)
    if (matches(AsMessage(n))) count++;
  if (count == 0 || !deliver || !queue->handler) return count > 0;
  auto* copies = static_cast<NvxMessage*>(NvxMemory_calloc(count, sizeof(NvxMessage)));
  if (!copies) return true;  // matched, but nothing could be delivered
  size_t i = 0;
  // No handler has run since the count was taken, so this walk finds the same matches and i ends
  // at exactly count.
  for (NvxSListNode* n = queue->pending.head; n; n = n->next)
    if (matches(AsMessage(n))) copies[i++] = *AsMessage(n);
  for (i = 0; i < count; i++) queue->handler(copies[i].id, copies[i].intArgument, copies[i].pointerArgument);
  NvxMemory_free(copies);
  return true;
}

bool NvxEventQueue_cancel(NvxEventQueue* queue, uint32_t id, uint32_t intLow, uint32_t intHigh, void* pointerArgument,
                          bool remove, bool deliver) {
  return NvxEventQueue_cancelRange(queue, id, id, intLow, intHigh, pointerArgument, remove, deliver);
}

bool NvxEventQueue_dispatchDue(NvxEventQueue* queue) {
  if (!queue || !queue->pending.head) return false;
  NvxMessage* head = AsMessage(queue->pending.head);
  // Checking the head is enough: the list is sorted, so when the head is not due nothing behind it
  // is either.
  if (!NvxTime_isDue(NvxTime_getTickCount(), head->dueTime)) return false;
  Unlink(queue, nullptr, head);
  uint32_t id = head->id;
  int32_t intArgument = head->intArgument;
  void* pointer = head->pointerArgument;
  Recycle(queue, head);
  if (queue->handler) queue->handler(id, intArgument, pointer);
  return true;
}

uint32_t NvxEventQueue_nextDueTime(const NvxEventQueue* queue) {
  if (!queue || !queue->pending.head) return NVX_TIME_NEVER;
  return reinterpret_cast<const NvxMessage*>(queue->pending.head)->dueTime;
}

int NvxRuntime_setMessageReceiver(int kind, NvxMessageReceiver receiver) {
  if (kind < 0 || kind >= NVX_RECEIVER_KIND_COUNT) return NVX_INVALID_ARGUMENT;
  // The table lies outside the global record, so receivers stay installed across
  // NvxGlobals_shutdown. A second call for the same kind replaces the first receiver.
  g_receivers[kind] = receiver;
  return NVX_OK;
}

// NvxGlobals_init and NvxGlobals_shutdown zero the record this is kept in, so a handler has to be
// set after the init and again after each restart.
void NvxRuntime_setMessageHandler(NvxHostMessageHandler handler) { NvxGlobals_get()->hostMessageHandler = handler; }

void NvxRuntime_handleMessage(uint32_t id, int32_t intArgument, void* pointerArgument) {
  if (InRange(id, NVX_MESSAGE_TRANSPORT_FIRST, NVX_MESSAGE_TRANSPORT_LAST)) {
    // Codes count from 0 within the range: id 5 with the int 0x1203 arrives as code 4 and argument
    // 3.
    if (NvxMessageReceiver r = g_receivers[NVX_RECEIVER_TRANSPORT])
      r(pointerArgument, id - NVX_MESSAGE_TRANSPORT_FIRST, intArgument & 0xFF);
  } else if (InRange(id, NVX_MESSAGE_SERVER_FIRST, NVX_MESSAGE_SERVER_LAST)) {
    // This range alone of the four in the table keeps its id: 34 arrives as 34, whereas a session
    // message with id 51 arrives as code 0.
    if (NvxMessageReceiver r = g_receivers[NVX_RECEIVER_SERVER]) r(pointerArgument, id, intArgument);
  } else if (InRange(id, NVX_MESSAGE_SESSION_FIRST, NVX_MESSAGE_SESSION_LAST)) {
    if (NvxMessageReceiver r = g_receivers[NVX_RECEIVER_SESSION])
      r(pointerArgument, id - NVX_MESSAGE_SESSION_FIRST, intArgument);
  } else if (InRange(id, NVX_MESSAGE_DOCUMENT_FIRST, NVX_MESSAGE_DOCUMENT_LAST)) {
    if (NvxMessageReceiver r = g_receivers[NVX_RECEIVER_DOCUMENT])
      r(pointerArgument, id - NVX_MESSAGE_DOCUMENT_FIRST, intArgument);
  } else if (id >= NVX_MESSAGE_HOST_FIRST) {
    if (NvxHostMessageHandler h = NvxGlobals_get()->hostMessageHandler) h(id, intArgument, pointerArgument);
  }
}
