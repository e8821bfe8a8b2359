/*
 * Implements a page view: an object whose methods live in a slot table and which holds a page, its
 * scroll and zoom position, target rectangles and a copy of the fold offsets. The public functions
 * at the end check for a null view and then mostly dispatch through the table, where the view's
 * own methods extend a set of base methods. Page events arrive in a listener that gathers changed
 * areas and passes them to the shared tiles container as invalidations. The container in turn
 * calls back through a table of layer operations to take viewport snapshots and to borrow render
 * surfaces. Each borrowed surface holds a reference to the view, so every acquire has to be
 * matched by its release.
 */
#include "vesk/view/vark_page_view.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_lru_cache.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_node_cache.h"
#include "vesk/view/nvx_pair_vector.h"
#include "vesk/view/vark_element_atlas.h"

// The slot numbers exist in two enums that index the same table, so a drift between them has to
// stop the build.
static_assert(int(VARK_VIEW_SLOT_GET_COMPONENT) == int(VARK_PAGE_VIEW_SLOT_GET_COMPONENT));
static_assert(int(VARK_VIEW_SLOT_GET_PAGE) == int(VARK_PAGE_VIEW_SLOT_GET_PAGE));

namespace {

// Erases the signature so that methods of different types fit one table; Slot has to restore the
// same signature before a call.
template <typename F>
NvxClassSlot AsSlot(F function) {
  return reinterpret_cast<NvxClassSlot>(function);
}

// The compiler can't check F against the function stored in the slot, so changing a method's
// parameters means changing the matching wrapper by hand.
template <typename F>
F Slot(const void* view, int32_t slot) {
  return reinterpret_cast<F>(NvxObject_class(view)[slot]);
}

// The base has to stay the first member of VarkPageView: inherited slots take a VarkPageViewBase*
// but are called with the VarkPageView pointer itself.
VarkPageViewBase* Base(VarkPageView* view) { return &view->base; }

// Zero stands for "no page", and callers that divide by this width must test for it first.
int32_t PageWidth(const VarkPageViewBase* b) { return b->page ? VarkPage_getDocumentWidth(b->page) : 0; }

// The unscaled top of the kept fold offsets: rows above it are shown at layout size.
int32_t UnscaledTop(const VarkPageViewBase* b) { return b->foldOffsets ? int32_t(b->foldOffsets[-1]) : 0; }

int32_t ContentHeight(const VarkPageViewBase* b) {
  return b->page ? VarkPage_getContentHeight(b->page, b->foldWords) : 0;
}

// The comparisons are strict, so rectangles that merely share an edge don't overlap: x 0 with
// width 10 misses a rectangle starting at x 10.
bool Overlaps(const VarkRect& a, const VarkRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Smallest rectangle around both, for example (0, 0, 10, 10) and (20, 5, 10, 10) give (0, 0, 30,
// 15). Edges are computed in 64 bits and the resulting size is capped at INT32_MAX.
VarkRect Union(const VarkRect& a, const VarkRect& b) {
  // An empty first rectangle is the starting value of an accumulation and must not pull the result
  // towards the origin.
  if (a.width <= 0 || a.height <= 0) return b;
  int64_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  return {int32_t(left), int32_t(top), int32_t(std::min<int64_t>(right - left, INT32_MAX)),
          int32_t(std::min<int64_t>(bottom - top, INT32_MAX))};
}

// Blocks an offsets array (from its header words) covers: the page's, or fewer for the
// view's own shorter copy.
int32_t OffsetBlocks(const VarkPageViewBase* b, const uint32_t* offsets) {
  // The kept copy may cover fewer blocks than the page has now. With 12 blocks in the page and a
  // copy of 10, reading 12 entries would run past the copy.
  int32_t blocks = b->page ? VarkPage_getBlockCount(b->page) : 0;
  return offsets == b->foldWords ? std::min(blocks, b->foldCount) : blocks;
}

// A vertical position scaled from one width to another; rows above the unscaled top keep
// their layout size.
int32_t ScaleY(int64_t y, int32_t top, int64_t to, int64_t from) {
  // With top 100, going from width 500 to width 1000, y 300 becomes 100 + 200 * 1000 / 500 = 500,
  // while y 80 stays 80.
  if (y < top) return int32_t(y);
  return int32_t(top + (y - top) * to / from);
}

void ClearStaleBits(NvxPair* pair, void*) { pair->second &= ~VARK_IMAGE_STATE_STALE_BITS; }

// Reads a node's rectangle by its position in the page. The node is touched only between the two
// VarkNodeCache_use calls, and the rectangle counts only when the result is true.
bool NodeRect(VarkPageViewBase* b, int32_t position, VarkRect* rect) {
  VarkNodeCache* cache = b->page ? VarkPage_getNodeCache(b->page) : nullptr;
  if (!cache) return false;
  VarkNodeCache_use(cache, true);
  VarkNode* node = nullptr;
  bool found = VarkNodeCache_get(cache, position, &node) == NVX_OK && node && !VarkNode_isPositionFree(node) &&
               VarkNode_getRect(node, &rect->x, &rect->y, &rect->width, &rect->height) == NVX_OK;
  VarkNodeCache_use(cache, false);
  return found;
}

bool RectTouchesTargets(const VarkPageViewBase* b, const VarkRect& rect) {
  for (int32_t i = 0; i < b->targetCount; i++)
    if (Overlaps(rect, b->targetRects[i])) return true;
  return false;
}

// Tests the target count first, so that without targets the node cache isn't touched at all.
bool BaseNodeTouchesTargets(VarkPageViewBase* b, int32_t position) {
  VarkRect rect{};
  return b->targetCount > 0 && NodeRect(b, position, &rect) && RectTouchesTargets(b, rect);
}

// Visitor for the image states: the pair's first value is a node position, the second its state
// bits. Only nodes that overlap a target lose their stale bits.
void ClearTouchedStale(NvxPair* pair, void* data) {
  auto* b = static_cast<VarkPageViewBase*>(data);
  if (BaseNodeTouchesTargets(b, pair->first)) pair->second &= ~VARK_IMAGE_STATE_STALE_BITS;
}

// ---- Base class ----

int BaseSetComponent(VarkPageViewBase* b, int32_t type, void* object) {
  switch (type) {
    case VARK_VIEW_COMPONENT_FORM_STATE: {
      auto* form = static_cast<VarkFormState*>(object);
      // The new object is retained before the old one is released, so that setting the same object
      // again can't drop its last reference. The next two cases follow the same order.
      if (form) VarkFormState_retain(form);
      VarkFormState_release(b->formState);
      b->formState = form;
      return NVX_OK;
    }
    case VARK_VIEW_COMPONENT_FIND_INDEX: {
      auto* find = static_cast<VarkFindInPage*>(object);
      if (find) VarkFindInPage_retain(find);
      VarkFindInPage_release(b->findIndex);
      b->findIndex = find;
      return NVX_OK;
    }
    case VARK_VIEW_COMPONENT_TEXT_SELECTION: {
      auto* selection = static_cast<_NvxTextSelection*>(object);
      if (selection) NvxTextSelection_retain(selection);
      NvxTextSelection_release(b->selection);
      b->selection = selection;
      return NVX_OK;
    }
    // The overlay is kept as a plain pointer without a reference, so its owner has to keep it
    // alive while it is set.
    case VARK_VIEW_COMPONENT_OVERLAY: b->overlay = object; return NVX_OK;
    default: return NVX_UNSUPPORTED;
  }
}

// Hands out the stored pointers without adding a reference. The image cache can be read here
// although BaseSetComponent has no case for it.
int BaseGetComponent(VarkPageViewBase* b, int32_t type, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  switch (type) {
    case VARK_VIEW_COMPONENT_FORM_STATE: *out = b->formState; return NVX_OK;
    case VARK_VIEW_COMPONENT_FIND_INDEX: *out = b->findIndex; return NVX_OK;
    case VARK_VIEW_COMPONENT_TEXT_SELECTION: *out = b->selection; return NVX_OK;
    case VARK_VIEW_COMPONENT_OVERLAY: *out = b->overlay; return NVX_OK;
    case VARK_VIEW_COMPONENT_IMAGE_CACHE: *out = b->imageCache; return NVX_OK;
    default: return NVX_UNSUPPORTED;
  }
}

// Image states are keyed by node position, which means nothing in another page, so they are
// cleared with the swap. The new page is retained before the old one is released.
int BaseSetPage(VarkPageViewBase* b, VarkPage* page) {
  if (!page) return NVX_INVALID_ARGUMENT;
  NvxPairVector_clear(b->imageStates);
  VarkPage_retain(page);
  VarkPage_release(b->page);
  b->page = page;
  return NVX_OK;
}

VarkPage* BaseGetPage(VarkPageViewBase* b) { return b->page; }

// Ignores the flag; TrimImages falls back to this when there is no node cache to choose images by.
void BaseTrimImages(VarkPageViewBase* b, int) {
  if (b->imageCache) NvxLruCache_trim(b->imageCache, 50);
}

void BaseSetMotion(VarkPageViewBase* b, const VarkMotion* motion) {
  if (!motion) return;
  b->visibleFirst = motion->visibleFirst;
  b->tracking = motion->tracking;
  b->zooming = motion->zooming;
  // While zooming, the stale bits of every image state are dropped with each motion update, not
  // just those of nodes near the targets.
  if (b->zooming) NvxPairVector_forEach(b->imageStates, ClearStaleBits, nullptr);
}

// Page units from zoom width `from` for a page `to` wide.
struct RatioScale {
  // The product is formed in 64 bits before the division. With to 1000 and from 500, a value of
  // 120 becomes 240.
  int64_t to, from;
  int32_t operator()(int64_t v) const { return int32_t(v * to / from); }
  int32_t y(int64_t v, int32_t top) const { return ScaleY(v, top, to, from); }
};

// Converts view rectangles given at a zoom width to rectangles of the unfolded page.
// Rectangles of no height are dropped. 0; 2 without memory (the target list unchanged).
int ConvertTargets(VarkPageViewBase* b, const uint32_t* offsets, const VarkRect* rects, int32_t count, bool asGiven,
                   RatioScale scale) {
  // Here the array starts at its header words, and the second of them is the unscaled top.
  // BaseSetFoldOffsets, by contrast, takes a pointer just past the header.
  int32_t top = offsets ? int32_t(offsets[1]) : 0;
  VarkRect* list = nullptr;
  int32_t kept = 0, room = 0;
  if (count > 0) {
    room = count;
    list = static_cast<VarkRect*>(NvxMemory_alloc(size_t(room) * sizeof(VarkRect)));
    if (!list) return NVX_NO_MEMORY;
  }
  for (int32_t i = 0; i < count; i++) {
    VarkRect r = rects[i];
    if (!asGiven) {
      // Edges are scaled and the size is taken from their difference, so that neighbours still
      // meet after rounding. At half scale, x 3 with width 3 gives edges 1 and 3, width 2; scaling
      // the width alone would give 1 and leave a gap.
      int32_t x = scale(int64_t(r.x));
      int32_t y0 = scale.y(int64_t(r.y), top);
      int32_t y1 = scale.y(int64_t(r.y) + r.height, top);
      r = {x, y0, scale(int64_t(r.x) + r.width) - x, y1 - y0};
    }
    // This runs after scaling, so a rectangle can also vanish by rounding: at half scale, y 0 with
    // height 1 has both edges at 0.
    if (r.height == 0) continue;
    list[kept++] = r;
  }
  // With fold offsets the rectangles are in folded coordinates. The conversion gets the addresses
  // of the list, its count and its room, so all three have to be read again afterwards.
  if (offsets && b->page && kept > 0) {
    VarkBlockMap* map = VarkPage_getBlockMap(b->page);
    int status =
        map ? VarkBlockMap_viewRectsToPage(map->list, offsets, OffsetBlocks(b, offsets), &list, &kept, &room) : NVX_OK;
    VarkBlockMap_release(map);
    if (status != NVX_OK) {
      NvxMemory_free(list);
      return status;
    }
  }
  // The old list is freed only once nothing can fail any more, which keeps the previous targets in
  // place on each error return above. A count of zero ends here with a null list and so clears the
  // targets.
  NvxMemory_free(b->targetRects);
  b->targetRects = list;
  b->targetCount = kept;
  b->targetRoom = room;
  // This has to follow the swap, because the visitor tests nodes against the list stored in the
  // view.
  NvxPairVector_forEach(b->imageStates, ClearTouchedStale, b);
  return NVX_OK;
}

// The list stays owned by the view and is freed by the next successful ConvertTargets, so callers
// must not hold on to it.
const VarkRect* BaseGetTargetRects(VarkPageViewBase* b, int32_t* count) {
  if (count) *count = b->targetCount;
  return b->targetRects;
}

// 1 when the array equals the kept copy (header words included), else 0.
bool SameFoldOffsets(const VarkPageViewBase* b, const uint32_t* offsets, int32_t count) {
  // A differing count is rejected before the memcmp, which would otherwise read past the shorter
  // of the two arrays.
  if (!b->foldWords || count != b->foldCount) return false;
  return std::memcmp(b->foldWords, offsets - VARK_BLOCK_OFFSETS_HEADER,
                     size_t(count + VARK_BLOCK_OFFSETS_HEADER) * sizeof(uint32_t)) == 0;
}

// 0 and *changed; 2 without memory (the copy as it was).
int BaseSetFoldOffsets(VarkPageViewBase* b, const uint32_t* offsets, int32_t count, int force, bool* changed) {
  if (changed) *changed = false;
  // The offsets pointer addresses the first entry after the header, and the header words must be
  // readable directly before it, since they are compared and copied too.
  if (!offsets || count < 0) return NVX_INVALID_ARGUMENT;
  // With force set, an equal array is copied again and reported as changed, which makes
  // SetFoldOffsets update the layer as well.
  if (!force && SameFoldOffsets(b, offsets, count)) return NVX_OK;
  if (!b->foldWords || count > b->foldRoom) {
    // Growth at least doubles the room: a copy with room for 10 that needs 11 gets 20. The first
    // call allocates exactly the count.
    int32_t room = std::max(count, b->foldRoom * 2);
    auto* words = static_cast<uint32_t*>(
        NvxMemory_realloc(b->foldWords, size_t(room + VARK_BLOCK_OFFSETS_HEADER) * sizeof(uint32_t)));
    // A failed realloc leaves the old block valid, and since no field has been changed yet, the
    // previous offsets stay in use.
    if (!words) return NVX_NO_MEMORY;
    b->foldWords = words;
    b->foldRoom = room;
  }
  std::memcpy(b->foldWords, offsets - VARK_BLOCK_OFFSETS_HEADER,
              size_t(count + VARK_BLOCK_OFFSETS_HEADER) * sizeof(uint32_t));
  // The block may have moved in the realloc, so the pointer past the header is derived again on
  // each copy.
  b->foldOffsets = b->foldWords + VARK_BLOCK_OFFSETS_HEADER;
  b->foldCount = count;
  if (changed) *changed = true;
  return NVX_OK;
}

int BaseSetFoldOffsetsSlot(VarkPageViewBase* b, const uint32_t* offsets, int32_t count, int force) {
  return BaseSetFoldOffsets(b, offsets, count, force, nullptr);
}

// Points into the view's own copy, which a later BaseSetFoldOffsets may overwrite or move.
const uint32_t* BaseGetFoldOffsets(VarkPageViewBase* b) { return b->foldOffsets; }

int AnswerZero(VarkPageViewBase*) { return NVX_OK; }
int AnswerUnsupported(VarkPageViewBase*) { return NVX_UNSUPPORTED; }

void BaseFinalize(VarkPageViewBase* b) {
  VarkFormState_release(b->formState);
  VarkFindInPage_release(b->findIndex);
  NvxTextSelection_release(b->selection);
  VarkPage_release(b->page);
  NvxMemory_free(b->targetRects);
  NvxMemory_free(b->foldWords);
  NvxPairVector_destroy(b->imageStates);
  // Clears the base after its first sizeof(refCount) bytes, so that none of the pointers released
  // above remain in it.
  std::memset(reinterpret_cast<char*>(b) + sizeof(b->refCount), 0, sizeof(*b) - sizeof(b->refCount));
}

// Fills the reference counting slots first and then the base methods. Showing a layer, setting the
// zoom width and setting target rectangles have no base method; ClassInit supplies those.
void FillBaseClass(NvxClassSlot* slots) {
  NvxRefObject_classInit(nullptr, slots);
  slots[VARK_VIEW_SLOT_SET_COMPONENT] = AsSlot(BaseSetComponent);
  slots[VARK_VIEW_SLOT_GET_COMPONENT] = AsSlot(BaseGetComponent);
  slots[VARK_VIEW_SLOT_SET_PAGE] = AsSlot(BaseSetPage);
  slots[VARK_VIEW_SLOT_GET_PAGE] = AsSlot(BaseGetPage);
  slots[VARK_VIEW_SLOT_TRIM_IMAGES] = AsSlot(BaseTrimImages);
  slots[VARK_VIEW_SLOT_SET_MOTION] = AsSlot(BaseSetMotion);
  slots[VARK_VIEW_SLOT_SET_EXTRA_FLAG] = AsSlot(VarkPageViewBase_setExtraFlag);
  slots[VARK_VIEW_SLOT_GET_TARGET_RECTS] = AsSlot(BaseGetTargetRects);
  slots[VARK_VIEW_SLOT_SET_FOLD_OFFSETS] = AsSlot(BaseSetFoldOffsetsSlot);
  slots[VARK_VIEW_SLOT_GET_FOLD_OFFSETS] = AsSlot(BaseGetFoldOffsets);
  slots[VARK_VIEW_SLOT_NODE_TOUCHES_TARGETS] = AsSlot(BaseNodeTouchesTargets);
  slots[VARK_VIEW_SLOT_SPARE_1] = AsSlot(AnswerZero);
  slots[VARK_VIEW_SLOT_SPARE_2] = AsSlot(AnswerUnsupported);
}

// ---- The view's own class ----

_NvxTilesContainer* Tiles(VarkPageView* view) { return view->tiles; }

void Wake(VarkPageView* view) {
  if (Tiles(view)) NvxTilesContainer_wake(Tiles(view), view);
}

// Hands the dirty rectangle to the renderer as an invalidation of the blocks it covers.
void Flush(VarkPageView* view) {
  VarkRect dirty = view->dirty;
  if (dirty.width <= 0 || dirty.height <= 0) return;
  // The area is cleared before the checks that follow, so without tiles or a page it is dropped
  // rather than kept for later.
  view->dirty = {};
  VarkPage* page = view->base.page;
  if (!Tiles(view) || !page) return;
  VarkBlockMap* map = VarkPage_getBlockMap(page);
  // The bottom edge is exclusive, so the last block is looked up by the last covered row, bottom -
  // 1. Otherwise an area ending exactly on a block boundary would take in the next block.
  int32_t first = map ? VarkBlockList_findBlock(map->list, dirty.y) : -1;
  int32_t last = map ? VarkBlockList_findBlock(map->list, dirty.y + dirty.height - 1) : -1;
  VarkBlockInfo firstBlock{}, lastBlock{};
  if (first >= 0 && last >= 0 && VarkBlockList_getBlocks(map->list, first, 1, &firstBlock) == NVX_OK &&
      VarkBlockList_getBlocks(map->list, last, 1, &lastBlock) == NVX_OK) {
    // Vertical positions are passed relative to their block. For y 250 and height 100 with blocks
    // starting at 200 and 300, the area runs from 50 in the first block to 50 in the last.
    NvxTilesContainer_invalidateLayerArea(Tiles(view), view, dirty.x, dirty.x + dirty.width, first,
                                          dirty.y - firstBlock.start, last, dirty.y + dirty.height - lastBlock.start);
  } else {
    // When the area can't be placed in blocks, the whole layer is invalidated, which costs more
    // tiles but leaves none outdated.
    NvxTilesContainer_invalidateLayerArea(Tiles(view), view, 0, PageWidth(&view->base), 0, 0, INT32_MAX, INT32_MAX);
  }
  VarkBlockMap_release(map);
}

// Registered by SetPage with the view as user data, and removed before the view lets go of that
// page.
void PageListener(void* userData, int32_t event, void* data) {
  auto* view = static_cast<VarkPageView*>(userData);
  VarkPage* page = view->base.page;
  switch (event) {
    case VARK_PAGE_AREA_CHANGED: {
      // An event without a rectangle means the whole page.
      VarkRect area = data ? *static_cast<const VarkRect*>(data)
                           : VarkRect{0, 0, PageWidth(&view->base), ContentHeight(&view->base)};
      view->dirty = Union(view->dirty, area);
      // While the page is still incomplete, changes only add up in the dirty rectangle and go out
      // together when a walk ends or the page completes. On a complete page each change is passed
      // on at once.
      if (page && VarkPage_isComplete(page)) Flush(view);
      break;
    }
    case VARK_PAGE_WALK_ENDED:
    case VARK_PAGE_COMPLETE: Flush(view); break;
    case VARK_PAGE_REPAINT:
      if (Tiles(view)) NvxTilesContainer_notifyLayerSize(Tiles(view), view);
      break;
    case VARK_PAGE_BLOCKS_CHANGED: Wake(view); break;
    default: break;
  }
}

int SetComponent(VarkPageView* view, int32_t type, void* object) {
  if (type == VARK_VIEW_COMPONENT_OVERLAY_COUNT) {
    // Only whether the object is null matters: non-null counts one overlay up, null one down.
    // VarkPageView_acquireBackSurface refuses a surface while the count isn't positive.
    view->overlayCount += object ? 1 : -1;
    return NVX_OK;
  }
  if (type == VARK_VIEW_COMPONENT_REMOVE_LAYER) {
    if (Tiles(view)) NvxTilesContainer_removeLayer(Tiles(view), view);
    return NVX_OK;
  }
  // The tile worker reads the components (attaching its render source to this view) with
  // the tiles mutex held: one is swapped, and the one it replaces released, under it too.
  _NvxTilesContainer* tiles = Tiles(view);
  // The result is remembered so that the mutex is unlocked only if it was really taken; a view
  // without tiles has none to take.
  bool locked = tiles && tiles->mutex && NvxMutex_lock(tiles->mutex);
  int status = BaseSetComponent(Base(view), type, object);
  if (locked) NvxMutex_unlock(tiles->mutex);
  return status;
}

int SetPage(VarkPageView* view, VarkPage* page) {
  if (!page) return NVX_INVALID_ARGUMENT;
  VarkPage* old = view->base.page;
  // Setting the current page again is a no-op, which keeps its image states and avoids a second
  // listener.
  if (page == old) return NVX_OK;
  // The listener is added first because it is the only step here whose failure is reported. If it
  // fails, the view still has its old page with its old listener.
  if (VarkPage_addListener(page, PageListener, view) != NVX_OK) return NVX_NO_MEMORY;
  if (old) VarkPage_removeListener(old, PageListener, view);
  BaseSetPage(Base(view), page);
  // The gathered area was in the old page's coordinates and would invalidate the wrong blocks of
  // the new one.
  view->dirty = {};
  Wake(view);
  return NVX_OK;
}

void ShowLayer(VarkPageView* view) {
  if (Tiles(view)) NvxTilesContainer_setLayer(Tiles(view), view);
}

// Moves the scroll position so that the centre of the visible area stays where it is on
// the page, then shows the page at the new width.
void SetZoomWidth(VarkPageView* view, int32_t width) {
  int32_t from = view->zoomWidth;
  int64_t pageWidth = PageWidth(&view->base);
  // Without a page width the call is dropped and the new width isn't stored either.
  if (width == from || pageWidth == 0) return;
  // No ratio can be formed from a width that isn't positive, so the width is stored and the scroll
  // position stays.
  if (width <= 0 || from <= 0) {
    view->zoomWidth = width;
    return;
  }
  int32_t top = UnscaledTop(&view->base);
  // The position is converted to page units, corrected there, and converted back at the new width.
  // Rows above the unscaled top are the same in both, so y converts only the part below it.
  int64_t x0 = pageWidth * view->scrollX / from;
  int64_t y0 = view->scrollY < top ? view->scrollY : top + int64_t(view->scrollY - top) * pageWidth / from;
  // Moves the left edge by half the change in visible page width. With page width 1000, zoom 500
  // to 1000, scroll 100 and 400 visible, x0 is 200, the visible part shrinks from 800 to 400
  // units, and x0 becomes 400; the centre stays at 600.
  x0 -= (pageWidth * view->visibleWidth / width - pageWidth * view->visibleWidth / from) / 2;
  y0 -= (pageWidth * view->visibleHeight / width - pageWidth * view->visibleHeight / from) / 2;
  // Clamping at zero stops zooming out near the left or top edge from scrolling before the page
  // start; there the centre does shift.
  view->scrollX = int32_t(std::max<int64_t>(x0, 0) * width / pageWidth);
  view->scrollY = ScaleY(std::max<int64_t>(y0, 0), top, width, pageWidth);
  view->zoomWidth = width;
}

// Drops cached images of the kept image nodes. With the flag set all of them go, otherwise only
// those that touch no target rectangle.
void TrimImages(VarkPageView* view, int flag) {
  VarkPageViewBase* b = Base(view);
  VarkNodeCache* cache = b->page ? VarkPage_getNodeCache(b->page) : nullptr;
  if (!cache) {
    BaseTrimImages(b, flag);
    return;
  }
  if (!b->imageCache) return;
  VarkNodeCache_use(cache, true);
  NvxLruCache_setEvictionMark(b->imageCache);
  int32_t count = VarkNodeCache_getKeptCount(cache);
  for (int32_t i = 0; i < count; i++) {
    VarkNode* node = VarkNodeCache_getKept(cache, i);
    if (!node || node->kind != VARK_NODE_IMAGE) continue;
    VarkRect rect{};
    // A node whose rectangle can't be read counts as touching nothing, so its image is removed.
    // The same holds for every image node while the target list is empty.
    bool touches =
        VarkNode_getRect(node, &rect.x, &rect.y, &rect.width, &rect.height) == NVX_OK && RectTouchesTargets(b, rect);
    if (flag || !touches) NvxLruCache_removeKey(b->imageCache, VarkINode_getCacheKey(node));
  }
  VarkNodeCache_use(cache, false);
}

void SetMotion(VarkPageView* view, const VarkMotion* motion) {
  if (!motion) return;
  // The box and zoom stay zero when the motion has no targets or no target zoom width, which
  // clears a destination left by an earlier motion.
  VarkRect box{};
  int32_t targetZoom = 0;
  if (motion->targets && motion->targetCount > 0 && motion->targetZoomWidth != 0) {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (int32_t i = 0; i < motion->targetCount; i++) {
      const VarkRect& r = motion->targets[i];
      left = std::min<int64_t>(left, r.x);
      top = std::min<int64_t>(top, r.y);
      right = std::max<int64_t>(right, int64_t(r.x) + r.width);
      bottom = std::max<int64_t>(bottom, int64_t(r.y) + r.height);
    }
    // The left and top edges are clamped before the size is taken, so the part before the page
    // start is cut off: x -20 with width 50 gives left 0 and width 30.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    box = {int32_t(left), int32_t(top), int32_t(std::max<int64_t>(right - left, 0)),
           int32_t(std::max<int64_t>(bottom - top, 0))};
    targetZoom = motion->targetZoomWidth;
  }
  if (std::memcmp(&box, &view->targetBox, sizeof(box)) != 0 || targetZoom != view->targetZoomWidth) {
    view->targetBox = box;
    view->targetZoomWidth = targetZoom;
  }
  BaseSetMotion(Base(view), motion);
  // Wakes the renderer only after box, zoom and motion flags are all stored; the next
  // VarkPageView_updateViewport copies them into the snapshot.
  Wake(view);
}

int SetTargetRects(VarkPageView* view, const uint32_t* offsets, const VarkRect* rects, int32_t count,
                   int32_t zoomWidth) {
  if (count > 0 && !rects) return NVX_INVALID_ARGUMENT;
  VarkPageViewBase* b = Base(view);
  int32_t pageWidth = PageWidth(b);
  // Z = 0 drops every rectangle.
  int32_t given = zoomWidth == 0 ? 0 : std::max(count, 0);
  int status = ConvertTargets(b, offsets, rects, given, zoomWidth == pageWidth,
                              RatioScale{pageWidth, zoomWidth == 0 ? 1 : zoomWidth});
  // Scroll position and zoom width are still untouched here, so a failed conversion changes
  // neither them nor the targets.
  if (status != NVX_OK) return status;
  VarkRect visible{};
  // The rectangles also define what is visible: (0, 500, 800, 300) and (0, 900, 800, 200) give
  // scroll y 500 and a visible height of 600, the gap included.
  for (int32_t i = 0; i < given; i++)
    if (rects[i].height != 0) visible = Union(visible, rects[i]);
  if (visible.width > 0 && visible.height > 0) {
    // The union is already in the coordinates of the new zoom width.
    view->scrollX = visible.x;
    view->scrollY = visible.y;
    view->visibleWidth = visible.width;
    view->visibleHeight = visible.height;
    if (zoomWidth != 0) view->zoomWidth = zoomWidth;
  } else if (zoomWidth != 0) {
    // Without a usable rectangle the old visible size still applies, so the zoom keeps the current
    // centre instead of taking a new position.
    SetZoomWidth(view, zoomWidth);
  }
  return NVX_OK;
}

int SetFoldOffsets(VarkPageView* view, const uint32_t* offsets, int32_t count, int force) {
  bool changed = false;
  int status = BaseSetFoldOffsets(Base(view), offsets, count, force, &changed);
  // An unchanged array ends here, so repeating a call with equal offsets doesn't disturb the
  // renderer unless force is set.
  if (status != NVX_OK || !changed || !Tiles(view)) return status;
  VarkPageViewBase* b = Base(view);
  // Passes the view's own copy rather than the caller's array, and the content height is computed
  // from that new copy.
  NvxTilesContainer_updateLayer(Tiles(view), view, b->foldOffsets, uint32_t(b->foldCount), 1, uint32_t(PageWidth(b)),
                                uint32_t(ContentHeight(b)), uint32_t(UnscaledTop(b)));
  return NVX_OK;
}

void Finalize(VarkPageView* view) {
  // The renderer keeps its layers without references: a view that goes while it is one
  // must not be left for the worker to read.
  if (Tiles(view)) NvxTilesContainer_removeLayer(Tiles(view), view);
  // The listener carries a plain pointer to the view, so it has to go before BaseFinalize releases
  // the page; a page that outlives the view would otherwise call into freed memory.
  if (view->base.page) VarkPage_removeListener(view->base.page, PageListener, view);
  for (VarkRenderSource** source : {&view->workerSource, &view->frontSource, &view->paintSource, &view->backSource}) {
    VarkRenderSource_destroy(*source);
    *source = nullptr;
  }
  BaseFinalize(Base(view));
}

NvxClassSlot* ClassInit(void*, NvxClassSlot*) {
  // The table is built once, on first use, by the initialiser of a local static, which C++ runs
  // only once even when several threads arrive together.
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[VARK_VIEW_SLOT_COUNT];
    FillBaseClass(slots);
    // The view's methods overwrite base entries, so they must come after FillBaseClass. Slot 1 is
    // the finalizer; Finalize calls BaseFinalize itself as its last step.
    slots[1] = AsSlot(Finalize);
    slots[VARK_VIEW_SLOT_SET_COMPONENT] = AsSlot(SetComponent);
    slots[VARK_VIEW_SLOT_SET_PAGE] = AsSlot(SetPage);
    slots[VARK_VIEW_SLOT_SHOW_LAYER] = AsSlot(ShowLayer);
    slots[VARK_VIEW_SLOT_SET_ZOOM_WIDTH] = AsSlot(SetZoomWidth);
    slots[VARK_VIEW_SLOT_TRIM_IMAGES] = AsSlot(TrimImages);
    slots[VARK_VIEW_SLOT_SET_MOTION] = AsSlot(SetMotion);
    slots[VARK_VIEW_SLOT_SET_TARGET_RECTS] = AsSlot(SetTargetRects);
    slots[VARK_VIEW_SLOT_SET_FOLD_OFFSETS] = AsSlot(SetFoldOffsets);
    return slots;
  }();
  return table;
}

// ---- Surfaces ----

VarkRenderSource* Attach(VarkPageView* view, VarkRenderSource* source) {
  // Returns null when there is no source or attaching fails. The two drawing hooks are set again
  // on each successful attach.
  if (!source || VarkRenderSource_attach(source, view) != NVX_OK) return nullptr;
  source->drawFirstKind = VarkElementAtlas_drawFirstKind;
  source->drawSecondKind = VarkElementAtlas_drawSecondKind;
  return source;
}

VarkRenderSource* AcquireCounted(VarkPageView* view, VarkRenderSource* source, int32_t* uses) {
  // Only the first use attaches the source; later ones share it. A failed attach leaves both the
  // count and the view's references as they were.
  if (*uses == 0 && !Attach(view, source)) return nullptr;
  ++*uses;
  // Every use holds its own reference, so the view and the source it owns outlive the last user.
  VarkPageView_retain(view);
  return source;
}

void ReleaseCounted(VarkPageView* view, VarkRenderSource* source, int32_t* uses) {
  // A release without a matching acquire is ignored and doesn't take a reference from someone
  // else.
  if (*uses <= 0) return;
  // Detaching comes first, because releasing the view may destroy it together with the source.
  if (--*uses == 0) VarkRenderSource_detach(source);
  VarkPageView_release(view);
}

// ---- The renderer's layer table ----

void LayerRetain(void* layer) { VarkPageView_retain(static_cast<VarkPageView*>(layer)); }
void LayerRelease(void* layer) { VarkPageView_release(static_cast<VarkPageView*>(layer)); }
void* LayerGetPage(void* layer) { return VarkPageView_getPage(static_cast<VarkPageView*>(layer)); }
int32_t LayerGetPageWidth(void* layer) { return PageWidth(&static_cast<VarkPageView*>(layer)->base); }

// Gives the entries after the header words, still owned by the view. Returns false while no fold
// offsets have been set.
bool LayerGetAreaList(void* layer, const uint32_t** words, uint32_t* count) {
  auto* view = static_cast<VarkPageView*>(layer);
  const uint32_t* offsets = VarkPageView_getFoldOffsets(view);
  if (!offsets) return false;
  if (words) *words = offsets;
  if (count) *count = uint32_t(view->base.foldCount);
  return true;
}

bool LayerUpdateViewport(void* layer, int32_t measureMotion) {
  return VarkPageView_updateViewport(static_cast<VarkPageView*>(layer), measureMotion);
}

void LayerGetViewport(void* layer, NvxTileViewport* out) {
  VarkPageView_getViewportState(static_cast<VarkPageView*>(layer), out);
}

void* LayerAcquireWorkerSurface(void* layer) {
  return VarkPageView_acquireWorkerSurface(static_cast<VarkPageView*>(layer));
}

void LayerReleaseWorkerSurface(void* surface) {
  VarkPageView_releaseWorkerSurface(static_cast<VarkRenderSource*>(surface));
}

// The back surface can be null when the view has no overlays; any other value of which selects the
// front surface.
void* LayerAcquireSurface(void* layer, int32_t which) {
  auto* view = static_cast<VarkPageView*>(layer);
  return which == NVX_TILE_BACK_SURFACE ? VarkPageView_acquireBackSurface(view) : VarkPageView_getFrontSurface(view);
}

void LayerReleaseSurface(void* layer, int32_t which) {
  auto* view = static_cast<VarkPageView*>(layer);
  if (which == NVX_TILE_BACK_SURFACE) {
    VarkPageView_releaseBackSurface(view);
  } else {
    VarkPageView_releaseFrontSurface(view);
  }
}

// The entries are matched by position, and some have the same signature, so swapping two of them
// would still compile. Their order must follow NvxTileLayerOps.
constexpr NvxTileLayerOps kLayerOps = {
    LayerRetain,
    LayerRelease,
    LayerGetPage,
    LayerGetPageWidth,
    LayerGetAreaList,
    LayerUpdateViewport,
    LayerGetViewport,
    LayerAcquireWorkerSurface,
    LayerReleaseWorkerSurface,
    LayerAcquireSurface,
    LayerReleaseSurface,
};

}  // namespace

