// The runtime's message queue: messages (an id, an int and a pointer argument) due at a
// tick count, kept sorted by due time (equal due times keep their posting order) and
// dispatched one per scheduler slice (runtime/core/nvx_scheduler.h). Dispatched and
// removed messages are recycled, up to 10 of them, so a busy runtime stops allocating.
//
// The global queue's handler is NvxRuntime_handleMessage, which routes each message id
// to its receiver by range (below). The receivers live in layers above this one; they
// install themselves at start-up with NvxRuntime_setMessageReceiver.
//
// Main thread only: nothing is locked. Other threads hand work to the main thread
// through the main queue (sdk/foundation/dispatch.h).
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_list.h"

// Receives a message: (id, int argument, pointer argument).
typedef void (*NvxMessageHandler)(uint32_t id, int32_t intArgument, void* pointerArgument);

struct NvxMessage {
  NvxSListNode node;  // the next message
  uint32_t id;
  int32_t intArgument;
  void* pointerArgument;
  uint32_t dueTime;  // tick count
};

struct NvxEventQueue {
  NvxMessageHandler handler;
  NvxSList pending;       // sorted by due time
  NvxSList freeMessages;  // recycled messages
  uint16_t freeCount;     // at most NVX_EVENT_QUEUE_MAX_FREE
};

constexpr uint16_t NVX_EVENT_QUEUE_MAX_FREE = 10;

// The global queue (null before the runtime has made it).
NvxEventQueue* NvxEventQueue_get(void);
// 0; 4 for a null out-pointer; 2 out of memory.
int NvxEventQueue_create(NvxEventQueue** out, NvxMessageHandler handler);
// Frees the pending and the recycled messages and the queue; null is allowed.
void NvxEventQueue_destroy(NvxEventQueue* queue);

// Post operations return 0, 4 for a null queue, or 2 when no message could be
// allocated (nothing is queued then). A message that becomes the head asks for a
// wake-up at its due time (NvxRuntime_requestWakeup).
int NvxEventQueue_post(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument);
int NvxEventQueue_postDelayed(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument,
                              uint32_t delayMs);
// Due at once and ahead of every pending message, even of those already due.
int NvxEventQueue_postFirst(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument);
// Calls the handler at once; nothing is queued. 0, or 4 for a null queue.
int NvxEventQueue_send(NvxEventQueue* queue, uint32_t id, int32_t intArgument, void* pointerArgument);

// Walks the pending messages in order; a message matches when idLow <= id <= idHigh and
// intLow <= int argument <= intHigh (all compared unsigned) and its pointer equals
// `pointerArgument`. Matches are unlinked and recycled when `remove` is set, and passed
// to the handler when `deliver` is set (in queue order, after the walk, so the handler
// may post and cancel freely). True when any message matched.
bool NvxEventQueue_cancelRange(NvxEventQueue* queue, uint32_t idLow, uint32_t idHigh, uint32_t intLow, uint32_t intHigh,
                               void* pointerArgument, bool remove, bool deliver);
bool NvxEventQueue_cancel(NvxEventQueue* queue, uint32_t id, uint32_t intLow, uint32_t intHigh, void* pointerArgument,
                          bool remove, bool deliver);

// Dispatches the head message when it is due: unlinks and recycles it, then calls the
// handler with its values. True when a message was dispatched.
bool NvxEventQueue_dispatchDue(NvxEventQueue* queue);
// The head's due time; NVX_TIME_NEVER when the queue is empty (or null).
uint32_t NvxEventQueue_nextDueTime(const NvxEventQueue* queue);

// --- Routing of the global queue's messages ---

// Message ids by receiver.
enum NvxMessageRange : uint32_t {
  NVX_MESSAGE_TRANSPORT_FIRST = 1,  // channel events 0-32 of a page-server connection
  NVX_MESSAGE_TRANSPORT_LAST = 33,
  NVX_MESSAGE_SERVER_FIRST = 34,  // internal messages of a page-server connection
  NVX_MESSAGE_SERVER_LAST = 50,
  NVX_MESSAGE_SESSION_FIRST = 51,  // messages of the shared page-server session
  NVX_MESSAGE_SESSION_LAST = 67,
  NVX_MESSAGE_DOCUMENT_FIRST = 68,  // messages of a document engine
  NVX_MESSAGE_DOCUMENT_LAST = 132,
  NVX_MESSAGE_HOST_FIRST = 134,  // the runtime host's (NvxRuntime_setMessageHandler)
};

enum NvxMessageReceiverKind : int {
  NVX_RECEIVER_TRANSPORT = 0,  // gets (pointer, id - 1, low 8 bits of the int)
  NVX_RECEIVER_SERVER = 1,     // gets (pointer, id, int)
  NVX_RECEIVER_SESSION = 2,    // gets (pointer, id - 51, int)
  NVX_RECEIVER_DOCUMENT = 3,   // gets (pointer, id - 68, int)
  NVX_RECEIVER_KIND_COUNT = 4,
};

// A receiver of one id range: (the message's pointer, its code, its int argument).
typedef void (*NvxMessageReceiver)(void* object, uint32_t code, int32_t argument);

// Installs (or, with null, removes) the receiver of a range. 0, or 4 for an unknown
// kind.
int NvxRuntime_setMessageReceiver(int kind, NvxMessageReceiver receiver);
// The receiver of ids 134 and up (kept in the global record); null removes it.
void NvxRuntime_setMessageHandler(NvxHostMessageHandler handler);
// The global queue's handler: passes the message to the receiver of its id's range.
// Ids 0 and 133, and ranges without a receiver, are dropped.
void NvxRuntime_handleMessage(uint32_t id, int32_t intArgument, void* pointerArgument);
