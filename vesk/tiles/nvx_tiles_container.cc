/*
 * Renders a page layer into tiles on a worker thread while the main thread goes on painting from
 * the tile cache. The main thread stores area lists, sizes and viewports in the monitor under one
 * shared mutex and signals the worker. Each worker step snapshots that state, plans tile ranges by
 * importance, picks the first tile not yet covered and makes room for it. It then paints with the
 * mutex released and commits the tile once the mutex is held again. Finished work comes back as a
 * single merged notice on the main thread. Changes that arrive during a paint are passed through
 * flags, since the worker still reads its snapshot.
 */
#include "vesk/tiles/nvx_tiles_container.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/context/nvx_region.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "vesk/tiles/nvx_tile_content.h"
#include "vesk/tiles/nvx_tile_paint.h"

// The main-thread notification in flight. The container lets go of it when it is
// destroyed first; the queued call then only frees it.
struct NvxTilesNotice {
  // Set to null by NvxTilesContainer_destroy, so MainThreadNotice must test it before touching the
  // container.
  _NvxTilesContainer* container;
};

namespace {

const NvxTileLayerOps* Ops() { return NvxTileLayerOps_get(); }

void* AcquireSurface(void* layer, int32_t which) { return Ops()->acquireSurface(layer, which); }
void ReleaseSurface(void* layer, int32_t which) { Ops()->releaseSurface(layer, which); }

// Wakes a waiting worker. Signalled with the mutex held, so that a worker between its
// check of the state and its wait cannot miss it.
void Signal(NvxRenderMonitor* m) {
  if (!NvxMutex_lock(m->mutex)) return;
  pthread_cond_signal(&m->condition->cond);
  NvxMutex_unlock(m->mutex);
}

// A piece counts as shown while one of its four settled or incoming flags is set. Invalidation
// keeps such pieces and marks them stale, so that the screen has something to show until the
// replacement is ready.
bool Shown(const NvxTileEntry& e) { return e.settledPrev || e.settledNow || e.incomingPrev || e.incomingNow; }

// ---- area lists ----

NvxRenderAreaList* NewAreaList(const uint32_t* words, uint32_t count) {
  // The zeroed memory leaves the list neither borrowed nor orphaned, and words stays null for an
  // empty list.
  auto* list = static_cast<NvxRenderAreaList*>(NvxMemory_calloc(1, sizeof(NvxRenderAreaList)));
  if (!list) return nullptr;
  if (count) {
    list->words = static_cast<uint32_t*>(NvxMemory_alloc(size_t(count) * sizeof(uint32_t)));
    if (!list->words) {
      NvxMemory_free(list);
      return nullptr;
    }
    std::memcpy(list->words, words, size_t(count) * sizeof(uint32_t));
  }
  list->count = list->capacity = count;
  return list;
}

void FreeAreaList(NvxRenderAreaList* list) {
  if (!list) return;
  NvxMemory_free(list->words);
  NvxMemory_free(list);
}

// Lets go of a list: a list the worker's snapshot borrows is left for it to free.
void DropAreaList(NvxRenderAreaList* list) {
  if (!list) return;
  if (list->borrowed) {
    // The slot's owner must forget the pointer now: ReleaseSnapshot frees the list as soon as the
    // worker's step ends.
    list->orphaned = 1;
  } else {
    FreeAreaList(list);
  }
}

// Puts the words into *slot: overwritten in place unless the worker borrows the list,
// which then stays with the worker and the slot gets a new one. False without memory
// (the slot keeps what it had).
bool StoreAreaList(NvxRenderAreaList** slot, const uint32_t* words, uint32_t count) {
  NvxRenderAreaList* list = *slot;
  // Only count changes here, so a list of capacity 10 that takes 7 words can later take 10 again
  // in place, while 12 words need a new list. A borrowed list is never overwritten, because the
  // worker may be reading it without the mutex.
  if (list && !list->borrowed && count <= list->capacity) {
    if (count) std::memcpy(list->words, words, size_t(count) * sizeof(uint32_t));
    list->count = count;
    return true;
  }
  NvxRenderAreaList* fresh = NewAreaList(words, count);
  if (!fresh) return false;
  // The old list goes only after the new one exists, which is what lets a failed allocation leave
  // the slot untouched.
  DropAreaList(list);
  *slot = fresh;
  return true;
}

// ---- the monitor's layers ----

int32_t FindLayer(const NvxRenderMonitor* m, const void* layer) {
  for (uint32_t i = 0; i < m->layerCount; i++) {
    if (m->layers[i].layer == layer) return int32_t(i);
  }
  return -1;
}

void RecomputeTotals(NvxRenderMonitor* m) {
  m->maxLayoutWidth = m->totalHeight = m->totalTop = 0;
  for (uint32_t i = 0; i < m->layerCount; i++) {
    const NvxRenderLayer& l = m->layers[i];
    // A layer without a layout width takes no room in the stack. StackedHeight, LayersHeight and
    // WalkTile skip it too, and these must agree or the tiles would shift against the layers.
    if (!l.layoutWidth) continue;
    m->maxLayoutWidth = std::max(m->maxLayoutWidth, l.layoutWidth);
    m->totalHeight += l.contentHeight;
    m->totalTop += l.unscaledTop;
  }
}

// Releases (or, while the worker paints from it, asks the worker to release) the worker
// surface of the layer's snapshot entry.
void ReleaseWorkerSurfaceOf(NvxRenderMonitor* m, const void* layer) {
  for (uint32_t i = 0; i < m->areaCount; i++) {
    NvxRenderArea& a = m->areas[i];
    if (a.layer != layer || !a.workerSurface) continue;
    // While rendering is set the worker uses the surface without the mutex, so it is only flagged.
    // ReleaseSnapshot acts on the flag after the tile, or the next FillSnapshot does.
    if (m->rendering) {
      a.releaseRequested = 1;
    } else {
      Ops()->releaseWorkerSurface(a.workerSurface);
      a.workerSurface = nullptr;
      a.releaseRequested = 0;
    }
  }
}

bool RenderingLayer(const NvxRenderMonitor* m, const void* layer) {
  // areaCount outlives the step that filled it, so the entries alone do not tell whether a paint
  // is under way.
  if (!m->rendering) return false;
  for (uint32_t i = 0; i < m->areaCount; i++) {
    if (m->areas[i].layer == layer) return true;
  }
  return false;
}

// Pieces of the layer that are shown become stale (they stay until replaced); the others
// go. With onlyUnshown, shown pieces are left alone.
void StaleOrDrop(NvxTileCache* cache, const void* layer, bool onlyUnshown) {
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      NvxTileEntry& e = list->entries[i];
      if (e.layer != layer) continue;
      if (!Shown(e)) {
        NvxTileCache_releaseEntry(cache, list, i);
      } else if (!onlyUnshown) {
        e.stale = 1;
      }
    }
  }
}

void DropAllPieces(NvxTileCache* cache, const void* layer) {
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      if (list->entries[i].layer == layer) NvxTileCache_releaseEntry(cache, list, i);
    }
  }
}

void ClearActive(NvxRenderMonitor* m) {
  m->activeLayer = nullptr;
  m->activeIndex = -1;
  DropAreaList(m->activeAreas);
  m->activeAreas = nullptr;
}

// Forgets the monitored layers but leaves their shown pieces in the cache untouched. The count is
// cleared last because the loop still needs the entries. The dropped list pointers stay behind in
// the array, so nothing may read an entry at or beyond layerCount.
void EmptyLayers(NvxRenderMonitor* m) {
  for (uint32_t i = 0; i < m->layerCount; i++) {
    StaleOrDrop(m->cache, m->layers[i].layer, true);
    ReleaseWorkerSurfaceOf(m, m->layers[i].layer);
    DropAreaList(m->layers[i].areas);
  }
  m->layerCount = 0;
  NvxTileCache_setLayerCount(m->cache, 0);
  RecomputeTotals(m);
}

// ---- geometry of the grid ----

uint32_t ClampZoom(int32_t zoom, const NvxTileViewport& v) {
  // With limits 400 and 1600, a zoom of 300 becomes 400 and 2000 becomes 1600. A maxWidth of 0 or
  // less means no upper limit, and where the limits cross, maxWidth wins because it is applied
  // last.
  int32_t z = std::max(zoom, v.minWidth);
  if (v.maxWidth > 0) z = std::min(z, v.maxWidth);
  return uint32_t(std::max(z, 0));
}

