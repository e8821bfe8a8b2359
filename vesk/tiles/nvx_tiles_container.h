// _NvxTilesContainer: the tile renderer. It owns the tile cache, the render monitor (the
// state that the main thread and the tile worker share, under one recursive mutex and
// its condition) and the worker thread that renders tiles of the page views ahead of
// need. The page views give it layers, area lists and invalidations; the Vark view paints
// through beginPaint, paint and endPaint; the runtime host pauses and resumes it.
//
// One mutex guards container, cache and monitor. The worker holds it except while it
// paints a tile (rendering set); main-thread operations take it around each change and
// signal the condition afterwards so that a waiting worker plans again. quit and paused
// are atomics read without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "vesk/tiles/nvx_tile_cache.h"
#include "vesk/tiles/nvx_tile_layer.h"

struct NvxGraphicsContext;
struct NvxImage;
struct NvxRegion;
struct _NvxVMInstance;
struct _NvxWorkerThread;
struct _ThreadCondition;
struct _ThreadMutex;

// Room of the candidate range list. A full rebuild can ask for more; the least important
// (the last asked for) are left out.
constexpr uint32_t NVX_RENDER_MAX_RANGES = 16;

// An area list as the renderer keeps it: a copy, which the worker's snapshot borrows
// while it paints without the lock. A main-thread update of a borrowed list gives the
// layer a new list and leaves the old one orphaned, for the snapshot to free.
struct NvxRenderAreaList {
  uint32_t* words;
  uint32_t count, capacity;
  uint8_t borrowed;
  uint8_t orphaned;
};

struct NvxRenderLayer {
  void* layer;
  NvxRenderAreaList* areas;
  uint32_t layoutWidth, contentHeight, unscaledTop;
};

// The worker's snapshot of a layer. The worker surface stays from step to step until
// its release is requested (the page changed under it) or the layer goes.
struct NvxRenderArea {
  void* layer;
  void* workerSurface;
  NvxRenderAreaList* areas;  // borrowed during a step
  uint32_t layoutWidth, contentHeight, unscaledTop;
  uint8_t releaseRequested;
};

struct NvxRenderMonitor {
  NvxTileCache* cache;
  _ThreadMutex* mutex;  // counted reference
  _ThreadCondition* condition;
  std::atomic<uint8_t> quit;
  std::atomic<uint8_t> paused;
  // Steps the worker has taken. A step of a paused or quitting worker leaves nothing else
  // to see, and one who waits for the worker to have handled a wake counts on this.
  std::atomic<uint32_t> steps;
  NvxTileCursor victim;  // the eviction victim, or the list being built
  NvxRegion* covered;    // pieces already rendered at the zoom in use
  NvxRenderLayer* layers;
  uint32_t layerCount, layerCapacity;
  uint32_t maxLayoutWidth, totalHeight, totalTop;
  void (*notify)(void* container, void* layer, int32_t visible, int32_t done);
  void* container;
  uint8_t rendering;  // the worker paints with the lock released
  NvxRenderArea* areas;
  uint32_t areaCount, areaCapacity;
  NvxImage* tileBitmap;
  NvxGraphicsContext* graphicsContext;  // counted reference
  NvxGraphicsContext* renderContext;    // a bitmap context without target
  uint8_t viewportOnly;
  uint32_t memoryLimit;
  // The layer being rendered changed: drop the tile. Set under the lock, but read by the
  // worker while it paints with the lock released.
  std::atomic<uint8_t> cancel;
  // A one-off job that renders one layer's area (forced rendering).
  void* activeLayer;
  NvxRenderAreaList* activeAreas;
  uint32_t activeLayoutWidth, activeContentHeight, activeUnscaledTop;
  int32_t activeIndex;  // -1 when it stands alone
  NvxTileViewport activeViewport;
  NvxTileViewport viewport;  // of the first layer
  uint8_t viewportDirty;     // the candidate ranges must be rebuilt
  uint8_t layersDirty;       // the viewport must be fetched again
  uint32_t maxColumn, maxRow;
  uint32_t tileWidth, tileHeight;
  NvxTileRange visible;
  NvxTileRange ranges[NVX_RENDER_MAX_RANGES];
  uint32_t rangeCount;
  uint32_t zoom;  // the zoom width the ranges were computed for
};

// (owner, graphics context, changed, forced): rendered tiles should be shown.
typedef void (*NvxTilesInvalidate)(void* owner, NvxGraphicsContext* graphicsContext, int32_t changed, int32_t forced);
// (owner, page, 0, 0, width, height): the layer's page wants another paint at that size.
typedef void (*NvxTilesLayerCallback)(void* owner, void* page, int32_t x, int32_t y, int32_t width, int32_t height);