int VarkPageView_create(VarkPageView** out, int32_t kind) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Both accepted kinds build the same object; the kind isn't stored.
  if (kind != VARK_VIEW_KIND_PAGE && kind != VARK_VIEW_KIND_PAGE_ALT) return NVX_UNSUPPORTED;
  auto* view = static_cast<VarkPageView*>(NvxObject_create(sizeof(VarkPageView), NVX_OBJECT_HEADER_SIZE, ClassInit));
  if (!view) return NVX_NO_MEMORY;
  NvxRefObject_init(view);
  VarkPageViewBase* b = Base(view);
  b->imageCache = NvxLruCache_getGlobal();
  // A layout width of 1 makes VarkPageView_updateViewport ignore the limits and pin both to the
  // zoom width until VarkPageView_setZoomLimits is called.
  view->limitsLayoutWidth = 1;
  view->zoomWidth = 1;
  view->tiles = NvxGlobals_get()->tiles;
  VarkPage* page = nullptr;
  int status = NvxPairVector_create(&b->imageStates);
  if (status == NVX_OK) status = VarkPage_create(&page);
  // A new view always gets an empty page of its own, so its methods have a page to work with
  // before the caller sets one. The tiles pointer is set earlier because SetPage wakes the
  // renderer through it.
  if (status == NVX_OK) status = SetPage(view, page);
  // SetPage took its own reference, so the one from creation is given up here, whether or not
  // SetPage succeeded.
  VarkPage_release(page);
  for (VarkRenderSource** source : {&view->workerSource, &view->frontSource, &view->paintSource, &view->backSource}) {
    // After a failure no further sources are created, but the loop still runs on to the end.
    if (status == NVX_OK) status = VarkRenderSource_create(source);
    // The owner is a plain pointer without a reference, which avoids a cycle between view and
    // source. VarkPageView_releaseWorkerSurface finds the view through it.
    if (*source) (*source)->owner = view;
  }
  if (status != NVX_OK) {
    // A partly built view is taken down by the ordinary release, so Finalize has to cope with
    // members that were never created.
    VarkPageView_release(view);
    return status;
  }
  *out = view;
  return NVX_OK;
}