// Height at the zoom of the layers stacked from the top, up to layer `upTo` (exclusive).
uint32_t StackedHeight(const NvxRenderArea* areas, uint32_t upTo, uint32_t zoom) {
  // Summed in 64 bits and capped, so that the result still fits the signed 32-bit coordinates of
  // the tile rectangles. Each layer is mapped on its own, as the unscaled top differs between
  // layers.
  uint64_t h = 0;
  for (uint32_t i = 0; i < upTo; i++) {
    if (!areas[i].layoutWidth) continue;
    h += NvxTileCache_mapY(areas[i].contentHeight, zoom, areas[i].layoutWidth, areas[i].unscaledTop);
  }
  return uint32_t(std::min<uint64_t>(h, INT32_MAX));
}

// Same sum as StackedHeight, but over the live layers instead of the snapshot, so it needs the
// mutex and no filled snapshot.
uint32_t LayersHeight(const NvxRenderMonitor* m, uint32_t zoom) {
  uint64_t h = 0;
  for (uint32_t i = 0; i < m->layerCount; i++) {
    const NvxRenderLayer& l = m->layers[i];
    if (l.layoutWidth) h += NvxTileCache_mapY(l.contentHeight, zoom, l.layoutWidth, l.unscaledTop);
  }
  return uint32_t(std::min<uint64_t>(h, INT32_MAX));
}

NvxTileRange ViewportRange(const NvxRenderMonitor* m, int32_t x, int32_t y, int32_t w, int32_t h, int32_t viewportZoom,
                           uint32_t zoom, uint32_t layoutWidth, uint32_t contentHeight, uint32_t unscaledTop) {
  // Ranges include both ends, so this is the single tile at column 0, row 0 and not an empty
  // range.
  if (viewportZoom <= 0) return {0, 0, 0, 0};
  return NvxTileCache_visibleRange(m->cache, x, y, w, h, uint32_t(viewportZoom), zoom, layoutWidth, contentHeight,
                                   unscaledTop);
}

// Reads the viewport afresh from the first layer and derives the grid's limits and the visible
// range from it. Setting viewportDirty makes the next step replan its ranges. Must run with the
// mutex held.
void UpdateViewport(NvxRenderMonitor* m) {
  m->layersDirty = 0;
  if (m->layerCount == 0) {
    m->viewportDirty = 0;
    return;
  }
  const NvxRenderLayer& first = m->layers[0];
  Ops()->getViewport(first.layer, &m->viewport);
  const NvxTileViewport& v = m->viewport;
  uint32_t zoom = ClampZoom(v.zoomWidth, v);
  // The last column may be empty: with 256 wide tiles, a zoom of 1000 gives columns 0 to 3, but
  // 1024 gives 0 to 4. NextTile skips column 4, since its rectangle has no width.
  m->maxColumn = zoom ? zoom / m->tileWidth : 0;
  m->maxRow = LayersHeight(m, zoom) / m->tileHeight;
  m->visible = ViewportRange(m, v.x, v.y, v.width, v.height, v.zoomWidth, zoom, first.layoutWidth, m->totalHeight,
                             first.unscaledTop);
  m->viewportDirty = 1;
}

// ---- candidate ranges ----

// Adds the range unless it lies wholly outside the grid or the list is full: ranges are
// asked for in order of importance, so the least important ones are the ones left out.
void AddRange(NvxRenderMonitor* m, NvxTileRange r) {
  int32_t maxColumn = int32_t(m->maxColumn), maxRow = int32_t(m->maxRow);
  // First may be greater than last, because the order of the ends sets the direction in which the
  // tiles are tried. The outside test therefore compares the smaller and the larger end.
  if (std::max(r.firstColumn, r.lastColumn) < 0 || std::min(r.firstColumn, r.lastColumn) > maxColumn ||
      std::max(r.firstRow, r.lastRow) < 0 || std::min(r.firstRow, r.lastRow) > maxRow) {
    return;
  }
  if (m->rangeCount >= NVX_RENDER_MAX_RANGES) return;
  // Clamping each end by itself keeps the direction: with maxRow 7, rows 9 to 5 become 7 to 5 and
  // are still walked upwards.
  r.firstColumn = std::clamp(r.firstColumn, 0, maxColumn);
  r.lastColumn = std::clamp(r.lastColumn, 0, maxColumn);
  r.firstRow = std::clamp(r.firstRow, 0, maxRow);
  r.lastRow = std::clamp(r.lastRow, 0, maxRow);
  m->ranges[m->rangeCount++] = r;
}

bool InRange(const NvxTileRange& r, int32_t column, int32_t row) {
  return column >= std::min(r.firstColumn, r.lastColumn) && column <= std::max(r.firstColumn, r.lastColumn) &&
         row >= std::min(r.firstRow, r.lastRow) && row <= std::max(r.firstRow, r.lastRow);
}

// Rounds towards minus infinity. With b = 256, a = -1 gives -((1 + 255) / 256) = -1, where plain
// division would give 0. A point just outside the grid thus gets a negative tile number, which
// AddRange rejects, instead of falling into the first tile.
int32_t FloorDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// Tiles along the line the viewport moves on, ahead of it.
void AddPathRanges(NvxRenderMonitor* m, uint32_t zoom) {
  const NvxTileViewport& v = m->viewport;
  // The axis with the larger motion leads. The caller makes sure that dx or dy is not zero, so d
  // is not zero either and can be divided by below.
  bool vertical = std::abs(v.dy) >= std::abs(v.dx);
  // Main axis m*, other axis o*: start, size, motion; tile sizes along each.
  int64_t ms = vertical ? v.y : v.x, msize = vertical ? v.height : v.width, d = vertical ? v.dy : v.dx;
  int64_t os = vertical ? v.x : v.y, osize = vertical ? v.width : v.height, e = vertical ? v.dx : v.dy;
  int64_t mTile = vertical ? m->tileHeight : m->tileWidth, oTile = vertical ? m->tileWidth : m->tileHeight;
  // The line runs through the centre of the viewport, with e / d as its slope.
  int64_t mc = ms + msize / 2, oc = os + osize / 2;
  // The first point lies beyond the leading edge by four times the motion plus a quarter tile. For
  // a start of 1000, size 800, motion 20 and tile 256 that is 1000 + 800 + 80 + 64 = 1944; with
  // motion -20 it is 1000 - 80 - 64 = 856.
  int64_t mp = d > 0 ? ms + msize + 4 * d + mTile / 4 : ms + 4 * d - mTile / 4;
  // Continuing with a centre of 1400 on the main axis and 300 on the other, and a cross motion of
  // 5, this gives 300 + 544 * 5 / 20 = 436.
  int64_t op = oc + (mp - mc) * e / d;
  // The line leaves through a side before it reaches the leading edge, so the point is measured
  // from that side instead and the main coordinate is worked back from it. The test of e keeps the
  // division from failing.
  if (op < os || op >= os + osize) {
    op = e > 0 ? os + osize + 4 * e + oTile / 4 : os + 4 * e - oTile / 4;
    mp = e ? mc + (op - oc) * d / e : mp;
  }
  int32_t points = d >= 28 ? 4 : d >= 14 ? int32_t(d / 7) : 1;
  float scale = v.zoomWidth > 0 ? float(zoom) / float(v.zoomWidth) : 1.0f;
  const NvxRenderLayer& first = m->layers[0];
  for (int32_t k = 0; k < points; k++) {
    int64_t px = vertical ? op : mp, py = vertical ? mp : op;
    // Into the grid's zoom, as the viewport's edges are.
    float t = float(first.unscaledTop);
    int64_t gx = int64_t(float(px) * scale);
    // Only the part below the unscaled top is stretched. With an unscaled top of 100 and a scale
    // of 2, y = 300 becomes 100 + 200 * 2 = 500, while y = 80 stays 80.
    int64_t gy = py > int64_t(first.unscaledTop) ? int64_t(t + (float(py) - t) * scale) : py;
    int32_t column = FloorDiv(gx, m->tileWidth), row = FloorDiv(gy, m->tileHeight);
    // Tiles in view are left to the ranges made from the viewport; adding them here would use up
    // places in the bounded range list.
    if (!InRange(m->visible, column, row)) AddRange(m, {column, row, column, row});
    mp += d > 0 ? mTile : -mTile;
    op = oc + (mp - mc) * e / d;
  }
}

