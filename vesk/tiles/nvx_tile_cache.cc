/*
 * Keeps rendered page pieces in a doubly linked chain of lists, one surface per list, and decides
 * when a piece, its surface and its list go away. A worker's list starts unlinked in newList, has
 * its entries filled in through the cursor and joins the chain in commitList, where it takes over
 * from older pieces with the same key. A paint runs between beginPaint, which advances or commits
 * the fade, and endPaint, which turns this paint's shown flags into the previous ones and sweeps
 * undrawn stale pieces. Releasing an entry leaves its list in place, so loops can go on by index;
 * lists are freed separately, once they are empty and no cursor holds them. The geometry functions
 * at the end turn break-relative keys and viewports into pixel rectangles and tile ranges.
 */
#include "vesk/tiles/nvx_tile_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_time.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/context/nvx_region.h"
#include "runtime/graphics/pixels/nvx_image.h"

namespace {

// Doubles from 1 until a third of the shorter side is reached: 320x480 gives 320 / 3 = 106, hence
// 128. A zero or negative size gives 1, so the result can be used as a divisor.
uint32_t TileSize(int32_t width, int32_t height) {
  uint32_t shorter = static_cast<uint32_t>(std::max(0, std::min(width, height)));
  uint32_t want = shorter / 3;
  uint32_t size = 1;
  while (size < want) size <<= 1;
  return size;
}

uint32_t CeilDiv(int32_t value, uint32_t by) {
  uint32_t v = static_cast<uint32_t>(std::max(0, value));
  return (v + by - 1) / by;
}

// Zeroing the whole slot also resets areaCapacity, which has to go together with the freed
// areaWords; a later setLayerAreas then allocates anew.
void EmptySlot(NvxTileLayer* slot) {
  NvxMemory_free(slot->areaWords);
  std::memset(slot, 0, sizeof(*slot));
}

bool IsLinked(const NvxTileList* list) { return list->link != nullptr; }

// link points at whichever pointer leads here, the cache's head or the previous list's next, so
// removal needs no search and no special case for the head.
void Unlink(NvxTileList* list) {
  if (!list->link) return;
  *list->link = list->next;
  if (list->next) list->next->link = list->link;
  list->link = nullptr;
  list->next = nullptr;
}

// Drops the surface and with it every entry: nothing of the list can be drawn any more.
void DropSurface(NvxTileCache* cache, NvxTileList* list) {
  // surfacesInUse counts linked lists only, as commitList is what adds to it, so a list that was
  // not committed must not lower it. Clearing the pointer keeps a second call from releasing or
  // counting twice.
  if (list->surface) {
    NvxImage_release(list->surface);
    list->surface = nullptr;
    if (IsLinked(list)) cache->surfacesInUse--;
  }
  list->count = 0;
  list->live = 0;
}

// The surface must go before Unlink: once link is null, DropSurface would take the list for an
// uncommitted one and leave surfacesInUse too high.
void FreeList(NvxTileCache* cache, NvxTileList* list) {
  DropSurface(cache, list);
  Unlink(list);
  NvxMemory_free(list);
}

// Frees the linked lists that no cursor holds and that have nothing left to show.
void PruneEmpty(NvxTileCache* cache) {
  NvxTileList* list = cache->lists;
  while (list) {
    // Read before the list may be freed.
    NvxTileList* next = list->next;
    if (list->live == 0 && list->iterators == 0) FreeList(cache, list);
    list = next;
  }
}

// Orders positions by break first; offsets are compared only within the same break. So (1, 40)
// comes before (2, 10).
bool Earlier(uint32_t breakA, uint32_t offsetA, uint32_t breakB, uint32_t offsetB) {
  return breakA < breakB || (breakA == breakB && offsetA < offsetB);
}

void JoinSets(NvxTileSetDescriptor* settled, const NvxTileSetDescriptor& incoming) {
  // Edges and offsets of different widths are in different scales and cannot be merged, so the
  // incoming set replaces the settled one. An empty settled set, with zoomWidth 0, takes this path
  // too.
  if (settled->zoomWidth != incoming.zoomWidth || settled->layoutWidth != incoming.layoutWidth) {
    *settled = incoming;
    return;
  }
  settled->left = std::min(settled->left, incoming.left);
  settled->right = std::max(settled->right, incoming.right);
  // The joined set runs from the earlier start to the later end: (2, 10)-(5, 0) joined with (1,
  // 40)-(5, 30) gives (1, 40)-(5, 30).
  if (Earlier(incoming.firstBreak, incoming.firstOffset, settled->firstBreak, settled->firstOffset)) {
    settled->firstBreak = incoming.firstBreak;
    settled->firstOffset = incoming.firstOffset;
  }
  if (Earlier(settled->lastBreak, settled->lastOffset, incoming.lastBreak, incoming.lastOffset)) {
    settled->lastBreak = incoming.lastBreak;
    settled->lastOffset = incoming.lastOffset;
  }
}

// Releases the stale pieces of the slot's layer that valid shown pieces of the same
// rendered zoom cover, one zoom at a time from the smallest.
void ReleaseCoveredStale(NvxTileCache* cache, const NvxTileLayer& slot) {
  // Without the area list no break position is known, so no rectangle can be worked out.
  if (!slot.areaWords || slot.areaCount == 0) return;
  NvxRegion* covered = cache->regions[0];
  uint32_t zoom = 0;
  for (;;) {
    // The next rendered width above the one just done.
    uint32_t next = 0;
    for (NvxTileList* list = cache->lists; list; list = list->next) {
      for (uint32_t i = 0; i < list->count; i++) {
        const NvxTileEntry& e = list->entries[i];
        // Picks the smallest rendered width above the last one, with 0 standing for none found.
        // The width rises on each pass, which ends the outer loop. Rectangles are comparable only
        // within one rendered width, hence one pass for each.
        if (e.layer == slot.layer && e.renderedWidth > zoom && (next == 0 || e.renderedWidth < next)) {
          next = e.renderedWidth;
        }
      }
    }
    if (next == 0) return;
    zoom = next;
    // Intersecting with an empty rectangle empties the work region left from the previous zoom.
    NvxRegion_intersectRect(covered, 0, 0, 0, 0);
    // A union left short by a lack of memory only releases fewer pieces: each one released
    // still lies wholly under shown valid ones.
    for (NvxTileList* list = cache->lists; list; list = list->next) {
      for (uint32_t i = 0; i < list->count; i++) {
        const NvxTileEntry& e = list->entries[i];
        if (e.layer != slot.layer || e.renderedWidth != zoom) continue;
        // A settled piece covers others only while it is not stale; otherwise a stale piece would
        // count as its own cover and be released while still needed.
        if (!e.incomingPrev && !(e.settledPrev && !e.stale)) continue;
        NvxTileRect r;
        if (!NvxTileCache_entryRect(cache, &e, slot.areaWords, slot.areaCount, slot.unscaledTop, &r)) continue;
        NvxRegion_addBox(covered, r.left, r.top, r.right, r.bottom);
      }
    }
    for (NvxTileList* list = cache->lists; list; list = list->next) {
      for (uint32_t i = 0; i < list->count; i++) {
        NvxTileEntry& e = list->entries[i];
        if (e.layer != slot.layer || e.renderedWidth != zoom || !e.stale || e.incomingPrev) continue;
        NvxTileRect r;
        if (!NvxTileCache_entryRect(cache, &e, slot.areaWords, slot.areaCount, slot.unscaledTop, &r)) continue;
        // Tests against the union, so a stale piece may be covered by several neighbours together.
        if (NvxRegion_containsRect(covered, r.left, r.top, r.right - r.left, r.bottom - r.top)) {
          // May drop the list's surface but not the list, so both loops can continue; commitFade
          // prunes afterwards.
          NvxTileCache_releaseEntry(cache, list, i);
        }
      }
    }
  }
}

}  // namespace