// The reference counting methods sit at fixed places in the table: release in slot 0, the
// finalizer in slot 1, retain in slot 2.
void VarkPageView_retain(VarkPageView* view) {
  if (view) Slot<void (*)(void*)>(view, 2)(view);
}

void VarkPageView_release(VarkPageView* view) {
  if (view) Slot<void (*)(void*)>(view, 0)(view);
}

int VarkPageView_setComponent(VarkPageView* view, int32_t type, void* object) {
  if (!view) return NVX_INVALID_ARGUMENT;
  return Slot<int (*)(VarkPageView*, int32_t, void*)>(view, VARK_VIEW_SLOT_SET_COMPONENT)(view, type, object);
}

int VarkPageView_getComponent(VarkPageView* view, int32_t type, void** out) {
  if (!view) return NVX_INVALID_ARGUMENT;
  return Slot<int (*)(VarkPageView*, int32_t, void**)>(view, VARK_VIEW_SLOT_GET_COMPONENT)(view, type, out);
}

int VarkPageView_setPage(VarkPageView* view, VarkPage* page) {
  if (!view) return NVX_INVALID_ARGUMENT;
  return Slot<int (*)(VarkPageView*, VarkPage*)>(view, VARK_VIEW_SLOT_SET_PAGE)(view, page);
}