// Plans which tiles to render, most important first, and sets the zoom they are rendered at. The
// order of the AddRange calls is the priority: NextTile searches in that order, and MakeRoom ranks
// surfaces by it when it takes one back.
void RebuildRanges(NvxRenderMonitor* m) {
  m->rangeCount = 0;
  m->viewportDirty = 0;
  if (m->layerCount == 0) return;
  const NvxTileViewport& v = m->viewport;
  const NvxRenderLayer& first = m->layers[0];
  uint32_t zoom = ClampZoom(v.zoomWidth, v);
  m->zoom = zoom;
  NvxTileRange vis = m->visible;
  // True only for a target that clamping leaves unchanged. Any other target is a passing zoom that
  // will not last, so no tiles are planned for it.
  bool targetInLimits = v.targetZoomWidth > 0 && uint32_t(v.targetZoomWidth) == ClampZoom(v.targetZoomWidth, v);
  auto targetRange = [&](uint32_t at) {
    return ViewportRange(m, v.targetX, v.targetY, v.targetWidth, v.targetHeight, v.targetZoomWidth, at,
                         first.layoutWidth, m->totalHeight, first.unscaledTop);
  };
  if (v.zooming) {
    if (targetInLimits) {
      m->zoom = uint32_t(v.targetZoomWidth);
      // The grid limits must follow the new zoom before AddRange is called, because AddRange cuts
      // the range to them.
      m->maxColumn = m->zoom / m->tileWidth;
      m->maxRow = LayersHeight(m, m->zoom) / m->tileHeight;
      AddRange(m, targetRange(m->zoom));
    } else {
      AddRange(m, vis);
    }
    // During a zoom nothing beyond the one range is planned.
    return;
  }
  if (m->viewportOnly) {
    AddRange(m, vis);
    return;
  }
  bool atTarget = v.targetZoomWidth > 0 && uint32_t(v.targetZoomWidth) == zoom;
  NvxTileRange target = atTarget ? targetRange(zoom) : NvxTileRange{};
  if (atTarget) {
    AddRange(m, target);
  } else if (v.visibleFirst) {
    AddRange(m, vis);
  }
  if (v.dx || v.dy) AddPathRanges(m, zoom);
  if (atTarget) {
    // The box around both the view and its target covers the way between them: rows 0 to 3 and
    // rows 8 to 11 give rows 0 to 11.
    AddRange(m, {std::min(vis.firstColumn, target.firstColumn), std::min(vis.firstRow, target.firstRow),
                 std::max(vis.lastColumn, target.lastColumn), std::max(vis.lastRow, target.lastRow)});
  }
  int32_t c0 = vis.firstColumn, r0 = vis.firstRow, c1 = vis.lastColumn, r1 = vis.lastRow;
  if (v.direction & NVX_TILE_MOVING_UP) {
    AddRange(m, vis);
  } else {
    // Row ends are swapped, so the visible tiles are tried from the bottom row up unless the view
    // moves up.
    AddRange(m, {c0, r1, c1, r0});
  }
  // The ring ranges span the visible rows as well, but covered tiles are skipped. With visible
  // rows 4 to 6 the search goes 7, 6, 5, 4, 3, which in practice means the row below first and
  // then the row above.
  AddRange(m, {c0, r1 + 1, c1, r0 - 1});
  AddRange(m, {c0, r1 + 2, c1, r0 - 2});
  AddRange(m, {c1 + 1, r0, c0 - 1, r1});
  AddRange(m, {c0, r1 + 3, c1, r0 - 3});
  AddRange(m, {c1 + 2, r0, c0 - 2, r1});
  AddRange(m, {c0 - 1, r0 - 1, c1 + 1, r1 + 1});
  // From here on the ranges are blocks further out: eight rows below, eight above, then nine
  // columns on either side, each starting at the edge nearest the view.
  AddRange(m, {c0, r1 + 4, c1, r1 + 11});
  AddRange(m, {c0, r0 - 4, c1, r0 - 11});
  AddRange(m, {c1 + 3, r0, c1 + 11, r1});
  AddRange(m, {c0 - 3, r0, c0 - 11, r1});
}

// ---- the snapshot ----

void ReleaseArea(NvxRenderArea* a) {
  if (a->workerSurface) Ops()->releaseWorkerSurface(a->workerSurface);
  std::memset(a, 0, sizeof(*a));
}

// Takes the layers (or the standalone job) into the snapshot, borrowing their area lists.
// False without memory.
bool FillSnapshot(NvxRenderMonitor* m) {
  // A standalone job takes the snapshot for itself; the ordinary layers wait until it is done.
  uint32_t n = m->activeLayer ? 1 : m->layerCount;
  if (n > m->areaCapacity) {
    void* grown = NvxMemory_realloc(m->areas, size_t(n) * sizeof(NvxRenderArea));
    if (!grown) return false;
    m->areas = static_cast<NvxRenderArea*>(grown);
    // The loop below compares the layer and surface of every entry up to the capacity, so the new
    // ones must start out as zero.
    std::memset(m->areas + m->areaCapacity, 0, size_t(n - m->areaCapacity) * sizeof(NvxRenderArea));
    m->areaCapacity = n;
  }
  // Runs over the whole capacity and not just n, so that entries no longer used give up their
  // worker surface.
  for (uint32_t i = 0; i < m->areaCapacity; i++) {
    NvxRenderArea& a = m->areas[i];
    void* layer = i >= n ? nullptr : m->activeLayer ? m->activeLayer : m->layers[i].layer;
    // An entry whose layer is the same as last time keeps its worker surface, which saves
    // acquiring one for every tile.
    if (a.layer != layer || a.releaseRequested) ReleaseArea(&a);
    if (i >= n) continue;
    a.layer = layer;
    if (m->activeLayer) {
      a.areas = m->activeAreas;
      a.layoutWidth = m->activeLayoutWidth;
      a.contentHeight = m->activeContentHeight;
      a.unscaledTop = m->activeUnscaledTop;
    } else {
      const NvxRenderLayer& l = m->layers[i];
      a.areas = l.areas;
      a.layoutWidth = l.layoutWidth;
      a.contentHeight = l.contentHeight;
      a.unscaledTop = l.unscaledTop;
    }
    // From here until ReleaseSnapshot the main thread neither changes nor frees this list.
    if (a.areas) a.areas->borrowed = 1;
  }
  m->areaCount = n;
  return true;
}

// Ends the borrowing: lists the main thread replaced meanwhile are freed.
void ReleaseSnapshot(NvxRenderMonitor* m) {
  for (uint32_t i = 0; i < m->areaCount; i++) {
    NvxRenderArea& a = m->areas[i];
    // An entry without a list keeps its release request for the next FillSnapshot.
    if (!a.areas) continue;
    if (a.areas->orphaned) {
      FreeAreaList(a.areas);
    } else {
      a.areas->borrowed = 0;
    }
    // Cleared before ReleaseArea and before the next step, as the list may be freed by now or at
    // any later change.
    a.areas = nullptr;
    if (a.releaseRequested) ReleaseArea(&a);
  }
}

void ReleaseWorkerSurfaces(NvxRenderMonitor* m) {
  for (uint32_t i = 0; i < m->areaCount; i++) {
    if (m->areas[i].workerSurface) {
      Ops()->releaseWorkerSurface(m->areas[i].workerSurface);
      m->areas[i].workerSurface = nullptr;
    }
  }
}

// The snapshot entry of a layer, or null.
const NvxRenderArea* AreaOf(const NvxRenderMonitor* m, const void* layer, uint32_t* index) {
  for (uint32_t i = 0; i < m->areaCount; i++) {
    if (m->areas[i].layer == layer) {
      *index = i;
      return &m->areas[i];
    }
  }
  return nullptr;
}

