/*
 * Reads a page document, which may still be arriving, node by node into a header, element and text
 * areas and a block map that maps document heights to folded view heights. VarkPage_setDocument
 * installs the document; each VarkPage_update goes on from where the last one stopped and tells
 * listeners by events what it met. The walk changes workingBlocks, and Publish then makes that map
 * publishedBlocks under the lock, from where VarkPage_getBlockMap hands out references. The same
 * lock guards the picture budget. Fold offsets belong to the callers, who pass them in with each
 * query.
 */
#include "vesk/page/vark_page.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node_cache.h"
#include "vesk/vark/vark_node_ref.h"

namespace {

constexpr int32_t kPendingRoom = 10;

void Dispatch(VarkPage* page, int32_t event, void* data) {
  if (page->listeners) NvxListenerList_dispatch(page->listeners, event, data);
}

// A copy of a node the cache handed out, owned by the page.
VarkNode* CopyNode(const VarkNode* node) {
  // The size comes from the node itself, since a node of a given kind can be larger than the
  // common VarkNode part.
  auto* copy = static_cast<VarkNode*>(NvxMemory_alloc(node->allocatedSize));
  if (!copy) return nullptr;
  std::memcpy(copy, node, node->allocatedSize);
  // The copy's memory came from NvxMemory_alloc, not from the allocator the cached node names, so
  // it must not keep that pointer.
  copy->allocator = nullptr;
  return copy;
}

// Keeps a copy in *slot; the old copy goes. False without memory (the old copy stays).
bool Keep(VarkNode** slot, const VarkNode* node) {
  VarkNode* copy = CopyNode(node);
  if (!copy) return false;
  VarkNode_free(*slot);
  *slot = copy;
  return true;
}

void Forget(VarkNode** slot) {
  VarkNode_free(*slot);
  *slot = nullptr;
}

void Publish(VarkPage* page) {
  if (page->workingBlocks == page->publishedBlocks) return;
  // publishedBlocks needs a reference of its own: workingBlocks keeps its one, and both fields are
  // released separately later.
  VarkBlockMap_retain(page->workingBlocks);
  // VarkPage_getBlockMap reads and retains the published map under this lock. Without it a reader
  // could pick up the old map just before the release below frees it.
  NvxMutex_lock(page->lock);
  VarkBlockMap* old = page->publishedBlocks;
  page->publishedBlocks = page->workingBlocks;
  NvxMutex_unlock(page->lock);
  VarkBlockMap_release(old);
}

// Makes the working map a copy of its own, once; a map that cannot be copied is changed
// in place.
void MakeWorkingPrivate(VarkPage* page) {
  // Two equal fields mean the map is shared with readers and must not be changed. Different fields
  // mean an earlier call already made the copy, so nothing is left to do until Publish makes them
  // equal again.
  if (page->workingBlocks != page->publishedBlocks) return;
  VarkBlockMap* copy = nullptr;
  if (VarkBlockMap_copy(page->workingBlocks, &copy) != NVX_OK) return;
  VarkBlockMap_release(page->workingBlocks);
  page->workingBlocks = copy;
}

bool PushPending(VarkPage* page, int32_t position) {
  // The room goes 10, 20, 40: the 11th position makes it grow to 20. The fields change only after
  // the realloc worked, so a failure leaves the old list whole.
  if (page->pendingCount == page->pendingRoom) {
    int32_t room = page->pendingRoom ? page->pendingRoom * 2 : kPendingRoom;
    auto* grown = static_cast<int32_t*>(NvxMemory_realloc(page->pendingImages, size_t(room) * sizeof(int32_t)));
    if (!grown) return false;
    page->pendingImages = grown;
    page->pendingRoom = room;
  }
  page->pendingImages[page->pendingCount++] = position;
  return true;
}

void EmptyPending(VarkPage* page) {
  // Gives the memory back as well, whereas ClearPage only sets the count to 0 and keeps the room
  // for the next document.
  NvxMemory_free(page->pendingImages);
  page->pendingImages = nullptr;
  page->pendingCount = page->pendingRoom = 0;
}

VarkRect RectOf(const VarkNode* node) {
  VarkRect r{0, 0, 0, 0};
  VarkNode_getRect(node, &r.x, &r.y, &r.width, &r.height);
  return r;
}

void SetBlockIndex(VarkPage* page, VarkNode* node, const VarkRect& r) {
  // The index is written into the node the caller passes, which must have the box layout. WalkNode
  // therefore gets here only past its position-free check, and RecheckPendingImages only with
  // listed pictures. The block is the one holding the top edge.
  reinterpret_cast<VarkBoxNode*>(node)->blockIndex = VarkBlockList_findBlock(page->workingBlocks->list, r.y);
}

void MemoryListener(void* userData, int32_t event, void* data) {
  auto* page = static_cast<VarkPage*>(userData);
  bool freeAll = event == NVX_MEMORY_EVENT_FREE_ALL;
  // A pressure event counts only with a level above 1, and one without data is ignored; a free-all
  // event needs no level. The cache is null until a document is set.
  bool pressed = event == NVX_MEMORY_EVENT_PRESSURE && data && *static_cast<int*>(data) > 1;
  if ((freeAll || pressed) && page->cache) VarkNodeCache_clear(page->cache);
}

// A picture's part of the page's budget; refused pictures hold kRefused.
struct ImageShare {
  int32_t position;
  uint64_t bytes;
};
constexpr uint64_t kRefused = UINT64_MAX;

// Clears what belongs to the installed document.
void ClearPage(VarkPage* page) {
  // VarkPage_admitImage uses the shares and their sum under this lock, so both are emptied
  // together inside it. The lock can be null here when VarkPage_create failed and releases a
  // half-built page.
  if (page->lock && NvxMutex_lock(page->lock)) {
    if (page->imageShares) NvxVector_clear(page->imageShares);
    page->imageBytes = 0;
    NvxMutex_unlock(page->lock);
  }
  Forget(&page->header);
  Forget(&page->elementList);
  Forget(&page->contentBlocks);
  Forget(&page->sNode);
  Forget(&page->metaViewport);
  page->readPosition = 0;
  page->anchorState = VarkPositionState{0, 0};
  page->thumbnailPosition = 0;
  VarkDocument_release(page->document);
  page->document = nullptr;
  VarkNodeCache_release(page->cache);
  page->cache = nullptr;
  page->pendingCount = 0;
  VarkAreaIndex_clear(page->areas);
  page->state = VARK_PAGE_EMPTY;
  // -1 means that no mark was read, as 0 is a valid value. VarkPage_setDocument must save the mark
  // and the tab index before calling this.
  page->markValue = -1;
  page->privateTabIndex = 0;
}

char* CopyText(const uint8_t* a, size_t aLength, const uint8_t* b = nullptr, size_t bLength = 0) {
  // An empty or missing text still gives an owned "", so callers can take null to mean only that
  // memory ran out.
  auto* text = static_cast<char*>(NvxMemory_alloc(aLength + bLength + 1));
  if (!text) return nullptr;
  if (aLength) std::memcpy(text, a, aLength);
  if (bLength) std::memcpy(text + aLength, b, bLength);
  text[aLength + bLength] = 0;
  return text;
}

// The page URL: a stored URL that begins with a 0 byte is relative to the URL base.
char* FullURL(const VarkNode* header) {
  VarkText base = VarkHeaderNode_getURLBase(header);
  VarkText url = VarkHeaderNode_getPageURL(header);
  // For example, base "ab/" and stored bytes 0, 'c' give "ab/c": the marker byte is skipped. A URL
  // without the marker is copied alone and the base is not used.
  if (url.length > 0 && url.bytes && url.bytes[0] == 0) {
    return CopyText(base.bytes, base.bytes ? base.length : 0, url.bytes + 1, size_t(url.length - 1));
  }
  return CopyText(url.bytes, url.bytes ? url.length : 0);
}

// Handles one node of the walk. Returns 0 to go on, or a status that ends the walk.
int WalkNode(VarkPage* page, VarkNode* node, int32_t start, bool* copied) {
  switch (node->kind) {
    case VARK_NODE_META: {
      switch (VarkMNode_getSubtype(node)) {
        case 'C':
          Keep(&page->contentBlocks, node);
          MakeWorkingPrivate(page);
          *copied = true;
          // The page is walking, so the rebuild does not publish; the map goes out at the end of
          // VarkPage_update because *copied is set.
          VarkPage_rebuildBlocks(page, node);
          Dispatch(page, VARK_PAGE_BLOCKS_READ, nullptr);
          break;
        case 'P': {
          // The context id the page server gave the page back with; a node too short to
          // hold one leaves the page a normal one.
          uint8_t index = 0;
          if (VarkMNode_getPrivateTabIndex(node, &index) == NVX_OK) page->privateTabIndex = index;
          break;
        }
        case 'S': Keep(&page->sNode, node); break;
        case 'T':
          // Text areas are built from the first such node only; later ones are passed over.
          if (!VarkAreaIndex_hasTextAreas(page->areas)) {
            int status = VarkAreaIndex_buildTextAreas(page->areas, node);
            if (status != NVX_OK) return status;
          }
          break;
        case 'V':
          Keep(&page->metaViewport, node);
          Dispatch(page, VARK_PAGE_VIEWPORT_READ, nullptr);
          break;
        case 't':
          page->thumbnailPosition = start + 2;  // the length field after tag and subtype
          Dispatch(page, VARK_PAGE_THUMBNAIL_READ, nullptr);
          break;
        case 'u': {
          int32_t value = 0;
          if (VarkMNode_getMarkValue(node, &value) == NVX_OK) {
            // The first mark has to add to 0 and not to the -1 for none: marks of 5 and 7 give 12,
            // not 11. A mark carried over from the previous document is added to in the same way.
            if (page->markValue < 0) page->markValue = 0;
            // Kept within an int whatever the values add up to.
            page->markValue = int32_t(std::clamp<int64_t>(int64_t(page->markValue) + value, INT32_MIN, INT32_MAX));
          }
          break;
        }
        default: break;
      }
      return NVX_OK;
    }
    case VARK_NODE_LIST: {
      if (VarkAreaIndex_hasElements(page->areas)) return NVX_OK;
      int status = VarkAreaIndex_buildElements(page->areas, node);
      if (status != NVX_OK && status != NVX_MORE_INPUT) return status;
      Keep(&page->elementList, node);
      // Sent for a list that is only partly there too, as the status is looked at afterwards.
      Dispatch(page, VARK_PAGE_ELEMENTS_INDEXED, nullptr);
      if (status == NVX_MORE_INPUT) {
        // The list's last element has not arrived: the next walk starts at the list again,
        // unless the whole document is there and the list names bytes it does not hold.
        if (VarkDocument_isComplete(page->document)) return NVX_OK;
        page->readPosition = start;
        return NVX_MORE_INPUT;
      }
      return NVX_OK;
    }
    case VARK_NODE_HEADER:
      // The first header wins; a later one changes neither the size nor the kept copy.
      if (page->header) return NVX_OK;
      Keep(&page->header, node);
      VarkAreaIndex_setSize(page->areas, VarkHeaderNode_getWidth(node), VarkHeaderNode_getHeight(node));
      Dispatch(page, VARK_PAGE_HEADER_READ, nullptr);
      return NVX_OK;
    default: break;
  }
  if (VarkNode_isPositionFree(node)) return NVX_OK;
  // Tried once a walk, at the first node with a position. The flag also tells VarkPage_update that
  // there is a changed map to publish.
  if (!*copied) {
    MakeWorkingPrivate(page);
    *copied = true;
  }
  VarkRect r = RectOf(node);
  // The anchor is given the x and y of the positioned node before this one, so anchorState may
  // move on only after the call.
  VarkBlockMap_addAnchor(page->workingBlocks, start, start + VarkNode_getLength(node), &page->anchorState, &r);
  page->anchorState = VarkPositionState{r.x, r.y};
  Dispatch(page, VARK_PAGE_AREA_CHANGED, &r);
  // A picture whose data has not arrived is listed by position, and RecheckPendingImages looks at
  // it again at the start of a later update.
  if (node->kind == VARK_NODE_IMAGE && !VarkINode_hasData(node)) PushPending(page, start);
  SetBlockIndex(page, node, r);
  return NVX_OK;
}

// Compacts the list in place: kept never passes i, so no unread entry is overwritten. With 10, 20,
// 30 listed, if 10 now has data, 20 still has none and 30 cannot be read, the list becomes 20, 30
// in the old order.
void RecheckPendingImages(VarkPage* page, VarkNode** node) {
  int32_t kept = 0, i = 0;
  for (; i < page->pendingCount; i++) {
    int32_t position = page->pendingImages[i];
    if (VarkNodeCache_get(page->cache, position, node) != NVX_OK) break;
    if (VarkINode_hasData(*node)) {
      VarkRect r = RectOf(*node);
      SetBlockIndex(page, *node, r);
      Dispatch(page, VARK_PAGE_AREA_CHANGED, &r);
    } else {
      page->pendingImages[kept++] = position;
    }
  }
  // Entries not reached stay listed.
  for (; i < page->pendingCount; i++) page->pendingImages[kept++] = page->pendingImages[i];
  page->pendingCount = kept;
}

}  // namespace