// Adds no reference, so a caller that needs the page beyond the next VarkPageView_setPage has to
// retain it.
VarkPage* VarkPageView_getPage(VarkPageView* view) {
  return view ? Slot<VarkPage* (*)(VarkPageView*)>(view, VARK_VIEW_SLOT_GET_PAGE)(view) : nullptr;
}

void VarkPageView_showLayer(VarkPageView* view) {
  if (view) Slot<void (*)(VarkPageView*)>(view, VARK_VIEW_SLOT_SHOW_LAYER)(view);
}

void VarkPageView_setZoomWidth(VarkPageView* view, int32_t width) {
  if (view) Slot<void (*)(VarkPageView*, int32_t)>(view, VARK_VIEW_SLOT_SET_ZOOM_WIDTH)(view, width);
}

void VarkPageView_trimImages(VarkPageView* view, int flag) {
  if (view) Slot<void (*)(VarkPageView*, int)>(view, VARK_VIEW_SLOT_TRIM_IMAGES)(view, flag);
}

void VarkPageView_setMotion(VarkPageView* view, const VarkMotion* motion) {
  if (view) Slot<void (*)(VarkPageView*, const VarkMotion*)>(view, VARK_VIEW_SLOT_SET_MOTION)(view, motion);
}

void VarkPageView_setExtraFlag(VarkPageView* view, uint8_t flag) {
  if (view) Slot<void (*)(VarkPageView*, uint8_t)>(view, VARK_VIEW_SLOT_SET_EXTRA_FLAG)(view, flag);
}