// The piece's rectangle in the stacked layers at its rendered zoom; false when its layer
// is not in the snapshot or its break is gone.
bool StackedRect(const NvxRenderMonitor* m, const NvxTileEntry& e, uint32_t zoom, NvxTileRect* r) {
  uint32_t index;
  const NvxRenderArea* a = AreaOf(m, e.layer, &index);
  if (!a || !a->areas) return false;
  if (!NvxTileCache_entryRect(m->cache, &e, a->areas->words, a->areas->count, a->unscaledTop, r)) return false;
  // The cache gives the rectangle within the layer, so the layers above are added. Under a layer
  // 900 high, a piece at 100 to 356 lies at 1000 to 1256.
  int32_t top = int32_t(StackedHeight(m->areas, index, zoom));
  r->top += top;
  r->bottom += top;
  return true;
}

// Whether the piece shows content of its layer at the zoom.
bool ValidAt(const NvxRenderMonitor* m, const NvxTileEntry& e, uint32_t zoom) {
  if (!e.layer || e.stale || e.height == 0) return false;
  uint32_t index;
  const NvxRenderArea* a = AreaOf(m, e.layer, &index);
  // A piece laid out for another width shows other line breaks and is useless at any zoom. An
  // unscaled piece looks the same at every zoom, so its rendered width is not compared.
  return a && e.layoutWidth == a->layoutWidth && (e.unscaled || e.renderedWidth == zoom);
}

void RebuildCovered(NvxRenderMonitor* m, uint32_t zoom) {
  // Cutting with an empty rectangle empties the region, so the same object serves every step.
  NvxRegion_intersectRect(m->covered, 0, 0, 0, 0);
  for (NvxTileList* list = m->cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      const NvxTileEntry& e = list->entries[i];
      NvxTileRect r;
      if (ValidAt(m, e, zoom) && StackedRect(m, e, zoom, &r))
        NvxRegion_addBox(m->covered, r.left, r.top, r.right, r.bottom);
    }
  }
}

// The tile's rectangle cut to the content at the zoom.
NvxTileRect TileRect(const NvxRenderMonitor* m, int32_t column, int32_t row, uint32_t zoom, uint32_t height) {
  int64_t left = int64_t(column) * m->tileWidth, top = int64_t(row) * m->tileHeight;
  // With 256 wide tiles at a zoom of 1000, column 3 runs from 768 to 1000. A tile wholly outside
  // the content gets right <= left or bottom <= top, which callers must test.
  return {int32_t(left), int32_t(top), int32_t(std::min<int64_t>(left + m->tileWidth, zoom)),
          int32_t(std::min<int64_t>(top + m->tileHeight, height))};
}

// Finds the first tile of the ranges, in their order, that lies in the content and is
// not wholly rendered. False when there is none.
bool NextTile(NvxRenderMonitor* m, uint32_t zoom, uint32_t height, int32_t* column, int32_t* row, uint32_t* range) {
  for (uint32_t k = 0; k < m->rangeCount; k++) {
    const NvxTileRange& r = m->ranges[k];
    int32_t rowStep = r.lastRow >= r.firstRow ? 1 : -1, columnStep = r.lastColumn >= r.firstColumn ? 1 : -1;
    // Both loops stop on reaching the last value rather than passing it, so they work in either
    // direction and visit both ends. Rows 6 to 4 with columns 0 to 2 give row 6 first, each row
    // from left to right.
    for (int32_t y = r.firstRow;; y += rowStep) {
      for (int32_t x = r.firstColumn;; x += columnStep) {
        NvxTileRect t = TileRect(m, x, y, zoom, height);
        if (t.right > t.left && t.bottom > t.top &&
            !NvxRegion_containsRect(m->covered, t.left, t.top, t.right - t.left, t.bottom - t.top)) {
          *column = x;
          *row = y;
          *range = k;
          return true;
        }
        if (x == r.lastColumn) break;
      }
      if (y == r.lastRow) break;
    }
  }
  return false;
}

// Makes room for one more surface. True when the tile may be rendered.
bool MakeRoom(NvxRenderMonitor* m, uint32_t zoom, uint32_t currentRange) {
  NvxTileCache* cache = m->cache;
  if (cache->surfacesInUse < cache->maxSurfaces) return true;
  constexpr uint32_t kUnneeded = 0x7FFFFFFF;
  uint32_t bestRank = 0;
  NvxTileList* best = nullptr;
  NvxTileList* oldest = nullptr;
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    if (!list->surface) continue;
    // The chain runs newest first, so after the loop this is the oldest list that has a surface.
    oldest = list;
    uint32_t rank = kUnneeded;
    // A list is worth as much as its most needed piece, so the lowest rank counts and the search
    // can stop at 0.
    for (uint32_t i = 0; i < list->count && rank; i++) {
      const NvxTileEntry& e = list->entries[i];
      if (!e.layer) continue;
      if (Shown(e)) {
        rank = 0;
        break;
      }
      NvxTileRect r;
      if (!ValidAt(m, e, zoom) || !StackedRect(m, e, zoom, &r)) continue;
      int32_t column = r.left / int32_t(m->tileWidth), row = r.top / int32_t(m->tileHeight);
      for (uint32_t k = 0; k < m->rangeCount; k++) {
        if (!InRange(m->ranges[k], column, row)) continue;
        // Ranges up to the current one are at least as important as the new tile, so their tiles
        // may not be given up for it. Only the first range that holds the piece counts.
        rank = std::min(rank, k <= currentRange ? 0 : k + 1);
        break;
      }
    }
    // Ties go to the older list: the chain runs newest first.
    if (rank >= bestRank && rank > 0) {
      bestRank = rank;
      best = list;
    }
  }
  // For the most important range even a list that ranks 0 may be taken, the oldest first. For
  // later ranges the tile is left unrendered instead.
  NvxTileList* victim = best ? best : currentRange == 0 ? oldest : nullptr;
  if (!victim) return false;
  // The cursor is filled in by hand, count included, and ended again at once, because the step
  // uses the same cursor for the tile it builds next.
  NvxTileCursor_end(&m->victim);
  m->victim.cache = cache;
  m->victim.list = victim;
  victim->iterators++;
  NvxTileCache_releaseListSurface(&m->victim);
  NvxTileCursor_end(&m->victim);
  return true;
}

// ---- painting a tile ----

// One piece of a tile: the part of a break's area (and the breaks of the same kind that
// follow it) that lies in the tile.
struct TileWalk {
  NvxRenderMonitor* m;
  int32_t column, row;
  uint32_t zoom;
  // Set when the zoom equals the viewport's minimum width; selects the quick kind of content
  // painting.
  bool quick;
  int32_t cursor;     // rows of the tile filled so far
  uint32_t pieces;    // breaks painted
  NvxTileList* list;  // second pass: the entries to fill
};

uint32_t BreakY(const NvxRenderArea& a, uint32_t index, uint32_t zoom) {
  return NvxTileCache_mapY(a.areas->words[index] & NVX_TILE_AREA_POSITION, zoom, a.layoutWidth, a.unscaledTop);
}

// Returns the number of words when no break follows; BreakEnd then lets the piece reach down to
// the layer's end.
uint32_t NextBreakIndex(const NvxRenderArea& a, uint32_t index) {
  for (uint32_t i = index + 1; i < a.areas->count; i++) {
    if (a.areas->words[i] & NVX_TILE_AREA_BREAK) return i;
  }
  return a.areas->count;
}

// Where the piece of break `index` ends in the layer at the zoom.
uint32_t BreakEnd(const NvxRenderArea& a, uint32_t index, uint32_t zoom, uint32_t layerHeight) {
  uint32_t next = NextBreakIndex(a, index);
  return next < a.areas->count ? BreakY(a, next, zoom) : layerHeight;
}