NvxTileCache* NvxTileCache_create(NvxGraphicsContext* graphicsContext, _ThreadMutex* mutex,
                                  NvxTileAcquireSurface acquireSurface, NvxTileReleaseSurface releaseSurface,
                                  NvxTileTickCount tickCount) {
  if (!graphicsContext || !mutex) return nullptr;
  auto* cache = static_cast<NvxTileCache*>(NvxMemory_calloc(1, sizeof(NvxTileCache)));
  if (!cache) return nullptr;
  // The zeroed allocation leaves regions not yet made as null, so the cleanup loop meets only made
  // regions or null pointers.
  for (NvxRegion*& region : cache->regions) {
    region = NvxRegion_create();
    if (!region) {
      for (NvxRegion* made : cache->regions) NvxRegion_destroy(made);
      NvxMemory_free(cache);
      return nullptr;
    }
  }
  // References are taken only after the last step that can fail, so the failure paths above have
  // none to give back.
  graphicsContext->refCount++;
  cache->graphicsContext = graphicsContext;
  NvxMutex_retain(mutex);
  cache->mutex = mutex;
  cache->tileWidth = cache->tileHeight = TileSize(graphicsContext->width, graphicsContext->height);
  // For 320x480 with 128-pixel tiles there are 3 columns and 4 rows: (2 * 3 + 2) * (4 + 1) = 40.
  cache->maxSurfaces = (2 * CeilDiv(graphicsContext->width, cache->tileWidth) + 2) *
                       (CeilDiv(graphicsContext->height, cache->tileHeight) + 1);
  cache->fadeEnabled = 1;
  cache->fadeAlpha = 1;
  cache->acquireSurface = acquireSurface;
  cache->releaseSurface = releaseSurface;
  cache->tickCount = tickCount ? tickCount : NvxTime_getTickCount;
  cache->overlayColour = 0x5509A0FF;
  return cache;
}