int VarkPage_create(VarkPage** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Zeroed memory matters: when a later step fails, VarkPage_release runs on the half-built page
  // and tells by null fields what was never made.
  auto* page = static_cast<VarkPage*>(NvxMemory_calloc(1, sizeof(VarkPage)));
  if (!page) return NVX_NO_MEMORY;
  page->refCount = 1;
  page->markValue = -1;
  page->lock = NvxMutex_create();
  if (!page->lock || NvxListenerList_create(&page->listeners, 4) != NVX_OK ||
      NvxVector_create(&page->imageShares, sizeof(ImageShare), nullptr, 8) != NVX_OK ||
      VarkBlockMap_create(&page->workingBlocks, nullptr) != NVX_OK || VarkAreaIndex_create(&page->areas) != NVX_OK) {
    VarkPage_release(page);
    return NVX_NO_MEMORY;
  }
  // Both fields start on the same map, each with its own reference, which is the state
  // MakeWorkingPrivate takes as shared.
  VarkBlockMap_retain(page->workingBlocks);
  page->publishedBlocks = page->workingBlocks;
  // A runtime without a memory-event hub only means no pressure relief.
  page->memoryListener = NvxMemoryEvents_addListener(MemoryListener, page) == NVX_OK;
  *out = page;
  return NVX_OK;
}