// Both passes over the tile: the first paints each run (list null), the second fills one
// entry per break. False when a paint failed.
bool WalkTile(TileWalk* w) {
  NvxRenderMonitor* m = w->m;
  int32_t tileTop = w->row * int32_t(m->tileHeight);
  int32_t tileBottom = tileTop + int32_t(m->tileHeight);
  w->cursor = 0;
  w->pieces = 0;
  int32_t layerTop = 0;
  for (uint32_t l = 0; l < m->areaCount && w->cursor < int32_t(m->tileHeight); l++) {
    const NvxRenderArea& a = m->areas[l];
    if (!a.layoutWidth) continue;
    uint32_t height = NvxTileCache_mapY(a.contentHeight, w->zoom, a.layoutWidth, a.unscaledTop);
    int32_t top = layerTop;
    // Advanced before the tests below, so that a skipped layer still pushes down the ones after
    // it.
    layerTop += int32_t(height);
    if (top + int32_t(height) <= tileTop || top >= tileBottom || !a.areas) continue;
    uint32_t count = a.areas->count;
    const uint32_t* words = a.areas->words;
    uint32_t i = 0;
    while (i < count && w->cursor < int32_t(m->tileHeight)) {
      if (!(words[i] & NVX_TILE_AREA_BREAK) || top + int32_t(BreakEnd(a, i, w->zoom, height)) <= tileTop) {
        i++;
        continue;
      }
      int32_t runTop = top + int32_t(BreakY(a, i, w->zoom));
      // Breaks are taken to follow one another down the layer, so once one starts below the tile
      // the rest do too.
      if (runTop >= tileBottom) break;
      // The run: this break and the following breaks of the same kind above the tile's
      // bottom.
      uint32_t last = i;
      // Breaks of one kind are joined so that a single paint call covers them; a change of kind
      // starts a new run with its own clip.
      while (last + 1 < count && (words[last + 1] & NVX_TILE_AREA_BREAK) &&
             (words[last + 1] & NVX_TILE_AREA_KIND) == (words[i] & NVX_TILE_AREA_KIND) &&
             top + int32_t(BreakY(a, last + 1, w->zoom)) < tileBottom) {
        last++;
      }
      // For tile row 2 of height 256, which spans 512 to 768, a run from 400 to 700 is cut to 512
      // to 700. It fills 188 rows, and the next run is clipped from row 188 of the tile.
      int32_t from = std::max(runTop, tileTop);
      int32_t to = std::min(top + int32_t(BreakEnd(a, last, w->zoom, height)), tileBottom);
      int32_t runHeight = std::max(0, to - from);
      if (!w->list) {
        NvxGraphicsContext* rc = m->renderContext;
        // The clip confines the paint to this run's rows. The offsets below shift the whole layer,
        // so that the tile's corner falls on the bitmap's origin: column 2 with 256 wide tiles
        // gives -512.
        rc->setClip(rc, 0, w->cursor, int32_t(m->tileWidth), runHeight);
        if (!NvxTileContent_paint(rc, a.workerSurface, w->quick ? NVX_TILE_CONTENT_TILE_QUICK : NVX_TILE_CONTENT_TILE,
                                  words, count, a.contentHeight, a.unscaledTop, 0, -w->column * int32_t(m->tileWidth),
                                  top - tileTop, int32_t(w->zoom))) {
          return false;
        }
      } else {
        for (uint32_t b = i; b <= last; b++) {
          int32_t pieceTop = top + int32_t(BreakY(a, b, w->zoom));
          int32_t pieceBottom = top + int32_t(BreakEnd(a, b, w->zoom, height));
          int32_t partTop = std::max(pieceTop, tileTop), partBottom = std::min(pieceBottom, tileBottom);
          NvxTileEntry& e = w->list->entries[w->pieces + (b - i)];
          e.layer = a.layer;
          e.breakIndex = b;
          e.x = uint32_t(w->column) * m->tileWidth;
          // The rows of the piece that lie in tiles further up. A piece at 400 to 700 in the tile
          // from 512 to 768 has offset 112 and height 188.
          e.offset = uint32_t(partTop - pieceTop);
          e.height = uint32_t(std::max(0, partBottom - partTop));
          e.layoutWidth = a.layoutWidth;
          // Content above the unscaled top is the same at every zoom.
          e.unscaled =
              (words[b] & NVX_TILE_AREA_POSITION) < a.unscaledTop && uint32_t(pieceBottom - top) <= a.unscaledTop;
          e.renderedWidth = e.unscaled ? a.layoutWidth : w->zoom;
        }
      }
      // Advanced in the second pass too, because the loops stop on it and must stop at the same
      // place both times.
      w->cursor += runHeight;
      w->pieces += last - i + 1;
      i = last + 1;
    }
  }
  return true;
}

// The tile bitmap to paint into: the last one unless a tile image still holds it (the
// count is changed atomically by every holder, on either thread).
NvxImage* TileBitmap(NvxRenderMonitor* m) {
  NvxImage* bitmap = m->tileBitmap;
  if (bitmap) {
    // A count of 1 means that only the monitor holds the bitmap. With another holder, painting
    // into it would change a tile already handed over, so the monitor gives up its reference and
    // makes a new bitmap.
    if (__atomic_load_n(&bitmap->refCount, __ATOMIC_SEQ_CST) == 1) return bitmap;
    NvxImage_release(bitmap);
    m->tileBitmap = nullptr;
  }
  NvxGraphicsContext* gc = m->graphicsContext;
  m->tileBitmap = gc->createImage(gc, int32_t(m->tileWidth), int32_t(m->tileHeight), m->renderContext->format);
  return m->tileBitmap;
}

// After a tile was committed: tell the main thread once the visible range is rendered.
void NotifyIfVisibleDone(NvxRenderMonitor* m, int32_t column, int32_t row, uint32_t zoom) {
  // The main thread may have changed the layers or viewport while the tile was painted, so the
  // visible range is refreshed before it is judged.
  if (m->layersDirty) UpdateViewport(m);
  if (m->layerCount == 0 || zoom != ClampZoom(m->viewport.zoomWidth, m->viewport)) return;
  uint32_t height = LayersHeight(m, zoom);
  // Computed again because the earlier region lacks the tile just committed.
  RebuildCovered(m, zoom);
  const NvxTileRange& v = m->visible;
  NvxTileRect first = TileRect(m, v.firstColumn, v.firstRow, zoom, height);
  NvxTileRect last = TileRect(m, v.lastColumn, v.lastRow, zoom, height);
  if (last.right <= first.left || last.bottom <= first.top) return;
  // The first and last visible tiles span one rectangle. A single gap in it means another visible
  // tile is still to come, and its own commit will bring the call back here.
  if (!NvxRegion_containsRect(m->covered, first.left, first.top, last.right - first.left, last.bottom - first.top)) {
    return;
  }
  m->notify(m->container, m->layers[0].layer, InRange(v, column, row), 0);
}

// Nothing to render: the job, when there is one, is done.
int Idle(NvxRenderMonitor* m) {
  ReleaseWorkerSurfaces(m);
  ReleaseSnapshot(m);
  // Makes the next step read the viewport afresh, whatever wakes it.
  m->layersDirty = 1;
  // A job that has content but no areas yet is not done. It stays active until
  // NvxTilesContainer_updateLayer brings its list.
  if (m->activeLayer && ((m->activeAreas && m->activeAreas->count) || m->activeContentHeight == 0)) {
    void* layer = m->activeLayer;
    ClearActive(m);
    m->notify(m->container, layer, 1, 1);
    return 1;
  }
  return m->quit ? 0 : 2;
}

}  // namespace