void NvxTileCache_destroy(NvxTileCache* cache) {
  if (!cache) return;
  NvxTileCache_clear(cache);
  // Lists still held by a cursor cannot outlive the cache: their holders go with it.
  while (cache->lists) FreeList(cache, cache->lists);
  cache->graphicsContext->release(cache->graphicsContext);
  for (NvxRegion* region : cache->regions) NvxRegion_destroy(region);
  // Each slot owns its area buffer, so the slots are emptied before the table that holds them is
  // freed.
  for (uint32_t i = 0; i < cache->layerCount; i++) EmptySlot(&cache->layers[i]);
  NvxMemory_free(cache->layers);
  NvxMutex_release(cache->mutex);
  NvxMemory_free(cache);
}

void NvxTileCache_clear(NvxTileCache* cache) {
  NvxTileList* list = cache->lists;
  while (list) {
    NvxTileList* next = list->next;
    // Done for held lists as well: they stay linked with no entries, and the last cursor to let go
    // frees them.
    DropSurface(cache, list);
    if (list->iterators == 0) FreeList(cache, list);
    list = next;
  }
  for (uint32_t i = 0; i < cache->layerCount; i++) {
    std::memset(&cache->layers[i].incoming, 0, sizeof(NvxTileSetDescriptor));
    std::memset(&cache->layers[i].settled, 0, sizeof(NvxTileSetDescriptor));
  }
  cache->fadeRunning = 0;
  cache->fadeAlpha = 1;
}

bool NvxTileCache_setLayerCount(NvxTileCache* cache, uint32_t n) {
  // Pieces of the dropped layers stay in their lists. findLayer no longer knows those layers, so
  // the next endPaint that follows painting treats them as painted and sweeps them.
  for (uint32_t i = n; i < cache->layerCount; i++) EmptySlot(&cache->layers[i]);
  if (n > cache->layerCapacity) {
    // Growing may move the table, so pointers to slots taken before this call must not be used
    // after it.
    void* grown = NvxMemory_realloc(cache->layers, size_t(n) * sizeof(NvxTileLayer));
    if (!grown) {
      // A failed realloc leaves the old table valid and owned by the cache, so its slots are
      // emptied in place and the capacity stays as it was.
      uint32_t kept = std::min(n, cache->layerCount);
      for (uint32_t i = 0; i < kept; i++) EmptySlot(&cache->layers[i]);
      cache->layerCount = kept;
      return false;
    }
    cache->layers = static_cast<NvxTileLayer*>(grown);
    cache->layerCapacity = n;
  }
  for (uint32_t i = cache->layerCount; i < n; i++) std::memset(&cache->layers[i], 0, sizeof(NvxTileLayer));
  cache->layerCount = n;
  return true;
}