int VarkPageView_setTargetRects(VarkPageView* view, const uint32_t* offsets, const VarkRect* rects, int32_t count,
                                int32_t zoomWidth) {
  if (!view) return NVX_INVALID_ARGUMENT;
  using F = int (*)(VarkPageView*, const uint32_t*, const VarkRect*, int32_t, int32_t);
  return Slot<F>(view, VARK_VIEW_SLOT_SET_TARGET_RECTS)(view, offsets, rects, count, zoomWidth);
}

const VarkRect* VarkPageView_getTargetRects(VarkPageView* view, int32_t* count) {
  // The count is set to zero for a null view too, so a caller's loop over the result simply
  // doesn't run.
  if (!view) {
    if (count) *count = 0;
    return nullptr;
  }
  using F = const VarkRect* (*)(VarkPageView*, int32_t*);
  return Slot<F>(view, VARK_VIEW_SLOT_GET_TARGET_RECTS)(view, count);
}

int VarkPageView_setFoldOffsets(VarkPageView* view, const uint32_t* offsets, int32_t count, int force) {
  if (!view) return NVX_INVALID_ARGUMENT;
  using F = int (*)(VarkPageView*, const uint32_t*, int32_t, int);
  return Slot<F>(view, VARK_VIEW_SLOT_SET_FOLD_OFFSETS)(view, offsets, count, force);
}