// Renders at most one tile. Called with the mutex held, and returns with it held unless locking it
// again fails; in between, the painting runs unlocked. The result is 0 for quit, 1 for progress, 2
// for nothing to do and -1 for failure.
int NvxRenderMonitor_step(NvxRenderMonitor* m) {
  m->steps.fetch_add(1);
  if (m->quit) return 0;
  if (m->paused) return 2;
  NvxGraphicsContext* gc = m->graphicsContext;
  // A standalone job is exempt from the memory limit. Ordinary tiles stop here, and a notice with
  // neither flag set is sent.
  if (!m->activeLayer && gc->usedMemory(gc) >= int32_t(m->memoryLimit)) {
    m->notify(m->container, nullptr, 0, 0);
    return 2;
  }
  if (m->layersDirty) UpdateViewport(m);
  if (!FillSnapshot(m)) return -1;

  uint32_t zoom;
  uint32_t height;
  // A job has a grid of its own with a single range, its viewport, and stands alone rather than
  // stacked with the layers.
  if (m->activeLayer) {
    const NvxTileViewport& v = m->activeViewport;
    zoom = ClampZoom(v.zoomWidth, v);
    height = NvxTileCache_mapY(m->activeContentHeight, zoom, m->activeLayoutWidth, m->activeUnscaledTop);
    m->maxColumn = zoom / m->tileWidth;
    m->maxRow = height / m->tileHeight;
    m->rangeCount = 0;
    AddRange(m, ViewportRange(m, v.x, v.y, v.width, v.height, v.zoomWidth, zoom, m->activeLayoutWidth,
                              m->activeContentHeight, m->activeUnscaledTop));
    // The ordinary ranges are planned afresh once the job is done.
    m->viewportDirty = 1;
    m->zoom = zoom;
  } else {
    if (m->viewportDirty) RebuildRanges(m);
    zoom = m->zoom;
    height = LayersHeight(m, zoom);
  }
  if (zoom == 0) return Idle(m);

  RebuildCovered(m, zoom);
  int32_t column, row;
  uint32_t range;
  // The tile is found first, because the importance of its range decides which surfaces MakeRoom
  // may take.
  if (!NextTile(m, zoom, height, &column, &row, &range) || !MakeRoom(m, zoom, range)) return Idle(m);

  // Every layer that reaches the tile needs its worker surface.
  int32_t tileTop = row * int32_t(m->tileHeight), tileBottom = tileTop + int32_t(m->tileHeight);
  int32_t layerTop = 0;
  for (uint32_t l = 0; l < m->areaCount; l++) {
    NvxRenderArea& a = m->areas[l];
    if (!a.layoutWidth) continue;
    int32_t h = int32_t(NvxTileCache_mapY(a.contentHeight, zoom, a.layoutWidth, a.unscaledTop));
    int32_t top = layerTop;
    layerTop += h;
    if (top + h <= tileTop || top >= tileBottom) continue;
    // Content without areas cannot be painted yet, so the worker waits for the list.
    if (h > 0 && (!a.areas || a.areas->count == 0)) return Idle(m);
    // The surface is kept in the snapshot entry for the following tiles until the worker runs
    // idle.
    if (!a.workerSurface) a.workerSurface = Ops()->acquireWorkerSurface(a.layer);
    if (!a.workerSurface) return Idle(m);
  }

  const NvxTileViewport& v = m->activeLayer ? m->activeViewport : m->viewport;
  TileWalk walk = {m, column, row, zoom, v.minWidth > 0 && zoom == uint32_t(v.minWidth), 0, 0, nullptr};
  // Must be set before the mutex is let go. It tells the main thread to ask for surfaces to be
  // released and tiles to be cancelled instead of touching what the worker uses.
  m->rendering = 1;
  NvxMutex_unlock(m->mutex);

  NvxImage* bitmap = TileBitmap(m);
  bool painted = false;
  // MakeRoom has ended this cursor, so it is free to hold the new list.
  NvxTileCursor* built = &m->victim;
  bool made = false;
  if (bitmap && NvxBitmapContext_setTarget(m->renderContext, bitmap)) {
    painted = WalkTile(&walk);
    // An early look at cancel saves building a list that would be thrown away. The deciding check
    // comes later, under the mutex.
    if (painted && !m->cancel && walk.pieces) {
      made = NvxTileCache_newList(m->cache, walk.pieces, built, bitmap);
      if (made) {
        walk.list = built->list;
        // With the list set this pass only fills entries and paints nothing, so it cannot fail.
        WalkTile(&walk);
      }
    }
    NvxBitmapContext_setTarget(m->renderContext, nullptr);
  }

  if (!NvxMutex_lock(m->mutex)) {
    m->rendering = 0;
    ReleaseSnapshot(m);
    return -1;
  }
  m->rendering = 0;
  if (!bitmap) {
    ReleaseSnapshot(m);
    return m->quit ? 0 : 2;
  }
  bool committed = false;
  // The content changed during the paint, so the tile stays uncommitted. The flag is cleared here
  // so that it does not cost the next tile as well.
  if (m->cancel) {
    m->cancel = 0;
  } else if (made) {
    committed = NvxTileCache_commitList(m->cache, built);
  }
  NvxTileCursor_end(built);
  if (!painted) {
    // A surface that failed to paint is not tried again; the next attempt acquires a new one.
    for (uint32_t l = 0; l < m->areaCount; l++) m->areas[l].releaseRequested = 1;
  }
  // The covered region is read through the snapshot's area lists.
  if (committed && !m->activeLayer) NotifyIfVisibleDone(m, column, row, zoom);
  ReleaseSnapshot(m);
  if (m->quit) return 0;
  // A cancelled tile still counts as progress, so that the replacement is tried at once. Only a
  // paint that failed on its very first run gives 2.
  return painted || walk.pieces ? 1 : 2;
}

// ---- the container ----

namespace {

void MainThreadNotice(void* data) {
  auto* notice = static_cast<NvxTilesNotice*>(data);
  _NvxTilesContainer* c = notice->container;
  NvxMemory_free(notice);
  if (!c || !NvxMutex_lock(c->mutex)) return;
  // The flags are taken and cleared together with notifyPosted under the mutex, so a change
  // reported from now on queues a new notice and is not lost.
  int32_t changed = c->changed, forced = c->forced;
  c->changed = c->forced = 0;
  c->notifyPosted = 0;
  c->notice = nullptr;
  NvxMutex_unlock(c->mutex);
  // The callbacks run after the unlock, so they may take their time without holding up the worker.
  if (forced && c->vm) NvxVMEntry_forcedVARKAreaRendered(c->vm);
  c->invalidate(c->owner, c->graphicsContext, changed, forced);
}

// Runs under the lock (worker or main thread). At most one notice is queued at a time.
void Notify(void* container, void* /*layer*/, int32_t visible, int32_t done) {
  auto* c = static_cast<_NvxTilesContainer*>(container);
  // The flags gather until the queued notice runs: three tiles finished before then lead to one
  // call with changed set to 1.
  c->changed |= uint8_t(visible != 0);
  c->forced |= uint8_t(done != 0);
  if (c->notifyPosted) return;
  auto* notice = static_cast<NvxTilesNotice*>(NvxMemory_alloc(sizeof(NvxTilesNotice)));
  // Without memory the flags stay set and notifyPosted stays 0, so the next report tries again.
  if (!notice) return;
  notice->container = c;
  c->notice = notice;
  c->notifyPosted = 1;
  NvxThread_callOnMainThread(MainThreadNotice, notice);
}

int WorkerStep(void* data) { return NvxRenderMonitor_step(static_cast<NvxRenderMonitor*>(data)); }

// Also takes a monitor that CreateMonitor could only partly build. The worker must have stopped,
// and the cache must still exist because the cursor may refer to it.
void DestroyMonitor(NvxRenderMonitor* m) {
  if (!m) return;
  NvxTileCursor_end(&m->victim);
  for (uint32_t i = 0; i < m->areaCapacity; i++) {
    // The snapshot only borrows its lists. They are freed through the layers and the job below,
    // and freeing them here too would free them twice.
    m->areas[i].areas = nullptr;
    ReleaseArea(&m->areas[i]);
  }
  NvxMemory_free(m->areas);
  for (uint32_t i = 0; i < m->layerCount; i++) FreeAreaList(m->layers[i].areas);
  NvxMemory_free(m->layers);
  FreeAreaList(m->activeAreas);
  NvxImage_release(m->tileBitmap);
  if (m->renderContext) m->renderContext->release(m->renderContext);
  if (m->graphicsContext) m->graphicsContext->release(m->graphicsContext);
  NvxRegion_destroy(m->covered);
  NvxCond_release(m->condition);
  NvxMutex_release(m->mutex);
  m->~NvxRenderMonitor();
  NvxMemory_free(m);
}

NvxRenderMonitor* CreateMonitor(_NvxTilesContainer* c) {
  void* memory = NvxMemory_calloc(1, sizeof(NvxRenderMonitor));
  if (!memory) return nullptr;
  // Built in place in memory from NvxMemory, which is why DestroyMonitor calls the destructor
  // itself and then frees the block.
  auto* m = new (memory) NvxRenderMonitor();
  m->cache = c->cache;
  // The monitor and container share one mutex, and each releases its own reference.
  NvxMutex_retain(c->mutex);
  m->mutex = c->mutex;
  m->notify = Notify;
  m->container = c;
  m->activeIndex = -1;
  m->tileWidth = c->cache->tileWidth;
  m->tileHeight = c->cache->tileHeight;
  m->memoryLimit = uint32_t(NvxDevice_getLegacyLevel());
  NvxGraphicsContext* gc = c->graphicsContext;
  gc->refCount++;
  m->graphicsContext = gc;
  m->condition = NvxCond_create();
  m->covered = NvxRegion_create();
  m->layers = static_cast<NvxRenderLayer*>(NvxMemory_calloc(1, sizeof(NvxRenderLayer)));
  // One entry is enough, as NvxTilesContainer_setLayer only ever writes the first. Code that adds
  // more layers would have to grow the array.
  m->layerCapacity = 1;
  m->areas = static_cast<NvxRenderArea*>(NvxMemory_calloc(1, sizeof(NvxRenderArea)));
  m->areaCapacity = 1;
  m->renderContext = NvxBitmapContext_create(gc->platformOps, gc->preferredFormat(gc, 0));
  if (!m->condition || !m->covered || !m->layers || !m->areas || !m->renderContext) {
    // DestroyMonitor walks the entries up to the capacity, so it must be 0 when there is no array.
    if (!m->areas) m->areaCapacity = 0;
    DestroyMonitor(m);
    return nullptr;
  }
  return m;
}

NvxRenderMonitor* Monitor(_NvxTilesContainer* c) { return c->monitor; }

void UnlockAndSignal(_NvxTilesContainer* c) {
  // The caller holds the mutex. Signalling before the unlock keeps a worker that has just found
  // nothing to do from missing the change.
  pthread_cond_signal(&c->monitor->condition->cond);
  NvxMutex_unlock(c->mutex);
}

}  // namespace