bool NvxTileCache_setLayer(NvxTileCache* cache, uint32_t index, void* layer) {
  if (index >= cache->layerCount) return false;
  NvxTileLayer* slot = &cache->layers[index];
  if (slot->layer == layer) return true;
  // Must come before the layer changes, because commitFade finds the pieces to settle by
  // slot->layer. It commits the fade of all slots, not just this one, and leaves this slot's
  // incoming set empty.
  if (slot->incoming.zoomWidth != 0) NvxTileCache_commitFade(cache);
  slot->layer = layer;
  std::memset(&slot->viewport, 0, sizeof(slot->viewport));
  // Also discards what the commit above has just joined into the settled set, which belonged to
  // the old layer.
  std::memset(&slot->settled, 0, sizeof(slot->settled));
  // The kept area list described the layer that was here.
  slot->areaCount = 0;
  slot->unscaledTop = 0;
  slot->reset = 1;
  return true;
}

int32_t NvxTileCache_findLayer(const NvxTileCache* cache, const void* layer) {
  // Free slots hold a null layer, so a null argument would otherwise match one of them.
  if (!layer) return -1;
  for (uint32_t i = 0; i < cache->layerCount; i++) {
    if (cache->layers[i].layer == layer) return static_cast<int32_t>(i);
  }
  return -1;
}

bool NvxTileCache_setLayerAreas(NvxTileCache* cache, uint32_t index, const uint32_t* words, uint32_t count,
                                uint32_t unscaledTop) {
  if (index >= cache->layerCount) return false;
  NvxTileLayer* slot = &cache->layers[index];
  slot->unscaledTop = unscaledTop;
  if (count > slot->areaCapacity) {
    void* grown = NvxMemory_realloc(slot->areaWords, size_t(count) * sizeof(uint32_t));
    if (!grown) {
      // The old buffer and its capacity remain usable, but its words no longer match the layer. A
      // count of 0 makes ReleaseCoveredStale skip the slot.
      slot->areaCount = 0;
      return false;
    }
    slot->areaWords = static_cast<uint32_t*>(grown);
    slot->areaCapacity = count;
  }
  // With a count of 0 nothing is read, so words may then be null.
  if (count) std::memcpy(slot->areaWords, words, size_t(count) * sizeof(uint32_t));
  slot->areaCount = count;
  return true;
}

void NvxTileCache_beginPaint(NvxTileCache* cache) {
  for (uint32_t i = 0; i < cache->layerCount; i++) cache->layers[i].painted = 0;
  // endPaint does nothing unless this is set again during the paint.
  cache->paintActive = 0;
  cache->fadeAlpha = 1;
  if (!cache->fadeRunning) return;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  uint32_t elapsed = cache->tickCount() - cache->fadeStart;
  // Widened to 64 bits so that a long pause cannot overflow the product. 163 ms gives 65200 >> 8 =
  // 254 and the fade goes on; 164 ms gives 256 and commits it.
  uint64_t alpha = (uint64_t(elapsed) * 400) >> 8;
  if (alpha >= 255) {
    NvxTileCache_commitFade(cache);
    cache->fadeRunning = 0;
    cache->fadeAlpha = 1;
  } else {
    cache->fadeAlpha = static_cast<int32_t>(alpha);
  }
}

void NvxTileCache_endPaint(NvxTileCache* cache) {
  if (!cache->paintActive) return;
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      NvxTileEntry& e = list->entries[i];
      if (!e.layer) continue;
      int32_t slot = NvxTileCache_findLayer(cache, e.layer);
      // Pieces of a known layer that was not painted keep their flags, since nothing was learnt
      // about whether they are shown. An unknown layer gives -1 and falls through to the sweep.
      if (slot >= 0 && !cache->layers[slot].painted) continue;
      e.settledPrev = e.settledNow;
      e.incomingPrev = e.incomingNow;
      // A valid piece that was not drawn merely loses its previous flags and stays cached; only a
      // stale one is released.
      if (e.settledNow || e.incomingNow) {
        e.settledNow = 0;
        e.incomingNow = 0;
      } else if (e.stale) {
        NvxTileCache_releaseEntry(cache, list, i);
      }
    }
  }
  PruneEmpty(cache);
}