const uint32_t* VarkPageView_getFoldOffsets(VarkPageView* view) {
  return view ? Slot<const uint32_t* (*)(VarkPageView*)>(view, VARK_VIEW_SLOT_GET_FOLD_OFFSETS)(view) : nullptr;
}

int32_t VarkPageView_getFoldCount(const VarkPageView* view) { return view ? view->base.foldCount : 0; }

bool VarkPageView_nodeTouchesTargets(VarkPageView* view, int32_t position) {
  return view && Slot<bool (*)(VarkPageView*, int32_t)>(view, VARK_VIEW_SLOT_NODE_TOUCHES_TARGETS)(view, position);
}

void VarkPageViewBase_setExtraFlag(VarkPageViewBase* view, uint8_t flag) {
  if (view) view->extraFlag = flag;
}

// The limits are stored together with the page width they were made for, and scaled to the current
// page only in VarkPageView_updateViewport. Layout width 1 turns them off, and 0 takes them as
// they are.
void VarkPageView_setZoomLimits(VarkPageView* view, int32_t lowerWidthLimit, int32_t upperWidthLimit,
                                int32_t layoutWidth) {
  if (!view) return;
  view->lowerWidthLimit = lowerWidthLimit;
  view->upperWidthLimit = upperWidthLimit;
  view->limitsLayoutWidth = layoutWidth;
}

