// Intrusive lists of the runtime: a doubly linked list whose node heads a larger record
// of the caller's, a singly linked list, and a listener list that survives changes made
// by its own listeners while it dispatches. One thread at a time.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"

struct NvxList;
struct NvxListNode;
typedef void (*NvxListNodeRelease)(NvxListNode* node);

struct NvxListNode {
  NvxListNode* next;
  NvxListNode* prev;
  NvxList* list;               // the list that holds it, null when in none
  NvxListNodeRelease release;  // called with the node when it is released
};

struct NvxList {
  NvxListNode* head;
  NvxListNode* tail;
  uint8_t embedded;  // lives inside another record: not freed by NvxList_destroy
};

// A zeroed record of `size` bytes headed by a node in no list. 4 without out or
// release, 1 when size is smaller than a node.
int NvxListNode_create(NvxListNode** out, uint32_t size, NvxListNodeRelease release);
// Unlinks the node from its list (without release) and appends it at the tail.
int NvxListNode_append(NvxListNode* node, NvxList* list);
// Removes the node from its list, clears its links, then releases it when asked.
void NvxListNode_unlink(NvxListNode* node, int callRelease);
// Unlinks without release and frees the record.
void NvxListNode_destroy(NvxListNode* node);

int NvxList_create(NvxList** out);
void NvxList_init(NvxList* list);
// Unlinks and releases every node from the head, then frees the list unless embedded.
void NvxList_destroy(NvxList* list);

struct NvxSListNode {
  NvxSListNode* next;
};
typedef void (*NvxSListNodeRelease)(NvxSListNode* node);

struct NvxSList {
  NvxSListNode* head;
  NvxSListNode* tail;
  NvxSListNodeRelease release;
};

void NvxSList_init(NvxSList* list, NvxSListNodeRelease release);
void NvxSList_append(NvxSList* list, NvxSListNode* node);
void NvxSList_prepend(NvxSList* list, NvxSListNode* node);
// 1 when the node is not in the list.
int NvxSList_remove(NvxSList* list, NvxSListNode* node, int callRelease);
void NvxSList_clear(NvxSList* list);

typedef void (*NvxListenerCallback)(void* userData, int32_t event, void* data);

struct NvxListener {
  NvxListenerCallback callback;
  void* userData;
};

// Listeners may add or remove listeners, themselves included, while being called:
// no pair is skipped, and pairs added during a dispatch are first called by the next.
struct NvxListenerList {
  NvxVector listeners;  // of NvxListener
  uint16_t addedDuringDispatch;
  int32_t dispatchIndex;  // -2 when no dispatch is running
};

int NvxListenerList_create(NvxListenerList** out, uint16_t initialCapacity);
void NvxListenerList_destroy(NvxListenerList* list);
int NvxListenerList_add(NvxListenerList* list, NvxListenerCallback callback, void* userData);
// Removes the first pair with both values equal; 1 when there is none.
int NvxListenerList_remove(NvxListenerList* list, NvxListenerCallback callback, void* userData);
// Calls every callback in order; 1 and no calls when this list is already dispatching.
int NvxListenerList_dispatch(NvxListenerList* list, int32_t event, void* data);