void NvxTileCache_commitFade(NvxTileCache* cache) {
  for (uint32_t s = 0; s < cache->layerCount; s++) {
    NvxTileLayer& slot = cache->layers[s];
    if (slot.incoming.zoomWidth == 0) continue;
    // Clearing the incoming set afterwards is what marks this slot as done.
    JoinSets(&slot.settled, slot.incoming);
    std::memset(&slot.incoming, 0, sizeof(slot.incoming));
    // Has to run before the flags move below, as it recognises incoming pieces by incomingPrev.
    ReleaseCoveredStale(cache, slot);
    for (NvxTileList* list = cache->lists; list; list = list->next) {
      for (uint32_t i = 0; i < list->count; i++) {
        NvxTileEntry& e = list->entries[i];
        if (e.layer == slot.layer && e.incomingPrev) {
          e.settledPrev = 1;
          e.incomingPrev = 0;
        }
      }
    }
  }
  PruneEmpty(cache);
  // No incoming set remains anywhere, so there is nothing left to fade.
  cache->fadeRunning = 0;
  cache->fadeAlpha = 1;
}

bool NvxTileCache_newList(NvxTileCache* cache, uint32_t entries, NvxTileCursor* cursor, NvxImage* tileBitmap) {
  // Ending the cursor first may free the list it held, and leaves cursor->list null for both
  // failure returns.
  NvxTileCursor_end(cursor);
  cursor->cache = cache;
  auto* list =
      static_cast<NvxTileList*>(NvxMemory_calloc(1, sizeof(NvxTileList) + size_t(entries) * sizeof(NvxTileEntry)));
  if (!list) return false;
  NvxGraphicsContext* context = cache->graphicsContext;
  list->surface = tileBitmap ? context->prepareImage(context, tileBitmap, 0) : nullptr;
  if (!list->surface) {
    NvxMemory_free(list);
    return false;
  }
  list->entries = reinterpret_cast<NvxTileEntry*>(list + 1);
  list->count = entries;
  // Entries count as live before they have a layer, and releaseEntry passes over those without
  // one. The caller therefore has to set every entry's layer, or live cannot reach 0 by releasing
  // entries.
  list->live = entries;
  // This hold belongs to the cursor. If the list is not committed, ending the cursor frees it with
  // its surface.
  list->iterators = 1;
  cursor->list = list;
  return true;
}

bool NvxTileCache_commitList(NvxTileCache* cache, NvxTileCursor* cursor) {
  NvxTileList* fresh = cursor->list;
  // On refusal the cursor still holds the list, and the caller ends the cursor to discard it.
  if (!fresh || IsLinked(fresh) || !fresh->surface || !fresh->surface->isUsable(fresh->surface)) return false;
  // The fresh list is linked only after this walk, so its entries are not compared with
  // themselves.
  NvxTileList* list = cache->lists;
  while (list) {
    NvxTileList* next = list->next;
    for (uint32_t i = 0; i < list->count && list->live; i++) {
      NvxTileEntry& old = list->entries[i];
      if (!old.layer) continue;
      for (uint32_t j = 0; j < fresh->count; j++) {
        NvxTileEntry& e = fresh->entries[j];
        // All seven fields must agree. A piece at the same break whose offset is 1 instead of 0 is
        // a different piece, and both stay.
        if (e.layer == old.layer && e.breakIndex == old.breakIndex && e.x == old.x && e.offset == old.offset &&
            e.height == old.height && e.layoutWidth == old.layoutWidth && e.renderedWidth == old.renderedWidth) {
          // Copied before the release, which clears the old flags. The new piece thus stays in the
          // set, settled or incoming, in which the old one was shown; stale is not handed over.
          e.settledPrev = old.settledPrev;
          e.settledNow = old.settledNow;
          e.incomingPrev = old.incomingPrev;
          e.incomingNow = old.incomingNow;
          NvxTileCache_releaseEntry(cache, list, i);
          break;
        }
      }
    }
    if (list->live == 0 && list->iterators == 0) FreeList(cache, list);
    list = next;
  }
  fresh->next = cache->lists;
  // The former head is now reached through fresh->next, so its back pointer must follow for Unlink
  // to work.
  if (fresh->next) fresh->next->link = &fresh->next;
  fresh->link = &cache->lists;
  cache->lists = fresh;
  // The surface enters the budget count only here; DropSurface and releaseEntry take it out again.
  cache->surfacesInUse++;
  return true;
}