void VarkPage_retain(VarkPage* page) { NvxAtomic_increment(&page->refCount); }

// Decides whether a picture may use this many bytes of the page's budget. imageBytes is the sum of
// the admitted shares, and a refused picture adds nothing. Asking again for a known position
// replaces its share, but a noted refusal stands until ClearPage empties the shares.
bool VarkPage_admitImage(VarkPage* page, int32_t position, uint64_t bytes) {
  if (!page || !page->imageShares || !NvxMutex_lock(page->lock)) return false;
  ImageShare* share = nullptr;
  for (uint16_t i = 0; i < NvxVector_count(page->imageShares) && !share; ++i) {
    auto* s = static_cast<ImageShare*>(NvxVector_at(page->imageShares, i));
    if (s->position == position) share = s;
  }
  bool admitted = false;
  if (share && share->bytes == kRefused) {
    admitted = false;
  } else {
    // The picture's old share is taken out first so it is not counted twice. With a budget of 100,
    // 90 in use and an old share of 30, others is 60: asking for 40 is admitted, asking for 50 is
    // refused and leaves 60 in use.
    uint64_t others = page->imageBytes - (share ? share->bytes : 0);
    // Testing bytes alone first keeps the sum from wrapping round for a huge request.
    admitted = bytes <= VARK_PAGE_IMAGE_BUDGET && others + bytes <= VARK_PAGE_IMAGE_BUDGET;
    ImageShare entry{position, admitted ? bytes : kRefused};
    page->imageBytes = admitted ? others + bytes : others;
    // Without room to note the picture it is refused now; it is asked about again later.
    if (share)
      *share = entry;
    else if (NvxVector_append(page->imageShares, &entry) != NVX_OK)
      admitted = false, page->imageBytes = others;
  }
  NvxMutex_unlock(page->lock);
  return admitted;
}