int NvxTilesContainer_create(_NvxTilesContainer** out, NvxGraphicsContext* graphicsContext, void* owner,
                             NvxTilesInvalidate invalidate, NvxTilesLayerCallback layerCallback) {
  if (!out || !graphicsContext || !invalidate) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // From now on the runtime host pauses and resumes the real renderer.
  NvxTilesContainer_installHostServices();
  auto* c = static_cast<_NvxTilesContainer*>(NvxMemory_calloc(1, sizeof(_NvxTilesContainer)));
  if (!c) return NVX_NO_MEMORY;
  graphicsContext->refCount++;
  c->graphicsContext = graphicsContext;
  c->owner = owner;
  c->invalidate = invalidate;
  c->layerCallback = layerCallback;
  c->mutex = NvxMutex_createRecursive();
  // Each stage is tried only if the one before it succeeded. Any failure leaves running at 0, and
  // the one destroy call below takes down whatever was built.
  if (c->mutex) c->cache = NvxTileCache_create(graphicsContext, c->mutex, AcquireSurface, ReleaseSurface, nullptr);
  if (c->cache) c->monitor = CreateMonitor(c);
  if (c->monitor && NvxWorkerThread_create(&c->worker, c->monitor, c->mutex, c->monitor->condition, WorkerStep) == 0) {
    c->running = NvxWorkerThread_start(c->worker, 0) == 0;
  }
  if (!c->running) {
    NvxTilesContainer_destroy(c);
    return NVX_NO_MEMORY;
  }
  *out = c;
  return NVX_OK;
}

void NvxTilesContainer_stopThread(_NvxTilesContainer* c) {
  if (!c->worker) return;
  if (c->running) {
    // Set before the signal, so that the woken worker finds it in its next step and returns 0.
    c->monitor->quit = 1;
    Signal(c->monitor);
  }
  NvxWorkerThread_release(c->worker);
  // Makes a second call harmless, which matters when the thread was stopped before
  // NvxTilesContainer_destroy does so again.
  c->worker = nullptr;
  c->running = 0;
}

void NvxTilesContainer_destroy(_NvxTilesContainer* c) {
  if (!c) return;
  NvxTilesContainer_stopThread(c);
  // A notice still queued finds no container.
  if (c->notice) c->notice->container = nullptr;
  // The monitor goes before the cache its cursor refers to, and the container's hold on the mutex
  // ends after both, since both were given it.
  DestroyMonitor(c->monitor);
  NvxTileCache_destroy(c->cache);
  NvxMutex_release(c->mutex);
  c->graphicsContext->release(c->graphicsContext);
  NvxMemory_free(c);
}

void NvxTilesContainer_pause(_NvxTilesContainer* c) {
  // Looked at only when a step starts, so a tile already being painted is still finished and
  // committed.
  if (c && c->worker && c->running) c->monitor->paused = 1;
}

void NvxTilesContainer_resume(_NvxTilesContainer* c) {
  if (!c || !c->worker || !c->running) return;
  c->monitor->paused = 0;
  Signal(c->monitor);
}

void NvxTilesContainer_setRenderViewportOnly(_NvxTilesContainer* c, int32_t flag) {
  if (!NvxMutex_lock(c->mutex)) return;
  Monitor(c)->viewportOnly = uint8_t(flag != 0);
  Monitor(c)->viewportDirty = 1;
  // Turning the limit off brings back the outer ranges and thus new work, while turning it on only
  // takes work away, so the worker is left asleep.
  if (!flag) pthread_cond_signal(&Monitor(c)->condition->cond);
  NvxMutex_unlock(c->mutex);
}

void NvxTilesContainer_beginPaint(_NvxTilesContainer* c) {
  if (!NvxMutex_lock(c->mutex)) return;
  NvxTileCache_beginPaint(c->cache);
  NvxMutex_unlock(c->mutex);
}

void NvxTilesContainer_endPaint(_NvxTilesContainer* c) {
  if (!NvxMutex_lock(c->mutex)) return;
  NvxTileCache_endPaint(c->cache);
  UnlockAndSignal(c);
}

void NvxTilesContainer_paint(_NvxTilesContainer* c, NvxGraphicsContext* target, void* layer, const uint32_t* areaWords,
                             uint32_t areaCount, int32_t x, int32_t y, int32_t displayZoom, int32_t zoom,
                             bool* frontPainted) {
  // Set first, so that the early returns below leave the caller a defined answer.
  if (frontPainted) *frontPainted = false;
  const NvxTileLayerOps* ops = Ops();
  void* page = layer ? ops->getPage(layer) : nullptr;
  if (!page) return;
  // The layer must outlive the callback at the end, which may run arbitrary code of the owner.
  ops->retain(layer);
  int32_t width = ops->getPageWidth(layer);
  uint32_t contentHeight = NvxTileAreas_contentHeight(areaWords);
  uint32_t unscaledTop = NvxTileAreas_unscaledTop(areaWords);
  if (NvxMutex_lock(c->mutex)) {
    NvxRenderMonitor* m = Monitor(c);
    // The worker has to plan anew only if the viewport really changed and the layer is the one it
    // renders.
    if (ops->updateViewport(layer, 1) && FindLayer(m, layer) >= 0) m->layersDirty = 1;
    NvxTileViewport viewport;
    ops->getViewport(layer, &viewport);
    uint32_t tileZoom = ClampZoom(zoom, viewport);
    bool again = NvxTileCache_paintLayer(c->cache, target, layer, x, y, &viewport, uint32_t(std::max(width, 0)),
                                         contentHeight, unscaledTop, uint32_t(std::max(displayZoom, 0)), tileZoom,
                                         areaWords, areaCount, frontPainted);
    if (again && !NvxPlatform_suppressTileNotify() && c->layerCallback) {
      c->layerCallback(c->owner, page, 0, 0, width, int32_t(contentHeight));
    }
  }
  ops->release(layer);
}

// Hands out the worker's bitmap context and not the context the container was created with.
NvxGraphicsContext* NvxTilesContainer_getGraphicsContext(_NvxTilesContainer* c) { return Monitor(c)->renderContext; }

