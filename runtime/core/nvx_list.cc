/*
 * Implements the doubly linked, singly linked and listener lists. Doubly linked nodes know their
 * list, so they can be detached without a search, while the singly linked list has to walk to find
 * the node before. Release callbacks run only after a node is detached, so they may free it. The
 * listener list keeps its dispatch position in the list itself, where add and remove adjust it
 * while callbacks run.
 */
#include "runtime/core/nvx_list.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

int NvxListNode_create(NvxListNode** out, uint32_t size, NvxListNodeRelease release) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!release) return NVX_INVALID_ARGUMENT;
  if (size < sizeof(NvxListNode)) return NVX_FAILED;
  auto* node = static_cast<NvxListNode*>(NvxMemory_calloc(1, size));
  if (!node) return NVX_NO_MEMORY;
  node->release = release;
  *out = node;
  return NVX_OK;
}

// A missing neighbour means the node was at that end, so the list's head or tail moves instead.
// The links are cleared even for a node in no list, so a repeated call does nothing.
static void Unlink(NvxListNode* node) {
  NvxList* list = node->list;
  if (list) {
    if (node->prev)
      node->prev->next = node->next;
    else
      list->head = node->next;
    if (node->next)
      node->next->prev = node->prev;
    else
      list->tail = node->prev;
  }
  node->next = node->prev = nullptr;
  node->list = nullptr;
}

int NvxListNode_append(NvxListNode* node, NvxList* list) {
  if (!node || !list) return NVX_INVALID_ARGUMENT;
  // Lets a node move between lists, or to the tail of its own, without a separate unlink.
  Unlink(node);
  node->list = list;
  node->prev = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  return NVX_OK;
}

void NvxListNode_unlink(NvxListNode* node, int callRelease) {
  if (!node) return;
  Unlink(node);
  // Last use of the node, since release may free it.
  if (callRelease && node->release) node->release(node);
}

void NvxListNode_destroy(NvxListNode* node) {
  if (!node) return;
  Unlink(node);
  NvxMemory_free(node);
}

int NvxList_create(NvxList** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<NvxList*>(NvxMemory_calloc(1, sizeof(NvxList)));
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

void NvxList_init(NvxList* list) {
  if (!list) return;
  list->head = list->tail = nullptr;
  // Stops NvxList_destroy from freeing the list; NvxList_create leaves the flag at 0 through its
  // zeroed memory.
  list->embedded = 1;
}

void NvxList_destroy(NvxList* list) {
  if (!list) return;
  while (list->head) NvxListNode_unlink(list->head, 1);
  if (!list->embedded) NvxMemory_free(list);
}

void NvxSList_init(NvxSList* list, NvxSListNodeRelease release) {
  if (!list) return;
  list->head = list->tail = nullptr;
  list->release = release;
}

void NvxSList_append(NvxSList* list, NvxSListNode* node) {
  if (!list || !node) return;
  node->next = nullptr;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}

void NvxSList_prepend(NvxSList* list, NvxSListNode* node) {
  if (!list || !node) return;
  node->next = list->head;
  list->head = node;
  // Only a list that was empty has no tail; the node is then both ends.
  if (!list->tail) list->tail = node;
}

int NvxSList_remove(NvxSList* list, NvxSListNode* node, int callRelease) {
  if (!list || !node) return NVX_INVALID_ARGUMENT;
  NvxSListNode* prev = nullptr;
  for (NvxSListNode* n = list->head; n; prev = n, n = n->next) {
    if (n != node) continue;
    if (prev)
      prev->next = n->next;
    else
      list->head = n->next;
    // Removing the last node makes its predecessor the tail, or null when it was the only one.
    if (list->tail == n) list->tail = prev;
    n->next = nullptr;
    if (callRelease && list->release) list->release(n);
    return NVX_OK;
  }
  return NVX_FAILED;
}

void NvxSList_clear(NvxSList* list) {
  if (!list) return;
  while (list->head) NvxSList_remove(list, list->head, 1);
}

int NvxListenerList_create(NvxListenerList** out, uint16_t initialCapacity) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* list = static_cast<NvxListenerList*>(NvxMemory_calloc(1, sizeof(NvxListenerList)));
  if (!list) return NVX_NO_MEMORY;
  int status = NvxVector_init(&list->listeners, sizeof(NvxListener), nullptr, nullptr, 0, initialCapacity);
  if (status != NVX_OK) {
    NvxMemory_free(list);
    return status;
  }
  // Not -1, because the position drops to -1 when the listener at index 0 is removed during its
  // own call.
  list->dispatchIndex = -2;
  *out = list;
  return NVX_OK;
}

void NvxListenerList_destroy(NvxListenerList* list) {
  if (!list) return;
  NvxVector_deinit(&list->listeners);
  NvxMemory_free(list);
}

int NvxListenerList_add(NvxListenerList* list, NvxListenerCallback callback, void* userData) {
  if (!list) return NVX_INVALID_ARGUMENT;
  NvxListener pair = {callback, userData};
  int status = NvxVector_append(&list->listeners, &pair);
  // Counted so that the running dispatch can stop short of the new pairs at the end.
  if (status == NVX_OK && list->dispatchIndex != -2) list->addedDuringDispatch++;
  return status;
}

int NvxListenerList_remove(NvxListenerList* list, NvxListenerCallback callback, void* userData) {
  if (!list) return NVX_INVALID_ARGUMENT;
  uint16_t count = NvxVector_count(&list->listeners);
  for (int32_t i = 0; i < count; i++) {
    auto* pair = static_cast<NvxListener*>(NvxVector_at(&list->listeners, uint32_t(i)));
    if (pair->callback != callback || pair->userData != userData) continue;
    if (list->dispatchIndex != -2) {
      // In A, B, C with B running at index 1, removing B sets the position to 0 and moves C to
      // index 1, which the loop visits next. Removing a pair added during this dispatch lowers
      // that count instead, or the loop would stop one pair early.
      if (i <= list->dispatchIndex)
        list->dispatchIndex--;  // keeps the next pair from being skipped
      else if (i >= count - list->addedDuringDispatch)
        list->addedDuringDispatch--;
    }
    return NvxVector_removeRange(&list->listeners, i, i + 1);
  }
  return NVX_FAILED;
}

int NvxListenerList_dispatch(NvxListenerList* list, int32_t event, void* data) {
  if (!list) return NVX_INVALID_ARGUMENT;
  // A nested dispatch would overwrite the position and the added count of the outer one.
  if (list->dispatchIndex != -2) return NVX_FAILED;
  list->addedDuringDispatch = 0;
  for (int32_t i = 0;; i = list->dispatchIndex + 1) {
    list->dispatchIndex = i;
    // Worked out again on each pass, as callbacks may change both numbers. With 3 pairs of which 1
    // is new, the loop ends at index 2.
    if (i >= int32_t(NvxVector_count(&list->listeners)) - list->addedDuringDispatch) break;
    // Copied out: the callback may change the vector under us.
    NvxListener pair = *static_cast<NvxListener*>(NvxVector_at(&list->listeners, uint32_t(i)));
    if (pair.callback) pair.callback(pair.userData, event, data);
  }
  list->dispatchIndex = -2;
  return NVX_OK;
}