void VarkPage_release(VarkPage* page) {
  // The decrement gives the count from before, so above 1 means that other owners remain.
  if (!page || NvxAtomic_decrement(&page->refCount) > 1) return;
  // The listener holds a bare page pointer, so it goes before anything it could touch is freed.
  if (page->memoryListener) NvxMemoryEvents_removeListener(MemoryListener, page);
  // Needs the lock and the share vector, so it comes before both are given up.
  ClearPage(page);
  if (page->listeners) NvxListenerList_destroy(page->listeners);
  VarkAreaIndex_destroy(page->areas);
  VarkBlockMap_release(page->workingBlocks);
  VarkBlockMap_release(page->publishedBlocks);
  NvxMutex_release(page->lock);
  NvxVector_destroy(page->imageShares);
  EmptyPending(page);
  // Setting no provider makes the page release the one it holds.
  VarkPage_setFontProvider(page, nullptr, nullptr);
  NvxMemory_free(page);
}

int VarkPage_addListener(VarkPage* page, NvxListenerCallback callback, void* userData) {
  if (!page) return NVX_INVALID_ARGUMENT;
  return NvxListenerList_add(page->listeners, callback, userData);
}

int VarkPage_removeListener(VarkPage* page, NvxListenerCallback callback, void* userData) {
  if (!page) return NVX_INVALID_ARGUMENT;
  return NvxListenerList_remove(page->listeners, callback, userData);
}

VarkDocument* VarkPage_getDocument(const VarkPage* page) { return page ? page->document : nullptr; }