void NvxTileCache_releaseEntry(NvxTileCache* cache, NvxTileList* list, uint32_t index) {
  if (index >= list->count) return;
  NvxTileEntry& e = list->entries[index];
  // An entry already released is skipped, so live is not lowered twice for it.
  if (!e.layer) return;
  e.layer = nullptr;
  e.settledPrev = e.settledNow = e.incomingPrev = e.incomingNow = 0;
  if (--list->live == 0 && list->surface) {
    NvxImage_release(list->surface);
    list->surface = nullptr;
    if (IsLinked(list)) cache->surfacesInUse--;
  }
}

void NvxTileCache_releaseListSurface(NvxTileCursor* cursor) {
  // The cursor's hold keeps the emptied list itself in memory until the cursor moves on or ends.
  if (cursor->list) DropSurface(cursor->cache, cursor->list);
}

NvxTileList* NvxTileCursor_first(NvxTileCursor* cursor, NvxTileCache* cache) {
  NvxTileCursor_end(cursor);
  cursor->cache = cache;
  cursor->list = cache->lists;
  if (cursor->list) cursor->list->iterators++;
  return cursor->list;
}

NvxTileList* NvxTileCursor_next(NvxTileCursor* cursor) {
  if (!cursor->list) return nullptr;
  NvxTileList* next = cursor->list->next;
  // The following list is held before the current one is let go, since that may free the current
  // list. While held, a list stays in the chain during normal use, so its next pointer remains
  // current even if neighbours are removed.
  if (next) next->iterators++;
  NvxTileCursor_end(cursor);
  cursor->list = next;
  return next;
}

void NvxTileCursor_end(NvxTileCursor* cursor) {
  NvxTileList* list = cursor->list;
  if (!list) return;
  // Cleared before the list may be freed, so that ending the cursor again does nothing.
  cursor->list = nullptr;
  // A linked list with live entries outlives its cursors, because the chain still needs it for
  // painting.
  if (--list->iterators == 0 && (!IsLinked(list) || list->live == 0)) FreeList(cursor->cache, list);
}

// With unscaledTop 100, y 150 goes from layout width 320 to zoom 640 as 100 + 50 * 640 / 320 =
// 200, while y 50 stays 50. The product is 64-bit because zoomed positions can exceed 32 bits
// before the division.
uint32_t NvxTileCache_mapY(uint32_t y, uint32_t zoom, uint32_t layoutWidth, uint32_t unscaledTop) {
  if (y <= unscaledTop || layoutWidth == 0 || zoom == layoutWidth) return y;
  return unscaledTop + static_cast<uint32_t>(uint64_t(y - unscaledTop) * zoom / layoutWidth);
}

NvxTileRange NvxTileCache_visibleRange(const NvxTileCache* cache, int32_t x, int32_t y, int32_t width, int32_t height,
                                       uint32_t viewportZoom, uint32_t zoom, uint32_t layoutWidth,
                                       uint32_t contentHeight, uint32_t unscaledTop) {
  NvxTileRange range = {0, 0, 0, 0};
  if (layoutWidth == 0 || viewportZoom == 0) return range;
  // 64-bit edges keep x + width and y + height from overflowing.
  int64_t left = x, right = int64_t(x) + width, top = y, bottom = int64_t(y) + height;
  if (viewportZoom != zoom) {
    float scale = float(zoom) / float(viewportZoom);
    float t = float(unscaledTop);
    // Vertical edges scale only by their distance below the unscaled top, whereas horizontal edges
    // scale from 0. With top 100 and a doubled zoom, edge 200 becomes 300 and edge 100 stays.
    auto mapEdge = [&](int64_t edge) -> int64_t {
      return edge > int64_t(unscaledTop) ? int64_t(t + (float(edge) - t) * scale) : edge;
    };
    left = int64_t(float(left) * scale);
    right = int64_t(float(right) * scale);
    top = mapEdge(top);
    bottom = mapEdge(bottom);
  }
  int64_t z = zoom;
  int64_t h = NvxTileCache_mapY(contentHeight, zoom, layoutWidth, unscaledTop);
  int64_t tw = cache->tileWidth, th = cache->tileHeight;
  range.firstColumn = int32_t(std::min(std::max<int64_t>(left, 0), z) / tw);
  range.firstRow = int32_t(std::min(std::max<int64_t>(top, 0), h) / th);
  // Right and bottom are exclusive, so the last tile is the one holding the pixel before the edge.
  // For x 200, width 320, zoom 320 and 128-pixel tiles, the right edge is cut to 320 and 319 / 128
  // gives column 2, while the first column is 200 / 128 = 1. The lower bound of 0 keeps a viewport
  // left of the page from giving a negative index.
  range.lastColumn = int32_t(std::max<int64_t>(std::min(right, z) - 1, 0) / tw);
  range.lastRow = int32_t(std::max<int64_t>(std::min(bottom, h) - 1, 0) / th);
  return range;
}