void NvxTilesContainer_setLayer(_NvxTilesContainer* c, void* layer) {
  const NvxTileLayerOps* ops = Ops();
  if (!layer || !ops->getPage(layer)) return;
  const uint32_t* words = nullptr;
  uint32_t count = 0;
  if (!ops->getAreaList(layer, &words, &count)) {
    words = nullptr;
    count = 0;
  }
  if (!NvxMutex_lock(c->mutex)) return;
  NvxRenderMonitor* m = Monitor(c);
  int32_t at = FindLayer(m, layer);
  NvxRenderLayer kept = {};
  if (at >= 0) {
    kept = m->layers[at];
    // The list now belongs to the kept copy, which moves into slot 0 below. If the layer was
    // already set, its list can be refilled in place.
    m->layers[at].areas = nullptr;
  }
  for (uint32_t i = 0; i < m->layerCount; i++) {
    if (int32_t(i) == at) continue;
    ReleaseWorkerSurfaceOf(m, m->layers[i].layer);
    DropAreaList(m->layers[i].areas);
  }
  m->layerCount = 0;
  NvxRenderLayer& l = m->layers[0];
  l = kept;
  l.layer = layer;
  if (StoreAreaList(&l.areas, words, count)) {
    l.layoutWidth = uint32_t(std::max(ops->getPageWidth(layer), 0));
    l.contentHeight = NvxTileAreas_contentHeight(words);
    l.unscaledTop = NvxTileAreas_unscaledTop(words);
    m->layerCount = 1;
  } else {
    // After a failed store the slot still holds the earlier list, which would leak if the entry
    // were simply cleared.
    DropAreaList(l.areas);
    l = {};
  }
  if (NvxTileCache_setLayerCount(c->cache, m->layerCount) && m->layerCount) NvxTileCache_setLayer(c->cache, 0, layer);
  m->layersDirty = 1;
  RecomputeTotals(m);
  UnlockAndSignal(c);
}

int NvxTilesContainer_updateLayer(_NvxTilesContainer* c, void* layer, const uint32_t* areaWords, uint32_t areaCount,
                                  int32_t invalidate, uint32_t layoutWidth, uint32_t contentHeight,
                                  uint32_t unscaledTop) {
  if (!NvxMutex_lock(c->mutex)) return NVX_FAILED;
  NvxRenderMonitor* m = Monitor(c);
  if (invalidate) {
    // Set only when the worker is painting this very layer; otherwise the flag would linger and
    // throw away the next good tile.
    if (RenderingLayer(m, layer) || (m->rendering && m->activeLayer == layer)) m->cancel = 1;
    StaleOrDrop(c->cache, layer, false);
  }
  int32_t at = FindLayer(m, layer);
  if (at >= 0) {
    NvxRenderLayer& l = m->layers[at];
    // Sizes change only together with the list. New sizes with old areas would place the breaks
    // wrongly.
    if (StoreAreaList(&l.areas, areaWords, areaCount)) {
      l.layoutWidth = layoutWidth;
      l.contentHeight = contentHeight;
      l.unscaledTop = unscaledTop;
    }
  }
  // A layer can be on display and the job at once. Each use has its own copy of the list, so both
  // are brought up to date.
  if (m->activeLayer == layer && StoreAreaList(&m->activeAreas, areaWords, areaCount)) {
    m->activeLayoutWidth = layoutWidth;
    m->activeContentHeight = contentHeight;
    m->activeUnscaledTop = unscaledTop;
  }
  m->layersDirty = 1;
  RecomputeTotals(m);
  UnlockAndSignal(c);
  return NVX_OK;
}

void NvxTilesContainer_invalidateLayerArea(_NvxTilesContainer* c, void* layer, int32_t x0, int32_t x1,
                                           int32_t firstBreak, int32_t /*spare*/, int32_t lastBreak,
                                           int32_t /*spare2*/) {
  if (!NvxMutex_lock(c->mutex)) return;
  NvxRenderMonitor* m = Monitor(c);
  // The worker's surface may hold the old content, so the next tile must start from a new one.
  ReleaseWorkerSurfaceOf(m, layer);
  int32_t at = FindLayer(m, layer);
  if (at >= 0) m->layersDirty = 1;
  if (RenderingLayer(m, layer)) m->cancel = 1;
  uint32_t layoutWidth = at >= 0 ? m->layers[at].layoutWidth : 0;
  NvxTileCache* cache = c->cache;
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      NvxTileEntry& e = list->entries[i];
      if (e.layer != layer || e.stale) continue;
      if (int64_t(e.breakIndex) < firstBreak || int64_t(e.breakIndex) > lastBreak) continue;
      // A piece that records no layout width falls back on the layer's. With neither, the range is
      // compared as given.
      uint32_t width = e.layoutWidth ? e.layoutWidth : layoutWidth;
      int64_t left = x0, right = x1;
      if (width) {
        // The range is in layout units, the piece in rendered ones. For 100 to 200 at a layout
        // width of 800 rendered at 1600, the range becomes 200 to 400. With 256 wide tiles that
        // hits the columns at 0 and 256 but not the one at 512.
        left = int64_t(x0) * int64_t(e.renderedWidth) / int64_t(width);
        right = int64_t(x1) * int64_t(e.renderedWidth) / int64_t(width);
      }
      if (right < int64_t(e.x) || left >= int64_t(e.x) + cache->tileWidth) continue;
      if (Shown(e)) {
        e.stale = 1;
      } else {
        NvxTileCache_releaseEntry(cache, list, i);
      }
    }
  }
  UnlockAndSignal(c);
}

void NvxTilesContainer_removeLayer(_NvxTilesContainer* c, void* layer) {
  if (!NvxMutex_lock(c->mutex)) return;
  NvxRenderMonitor* m = Monitor(c);
  if (RenderingLayer(m, layer)) m->cancel = 1;
  if (m->activeLayer == layer) ClearActive(m);
  // Empties the whole stack, not just this layer, and keeps shown pieces. DropAllPieces afterwards
  // removes this layer's pieces whether shown or not.
  if (FindLayer(m, layer) >= 0) EmptyLayers(m);
  // The worker's snapshot lets go of the layer's surface too.
  ReleaseWorkerSurfaceOf(m, layer);
  DropAllPieces(c->cache, layer);
  UnlockAndSignal(c);
}

void NvxTilesContainer_setActiveLayer(_NvxTilesContainer* c, void* layer, const uint32_t* areaWords, uint32_t areaCount,
                                      uint32_t layoutWidth, uint32_t contentHeight, uint32_t unscaledTop,
                                      const NvxTileViewport* viewport) {
  if (!NvxMutex_lock(c->mutex)) return;
  NvxRenderMonitor* m = Monitor(c);
  // A completion still waiting from an earlier job must not be reported as the end of this one.
  c->forced = 0;
  if (!layer) {
    ClearActive(m);
    NvxMutex_unlock(c->mutex);
    return;
  }
  // The tile being painted belongs to the job that is replaced.
  if (m->activeLayer && m->rendering) m->cancel = 1;
  // Without memory the earlier job, if there is one, stays as it was.
  if (StoreAreaList(&m->activeAreas, areaWords, areaCount)) {
    m->activeLayer = layer;
    m->activeIndex = -1;
    m->activeLayoutWidth = layoutWidth;
    m->activeContentHeight = contentHeight;
    m->activeUnscaledTop = unscaledTop;
    // An empty viewport clamps to zoom 0, so the step goes idle without rendering a tile.
    m->activeViewport = viewport ? *viewport : NvxTileViewport{};
  }
  UnlockAndSignal(c);
}

void NvxTilesContainer_wake(_NvxTilesContainer* c, void* layer) {
  if (!NvxMutex_lock(c->mutex)) return;
  NvxRenderMonitor* m = Monitor(c);
  // Without a layer the worker is always woken; with one, only if its viewport has changed.
  bool wake = !layer;
  if (layer && Ops()->updateViewport(layer, 1)) {
    wake = true;
    if (FindLayer(m, layer) >= 0) m->layersDirty = 1;
  }
  if (wake) pthread_cond_signal(&m->condition->cond);
  NvxMutex_unlock(c->mutex);
}

void NvxTilesContainer_notifyLayerSize(_NvxTilesContainer* c, void* layer) {
  const NvxTileLayerOps* ops = Ops();
  void* page = layer ? ops->getPage(layer) : nullptr;
  if (!page || !c->layerCallback) return;
  const uint32_t* words = nullptr;
  uint32_t count = 0;
  if (!ops->getAreaList(layer, &words, &count)) words = nullptr;
  c->layerCallback(c->owner, page, 0, 0, ops->getPageWidth(layer), int32_t(NvxTileAreas_contentHeight(words)));
}

// May stay null: MainThreadNotice then skips the call into the VM but still invalidates.
void NvxTilesContainer_setVM(_NvxTilesContainer* c, _NvxVMInstance* vm) { c->vm = vm; }

void NvxTilesContainer_installHostServices(void) {
  // Static because the host is handed its address and may use it after this returns. Installing
  // again for each container passes the same table.
  static const NvxGraphicsServices kServices = {NvxTilesContainer_pause, NvxTilesContainer_resume};
  NvxGraphicsServices_install(&kServices);
}