int VarkPage_setDocument(VarkPage* page, VarkDocument* document, int32_t previousMarkValue) {
  if (!page || !document) return NVX_INVALID_ARGUMENT;
  // Setting the installed document again keeps the read position and all that was read so far.
  if (document == page->document) return NVX_OK;
  // The cache and the block map are both made before the page is touched, so a failure leaves the
  // old document installed and working.
  VarkNodeCache* cache = nullptr;
  int status = VarkNodeCache_create(&cache, document);
  if (status != NVX_OK) return status;
  VarkBlockMap* fresh = nullptr;
  status = VarkBlockMap_create(&fresh, document);
  if (status != NVX_OK) {
    VarkNodeCache_release(cache);
    return status;
  }
  VarkBlockMap_release(page->workingBlocks);
  page->workingBlocks = fresh;
  Publish(page);

  // A document patches the installed one when its base stamp equals that one's stamp. This has to
  // be worked out before ClearPage releases the old document.
  const bool patch =
      page->document && int32_t(VarkDocument_getStamp(page->document)) == VarkDocument_getBaseStamp(document);
  bool carry = previousMarkValue >= 1 || patch;
  int32_t oldMark = page->markValue;
  // A patch changes the page it patches, which stays the private page it was.
  const uint8_t privateTabIndex = patch ? page->privateTabIndex : 0;
  ClearPage(page);
  page->privateTabIndex = privateTabIndex;
  VarkDocument_retain(document);
  VarkDocument_setBufferFlags(document, NVX_BUFFER_FIXED | NVX_BUFFER_APPEND_ONLY);
  VarkAreaIndex_setDocument(page->areas, document);
  // The page's own mark goes before the caller's: an old mark of 12 stays 12 whatever was passed,
  // while no old mark and a passed 3 give 3. Without carry, the -1 from ClearPage stays.
  if (carry) page->markValue = oldMark >= 0 ? oldMark : previousMarkValue;
  page->document = document;
  page->cache = cache;
  page->state = VARK_PAGE_ARRIVING;
  // Sent last, so listeners find the new document, cache and state in place.
  Dispatch(page, VARK_PAGE_DOCUMENT_SET, nullptr);
  return NVX_OK;
}

// Walks the nodes that have arrived since the last call. Every way out of the loop is a break, so
// the walking flag and the cache use are undone on errors too.
int VarkPage_update(VarkPage* page) {
  if (!page || !page->document || !page->cache) return NVX_INVALID_ARGUMENT;
  VarkNodeCache_use(page->cache, true);
  page->walking = true;
  VarkNode* node = nullptr;
  bool copied = false;
  int32_t startPosition = page->readPosition;
  // Done before new nodes are read, so a picture listed in this walk is looked at again in the
  // next one at the earliest.
  RecheckPendingImages(page, &node);

  int status;
  for (;;) {
    int32_t start = page->readPosition;
    status = VarkNodeCache_get(page->cache, start, &node);
    if (status != NVX_OK) break;
    // Moved on before the node is handled, because WalkNode sets it back to the start of an
    // element list that is not all there.
    page->readPosition = start + VarkNode_getLength(node);
    status = WalkNode(page, node, start, &copied);
    if (status != NVX_OK) break;
  }
  Dispatch(page, VARK_PAGE_WALK_ENDED, nullptr);

  bool ended = status == VARK_END_OF_NODES || page->state > VARK_PAGE_LOCAL;
  // Completion is told only when this call moved forward, so another update at the end of the
  // document does not send VARK_PAGE_COMPLETE again.
  if (ended && page->readPosition != startPosition) {
    EmptyPending(page);
    page->state = page->state == VARK_PAGE_LOCAL ? VARK_PAGE_COMPLETE_LOCAL : VARK_PAGE_COMPLETE_STATE;
    // With no content blocks kept, the map is built from a null node, before the complete event,
    // so listeners to that event find it ready.
    if (!page->contentBlocks) {
      copied = true;
      VarkPage_rebuildBlocks(page, nullptr);
    }
    Dispatch(page, VARK_PAGE_COMPLETE, nullptr);
  }
  page->walking = false;
  // One publish for the whole walk: readers of the published map see none of the steps in between.
  if (copied) Publish(page);
  VarkNodeCache_use(page->cache, false);
  // Running out of nodes or input is the normal end of a walk, so the caller gets a success for
  // both.
  return status == VARK_END_OF_NODES || status == NVX_MORE_INPUT ? NVX_OK : status;
}

bool VarkPage_isComplete(const VarkPage* page) { return page && page->state > VARK_PAGE_LOCAL; }

// Only the state changes and no event is sent. The next VarkPage_update that moves the read
// position then takes the page as ended, even without VARK_END_OF_NODES.
void VarkPage_markComplete(VarkPage* page) {
  page->state = page->state == VARK_PAGE_LOCAL ? VARK_PAGE_COMPLETE_LOCAL : VARK_PAGE_COMPLETE_STATE;
}