NvxTileRect NvxTileCache_mapRect(NvxTileRect rect, uint32_t zoom0, uint32_t layoutWidth0, uint32_t zoom1,
                                 uint32_t layoutWidth1, uint32_t contentHeight, uint32_t unscaledTop) {
  NvxTileRect out = {0, 0, 0, 0};
  if (zoom0 == 0 || layoutWidth0 == 0 || zoom1 == 0 || layoutWidth1 == 0) return out;
  // Dividing by zoom0 / layoutWidth0 undoes the old zoom and multiplying by zoom1 / layoutWidth1
  // applies the new one. Equal ratios, such as 320/320 and 640/640, give 1 and leave the edges as
  // they are.
  float f = float(zoom1) * float(layoutWidth0) / (float(layoutWidth1) * float(zoom0));
  float t = float(unscaledTop);
  auto vertical = [&](int32_t edge, bool low) -> float {
    if (edge <= int32_t(unscaledTop)) return float(edge);
    float v = t + (float(edge) - t) * f;
    // Rounding outwards makes the result enclose the exact area: at factor 0.5 the edges 10 and
    // 101 become 5 and 51.
    return low ? std::floor(v) : std::ceil(v);
  };
  // Converting a float outside the integer's range is undefined in C++, so large values are pinned
  // first. The negated comparisons send a NaN to the lower limit as well.
  auto toInt = [](float v) -> int64_t {
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return int64_t(v);
  };
  int64_t left = toInt(std::floor(float(rect.left) * f));
  int64_t right = toInt(std::ceil(float(rect.right) * f));
  int64_t top = toInt(vertical(rect.top, true));
  int64_t bottom = toInt(vertical(rect.bottom, false));
  int64_t maxX = zoom1;
  int64_t maxY = NvxTileCache_mapY(contentHeight, zoom1, layoutWidth1, unscaledTop);
  out.left = int32_t(std::clamp<int64_t>(left, 0, maxX));
  out.right = int32_t(std::clamp<int64_t>(right, 0, maxX));
  out.top = int32_t(std::clamp<int64_t>(top, 0, maxY));
  out.bottom = int32_t(std::clamp<int64_t>(bottom, 0, maxY));
  return out;
}

bool NvxTileCache_entryRect(const NvxTileCache* cache, const NvxTileEntry* entry, const uint32_t* areaWords,
                            uint32_t areaCount, uint32_t unscaledTop, NvxTileRect* out) {
  // The area list may have changed since the piece was rendered, so its index can lie past the end
  // or on a word that is no longer a break.
  if (entry->breakIndex >= areaCount) return false;
  uint32_t word = areaWords[entry->breakIndex];
  if (!(word & NVX_TILE_AREA_BREAK)) return false;
  uint32_t position = word & NVX_TILE_AREA_POSITION;
  // Only the break's position is scaled; the offset is already in pixels at the rendered zoom.
  // Break 100 at rendered width 640 over layout width 320 gives 200, and offset 30 with height 60
  // then spans 230 to 290.
  uint32_t top =
      entry->unscaled ? position : NvxTileCache_mapY(position, entry->renderedWidth, entry->layoutWidth, unscaledTop);
  int64_t y = int64_t(top) + entry->offset;
  out->left = int32_t(entry->x);
  // The width is that of a full tile column, even where the page ends inside it.
  out->right = int32_t(int64_t(entry->x) + cache->tileWidth);
  out->top = int32_t(std::min<int64_t>(y, INT32_MAX));
  out->bottom = int32_t(std::min<int64_t>(y + entry->height, INT32_MAX));
  return true;
}