// Builds a fresh snapshot from the view's state and stores it only if it differs from the last
// one. True tells the caller that something changed; VarkPageView_getViewportState then returns
// the stored copy.
bool VarkPageView_updateViewport(VarkPageView* view, int measureMotion) {
  if (!view) return false;
  const VarkPageViewBase* b = &view->base;
  NvxTileViewport state{};
  state.x = std::max(view->scrollX, 0);
  state.y = std::max(view->scrollY, 0);
  // When scrolled before the page start, the part outside is cut from the size: scroll x -50 with
  // 400 visible gives x 0 and width 350.
  state.width = std::max(view->visibleWidth + std::min(view->scrollX, 0), 0);
  state.height = std::max(view->visibleHeight + std::min(view->scrollY, 0), 0);
  state.zoomWidth = view->zoomWidth;
  int32_t pageWidth = PageWidth(b);
  if (view->limitsLayoutWidth == 1) {
    state.minWidth = state.maxWidth = view->zoomWidth;
  } else if (pageWidth == view->limitsLayoutWidth || view->limitsLayoutWidth == 0) {
    state.minWidth = view->lowerWidthLimit;
    state.maxWidth = view->upperWidthLimit;
  } else {
    // Limits of 500 and 4000 made for a layout width of 1000 become 1000 and 8000 on a page 2000
    // wide, which keeps the same zoom ratios.
    state.minWidth = int32_t(int64_t(view->lowerWidthLimit) * pageWidth / view->limitsLayoutWidth);
    state.maxWidth = int32_t(int64_t(view->upperWidthLimit) * pageWidth / view->limitsLayoutWidth);
  }
  state.tracking = b->tracking;
  state.visibleFirst = b->visibleFirst;
  state.zooming = b->zooming;
  // Movement is reported only while tracking without zooming; otherwise the deltas and the
  // direction bits stay zero.
  if (b->tracking && !b->zooming) {
    // The movement is measured against the previous snapshot, so this must happen before that is
    // overwritten: x going from 100 to 130 gives dx 30. Callers that don't measure get the last
    // measured movement again.
    if (measureMotion) {
      view->lastDx = state.x - view->viewport.x;
      view->lastDy = state.y - view->viewport.y;
    }
    state.dx = view->lastDx;
    state.dy = view->lastDy;
  }
  if (state.dx < 0) state.direction |= NVX_TILE_MOVING_LEFT;
  if (state.dx > 0) state.direction |= NVX_TILE_MOVING_RIGHT;
  if (state.dy < 0) state.direction |= NVX_TILE_MOVING_UP;
  if (state.dy > 0) state.direction |= NVX_TILE_MOVING_DOWN;
  state.targetZoomWidth = view->targetZoomWidth;
  state.targetX = view->targetBox.x;
  state.targetY = view->targetBox.y;
  state.targetWidth = view->targetBox.width;
  state.targetHeight = view->targetBox.height;
  // Deltas and direction are part of the comparison, so a scroll that comes to rest counts as a
  // change once more, when dx falls back to 0.
  if (std::memcmp(&state, &view->viewport, sizeof(state)) == 0) return false;
  view->viewport = state;
  return true;
}