void VarkPage_setState(VarkPage* page, uint8_t state) { page->state = state; }

// Fills only the selected fields. The struct is overwritten unread, so texts from an earlier call
// must be freed with VarkPageInfo_free first.
int VarkPage_getInfo(const VarkPage* page, VarkPageInfo* info, uint32_t selection) {
  if (!info) return NVX_INVALID_ARGUMENT;
  *info = VarkPageInfo{};
  if (!page || !page->header) return NVX_FAILED;
  const VarkNode* h = page->header;
  if (selection & VARK_INFO_SIZE) {
    info->width = VarkHeaderNode_getWidth(h);
    info->height = VarkHeaderNode_getHeight(h);
  }
  if (selection & VARK_INFO_FLAGS) {
    uint8_t flags = 0;
    VarkHeaderNode_getFlags(h, &flags);
    info->flags = flags;
    // The first flag is also set for a page in one of the local states, whatever the header says.
    if (page->state == VARK_PAGE_LOCAL || page->state == VARK_PAGE_COMPLETE_LOCAL) info->flags |= 1;
  }
  if (selection & VARK_INFO_SECOND_TEXT) {
    VarkText t = VarkHeaderNode_getSecondText(h);
    // Handed out uncopied, unlike the title and the URLs, so VarkPageInfo_free leaves it alone.
    info->secondText = t.bytes;
    info->secondTextLength = t.length;
  }
  if (selection & VARK_INFO_STAMP) info->stamp = VarkDocument_getStamp(page->document);
  if (selection & VARK_INFO_MAX_AGE) info->maxAge = VarkHeaderNode_getMaxAge(h);
  bool failed = false;
  if (selection & VARK_INFO_TITLE) {
    VarkText t = VarkHeaderNode_getTitle(h);
    failed |= !(info->title = CopyText(t.bytes, t.bytes ? t.length : 0));
  }
  if (selection & VARK_INFO_URL_BASE) {
    VarkText t = VarkHeaderNode_getURLBase(h);
    failed |= !(info->urlBase = CopyText(t.bytes, t.bytes ? t.length : 0));
  }
  if (selection & VARK_INFO_PAGE_URL) failed |= !(info->pageURL = FullURL(h));
  // The texts are tried one after the other and judged here together, so those that were copied
  // are freed when another failed.
  if (failed) {
    VarkPageInfo_free(info);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

// Flags of 0x45 give a first flag of 1, a security level of 2 from bits 1 and 2, and a data pass
// flag of 1 from bit 6.
int VarkPageInfo_getFirstFlag(const VarkPageInfo* info) { return info->flags & 1; }
int VarkPageInfo_getSecurityLevel(const VarkPageInfo* info) { return (info->flags >> 1) & 3; }
int VarkPageInfo_getDataPassFlag(const VarkPageInfo* info) { return (info->flags >> 6) & 1; }

void VarkPageInfo_free(VarkPageInfo* info) {
  if (!info) return;
  NvxMemory_free(info->title);
  NvxMemory_free(info->urlBase);
  NvxMemory_free(info->pageURL);
  // Nulled so that freeing the same info twice does no harm.
  info->title = info->urlBase = info->pageURL = nullptr;
}

int32_t VarkPage_getDocumentWidth(const VarkPage* page) {
  return page && page->header ? VarkHeaderNode_getWidth(page->header) : 0;
}

int32_t VarkPage_getDocumentHeight(const VarkPage* page) {
  return page && page->header ? VarkHeaderNode_getHeight(page->header) : 0;
}

int32_t VarkPage_getContentHeight(const VarkPage* page, const uint32_t* offsets) {
  // The first word of an offsets table is the total height of the folded view.
  return offsets ? int32_t(offsets[0]) : VarkPage_getDocumentHeight(page);
}

int VarkPage_getMagicPosition(const VarkPage* page, int32_t* x, int32_t* y) {
  if (!page || !x || !y) return NVX_INVALID_ARGUMENT;
  *x = *y = 0;
  VarkBlocksHeader header;
  // A page without content blocks, or with an unreadable blocks header, gives 0, 0 and still
  // succeeds.
  if (page->contentBlocks && VarkMNode_getBlocksHeader(page->contentBlocks, &header) == NVX_OK) {
    *x = header.scrollX;
    *y = header.scrollY;
  }
  return NVX_OK;
}

int VarkPage_getMetaViewport(const VarkPage* page, VarkViewport* out) {
  if (!page || !out) return NVX_INVALID_ARGUMENT;
  if (!page->metaViewport) return NVX_FAILED;
  return VarkMNode_getViewport(page->metaViewport, out);
}

int VarkPage_getMarkValue(const VarkPage* page, int32_t* out) {
  if (!page || !out) return NVX_INVALID_ARGUMENT;
  *out = page->markValue;
  // *out is written in either case, so a caller that ignores the status sees the negative value.
  return page->markValue < 0 ? NVX_FAILED : NVX_OK;
}

int32_t VarkPage_getThumbnailPosition(const VarkPage* page) { return page->thumbnailPosition; }
const VarkNode* VarkPage_getHeaderNode(const VarkPage* page) { return page->header; }
const VarkNode* VarkPage_getElementListNode(const VarkPage* page) { return page->elementList; }
VarkNodeCache* VarkPage_getNodeCache(const VarkPage* page) { return page->cache; }
VarkAreaIndex* VarkPage_getAreaIndex(const VarkPage* page) { return page->areas; }
uint8_t VarkPage_getPrivateTabIndex(const VarkPage* page) { return page->privateTabIndex; }

void VarkPage_setFontProvider(VarkPage* page, void* provider, const VarkFontProviderClass* providerClass) {
  if (page->fontProvider && page->fontProviderClass && page->fontProviderClass->release) {
    page->fontProviderClass->release(page->fontProvider);
  }
  // Provider and class are stored both or not at all. The font getters rely on this: they test the
  // provider and then use the class without a test.
  page->fontProvider = providerClass ? provider : nullptr;
  page->fontProviderClass = provider ? providerClass : nullptr;
}

void* VarkPage_getFontProvider(const VarkPage* page) { return page->fontProvider; }

void* VarkPage_getFont(const VarkPage* page, int32_t fontId) {
  if (!page || !page->fontProvider || !page->fontProviderClass->getFont) return nullptr;
  return page->fontProviderClass->getFont(page->fontProvider, fontId);
}

void* VarkPage_getFontSet(const VarkPage* page) {
  if (!page || !page->fontProvider || !page->fontProviderClass->getFontSet) return nullptr;
  return page->fontProviderClass->getFontSet(page->fontProvider, page->renderSetting);
}

void VarkPage_releaseFontSet(const VarkPage* page, void* fontSet) {
  if (fontSet && page && page->fontProvider && page->fontProviderClass->releaseFontSet) {
    page->fontProviderClass->releaseFontSet(page->fontProvider, fontSet);
  }
}
void VarkPage_setRenderSetting(VarkPage* page, uint16_t setting) { page->renderSetting = setting; }
uint16_t VarkPage_getRenderSetting(const VarkPage* page) { return page->renderSetting; }

// The caller owns a reference to the returned map and must release it. During a walk this is still
// the map from before the walk.
VarkBlockMap* VarkPage_getBlockMap(VarkPage* page) {
  if (!NvxMutex_lock(page->lock)) {
    VarkBlockMap_retain(page->workingBlocks);
    return page->workingBlocks;
  }
  VarkBlockMap* map = page->publishedBlocks;
  VarkBlockMap_retain(map);
  NvxMutex_unlock(page->lock);
  return map;
}

// Builds the block map anew from a content blocks node, or from null for a page without one, and
// works out the offsets that go with it.
int VarkPage_rebuildBlocks(VarkPage* page, const VarkNode* node) {
  if (!page) return NVX_INVALID_ARGUMENT;
  MakeWorkingPrivate(page);
  VarkBlocksChange change{nullptr, 0, 0};
  int status = VarkBlockMap_build(page->workingBlocks, node, &change.offsets, &change.count, &change.totalHeight);
  if (status != NVX_OK) return status;
  VarkBlockMap_calculateOffsets(page->workingBlocks->list, change.offsets, change.count);
  // Outside a walk the new map is published before the event, so a listener that asks for the map
  // gets the new one.
  if (!page->walking) Publish(page);
  Dispatch(page, VARK_PAGE_BLOCKS_CHANGED, &change);
  // Listeners get the offsets only for the length of the event and have to copy what they keep.
  NvxMemory_free(change.offsets);
  return NVX_OK;
}

// This and the queries below read the working map without the lock, so during a walk they already
// see changes that VarkPage_getBlockMap does not give yet.
int32_t VarkPage_getBlockCount(const VarkPage* page) { return VarkBlockList_getCount(page->workingBlocks->list); }

int VarkPage_getBlocks(const VarkPage* page, int32_t first, int32_t count, VarkBlockInfo* out) {
  return VarkBlockList_getBlocks(page->workingBlocks->list, first, count, out);
}

void VarkPage_calculateOffsets(const VarkPage* page, uint32_t* offsets, int32_t count) {
  VarkBlockMap_calculateOffsets(page->workingBlocks->list, offsets, count);
}

int32_t VarkPage_documentToView(const VarkPage* page, const uint32_t* offsets, int32_t count, int32_t y) {
  return VarkBlockMap_documentToView(page->workingBlocks->list, offsets, count, y);
}

int32_t VarkPage_viewToDocument(const VarkPage* page, const uint32_t* offsets, int32_t count, int32_t y) {
  return VarkBlockMap_viewToDocument(page->workingBlocks->list, offsets, count, y);
}

int VarkPage_isFolded(const VarkPage* page, const uint32_t* offsets, int32_t count, int32_t y) {
  int32_t b = VarkBlockList_findBlock(page->workingBlocks->list, y);
  if (b < 0) return 0;
  // A block the table does not cover counts as folded: block 3 with a count of 3 gives 1, as does
  // a null table.
  if (!offsets || b >= count) return 1;
  return (offsets[VARK_BLOCK_OFFSETS_HEADER + b] & VARK_BLOCK_SHOWN) ? 0 : 1;
}

// Turns a document rect into view heights in place. 0 means that the rect was left as it was, 1
// that it was rewritten, perhaps to an empty one.
int VarkPage_mapRange(const VarkPage* page, const uint32_t* offsets, int32_t count, VarkRect* rect) {
  if (!page || !offsets || !rect || rect->width == 0) return 0;
  int32_t top = VarkPage_documentToView(page, offsets, count, rect->y);
  int32_t bottom = VarkPage_documentToView(page, offsets, count, rect->y + rect->height);
  // Equal ends mean that nothing of the range shows, which includes -1 for both.
  if (top == bottom) {
    *rect = VarkRect{0, 0, 0, 0};
    return 1;
  }
  // -1 is an end without a view position, made up from the other end and the old height. For a
  // height of 50, top -1 and bottom 30 give a top of -20; top 30 and bottom -1 give a bottom of
  // 80, or 60 when the view is only 60 high.
  if (top == -1) {
    top = bottom - rect->height;
  } else if (bottom == -1) {
    bottom = std::min(top + rect->height, int32_t(offsets[0]));
  }
  rect->y = top;
  rect->height = bottom - top;
  return 1;
}

void VarkPage_invalidate(VarkPage* page, const VarkRect* rect) {
  // The event data is a pointer listeners could write through, so they get a copy of the caller's
  // const rect.
  VarkRect copy = rect ? *rect : VarkRect{};
  Dispatch(page, VARK_PAGE_AREA_CHANGED, rect ? &copy : nullptr);
}

void VarkPage_repaint(VarkPage* page) { Dispatch(page, VARK_PAGE_REPAINT, nullptr); }

// Finds the first element after the given one that has an area starting in one of the listed
// blocks. With elements at 100, 120 and 150 and after 120, the search begins at 150; a negative
// after begins at 100.
int VarkPage_findUnfoldFocusLink(VarkPage* page, const int32_t* blocks, int32_t blockCount, int32_t after,
                                 int32_t* element) {
  if (!page || !page->elementList || !element) return NVX_INVALID_ARGUMENT;
  int32_t first = VarkLNode_getFirst(page->elementList);
  int32_t last = VarkLNode_getLast(page->elementList);
  bool started = after < 0;
  for (int32_t offset = first; offset <= last;) {
    VarkNodeRef ref{page->document, offset};
    int32_t size = 0;
    // A size of 0 or less would keep the loop at the same offset for ever.
    if (VarkNodeRef_getSize(&ref, &size) != NVX_OK || size <= 0) return NVX_FAILED;
    if (started) {
      int32_t rects = VarkNodeRef_getAreaCount(&ref);
      for (int32_t r = 0; r < rects; r++) {
        int32_t x, y, w, h;
        VarkNodeRef_getArea(&ref, r, &x, &y, &w, &h);
        int32_t b = VarkBlockList_findBlock(page->workingBlocks->list, y);
        if (b >= 0 && std::find(blocks, blocks + blockCount, b) != blocks + blockCount) {
          *element = offset;
          return NVX_OK;
        }
      }
    }
    // Comes after the search so that the element at after is itself passed over. An after that is
    // no element's offset never starts the search, and the result is NVX_NO_SUCH_ITEM.
    if (offset == after) started = true;
    offset += size;
  }
  return NVX_NO_SUCH_ITEM;
}