struct _NvxTilesContainer {
  NvxTileCache* cache;
  NvxGraphicsContext* graphicsContext;  // counted reference
  NvxRenderMonitor* monitor;
  _NvxWorkerThread* worker;
  _ThreadMutex* mutex;  // recursive
  uint8_t running;
  uint8_t notifyPosted, changed, forced;
  struct NvxTilesNotice* notice;  // the queued notification, while one is
  _NvxVMInstance* vm;
  void* owner;
  NvxTilesInvalidate invalidate;
  NvxTilesLayerCallback layerCallback;
};

// 0, with the worker running at the lowest priority; 4 when out, graphicsContext or
// invalidate is null; 2 when anything cannot be made (nothing is left, *out is null).
// Main thread; installs the container's pause and resume as the runtime host's tile
// services.
int NvxTilesContainer_create(_NvxTilesContainer** out, NvxGraphicsContext* graphicsContext, void* owner,
                             NvxTilesInvalidate invalidate, NvxTilesLayerCallback layerCallback);
// Stops the worker and frees everything. Null is allowed.
void NvxTilesContainer_destroy(_NvxTilesContainer* container);
// Asks the worker to quit and waits until it has.
void NvxTilesContainer_stopThread(_NvxTilesContainer* container);
// The worker stops rendering while paused; resume wakes it. Neither takes the lock.
void NvxTilesContainer_pause(_NvxTilesContainer* container);
void NvxTilesContainer_resume(_NvxTilesContainer* container);
// Render only the visible tiles; clearing the flag wakes the worker.
void NvxTilesContainer_setRenderViewportOnly(_NvxTilesContainer* container, int32_t flag);

// Frame the main thread's paints of a frame.
void NvxTilesContainer_beginPaint(_NvxTilesContainer* container);
void NvxTilesContainer_endPaint(_NvxTilesContainer* container);
// Paints the layer at (x, y) in the target, displayZoom pixels wide, from the tiles
// rendered at `zoom` (clamped to the layer's zoom limits). areaWords is the layer's area
// list (see nvx_tile_layer.h), count words long. When frontPainted is given it says
// whether part of the visible page was painted straight from the page because no
// rendered tile covered it yet (false when nothing was painted).
void NvxTilesContainer_paint(_NvxTilesContainer* container, NvxGraphicsContext* target, void* layer,
                             const uint32_t* areaWords, uint32_t areaCount, int32_t x, int32_t y, int32_t displayZoom,
                             int32_t zoom, bool* frontPainted = nullptr);
// The context the page views decode their images through (tile bitmaps' format).
NvxGraphicsContext* NvxTilesContainer_getGraphicsContext(_NvxTilesContainer* container);

// Makes the layer the only one.
void NvxTilesContainer_setLayer(_NvxTilesContainer* container, void* layer);
// New area list and sizes of a layer; with invalidate set, every piece of it becomes
// stale (shown ones) or goes (the others). The lock's status (0, or 1 when it failed).
int NvxTilesContainer_updateLayer(_NvxTilesContainer* container, void* layer, const uint32_t* areaWords,
                                  uint32_t areaCount, int32_t invalidate, uint32_t layoutWidth, uint32_t contentHeight,
                                  uint32_t unscaledTop);
// The pieces of the layer from break firstBreak to lastBreak whose columns overlap
// x0..x1 (layout units) become stale (shown ones) or go.
void NvxTilesContainer_invalidateLayerArea(_NvxTilesContainer* container, void* layer, int32_t x0, int32_t x1,
                                           int32_t firstBreak, int32_t spare, int32_t lastBreak, int32_t spare2);
void NvxTilesContainer_removeLayer(_NvxTilesContainer* container, void* layer);
// A one-off job that renders the viewport's area of the layer now (null clears it).
void NvxTilesContainer_setActiveLayer(_NvxTilesContainer* container, void* layer, const uint32_t* areaWords,
                                      uint32_t areaCount, uint32_t layoutWidth, uint32_t contentHeight,
                                      uint32_t unscaledTop, const NvxTileViewport* viewport);
// Wakes the worker when layer is null or its viewport changed since its last update.
void NvxTilesContainer_wake(_NvxTilesContainer* container, void* layer);
// Tells the owner the layer's page size through the layer callback.
void NvxTilesContainer_notifyLayerSize(_NvxTilesContainer* container, void* layer);
void NvxTilesContainer_setVM(_NvxTilesContainer* container, _NvxVMInstance* vm);

// The worker's step, with the mutex held: 0 quit, 1 again at once, 2 wait for a signal,
// -1 failure.
int NvxRenderMonitor_step(NvxRenderMonitor* monitor);

// Installs pause and resume as the runtime host's tile services (creation does).
void NvxTilesContainer_installHostServices(void);