void VarkPageView_getViewportState(VarkPageView* view, NvxTileViewport* out) {
  if (view && out) *out = view->viewport;
}

// Makes the view the active layer for one given area, without touching the stored viewport. The
// offsets array starts at its header words here, unlike in VarkPageView_setFoldOffsets.
void VarkPageView_renderArea(VarkPageView* view, const uint32_t* offsets, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t value) {
  if (!view || !Tiles(view) || !offsets) return;
  const VarkPageViewBase* b = &view->base;
  NvxTileViewport area{};
  area.x = std::max(x, 0);
  area.y = std::max(y, 0);
  area.width = std::max(width + std::min(x, 0), 0);
  area.height = std::max(height + std::min(y, 0), 0);
  // The area is rendered at the width given, whatever the limits of the viewport.
  area.zoomWidth = area.minWidth = area.maxWidth = value;
  area.tracking = b->tracking;
  area.visibleFirst = b->visibleFirst;
  area.zooming = b->zooming;
  // The two header words are passed separately and the entries from behind the header.
  // OffsetBlocks limits the count when the array is the view's own shorter copy.
  NvxTilesContainer_setActiveLayer(Tiles(view), view, offsets + VARK_BLOCK_OFFSETS_HEADER,
                                   uint32_t(OffsetBlocks(b, offsets)), uint32_t(PageWidth(b)), offsets[0], offsets[1],
                                   &area);
}

VarkRenderSource* VarkPageView_acquireWorkerSurface(VarkPageView* view) {
  if (!view || !Attach(view, view->workerSource)) return nullptr;
  // The reference is taken only after a successful attach, so a null result needs no release.
  VarkPageView_retain(view);
  return view->workerSource;
}

// Receives only the surface and finds the view through its owner. Detaching comes before the
// release, which may destroy both.
void VarkPageView_releaseWorkerSurface(VarkRenderSource* surface) {
  if (!surface || !surface->owner) return;
  auto* view = static_cast<VarkPageView*>(surface->owner);
  VarkRenderSource_detach(surface);
  VarkPageView_release(view);
}

// Attaches on every call and keeps no use count, unlike the back and paint surfaces, so a single
// VarkPageView_releaseFrontSurface detaches the source.
VarkRenderSource* VarkPageView_getFrontSurface(VarkPageView* view) {
  if (!view || !Attach(view, view->frontSource)) return nullptr;
  VarkPageView_retain(view);
  return view->frontSource;
}

void VarkPageView_releaseFrontSurface(VarkPageView* view) {
  if (!view) return;
  VarkRenderSource_detach(view->frontSource);
  VarkPageView_release(view);
}

VarkRenderSource* VarkPageView_acquireBackSurface(VarkPageView* view) {
  if (!view || view->overlayCount <= 0) return nullptr;
  return AcquireCounted(view, view->backSource, &view->backUses);
}

// The overlay count isn't checked here, so a surface acquired earlier can still be given back
// after the last overlay has gone.
void VarkPageView_releaseBackSurface(VarkPageView* view) {
  if (view) ReleaseCounted(view, view->backSource, &view->backUses);
}

VarkRenderSource* VarkPageView_acquirePaintSurface(VarkPageView* view) {
  return view ? AcquireCounted(view, view->paintSource, &view->paintUses) : nullptr;
}

void VarkPageView_releasePaintSurface(VarkPageView* view) {
  if (view) ReleaseCounted(view, view->paintSource, &view->paintUses);
}

// Passes the address of a constant with static lifetime, so the table stays valid for as long as
// the program runs.
void VarkPageView_installLayerOps(void) { NvxTileLayerOps_install(&kLayerOps); }
