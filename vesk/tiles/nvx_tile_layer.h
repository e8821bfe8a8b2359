// What the tile renderer needs of its layers. A layer is a page view: the renderer keeps
// it by identity, asks it for its page, area list, viewport and surfaces, and paints from
// those surfaces. The page views sit above the renderer, so they implement this table
// and install it once at start-up; until then every layer reads as one without a page,
// and the renderer does nothing with it.
//
// Area lists: a page view's fold offsets. The pointer handed around addresses the first
// block word, and the two words before it are the content height (the total view height,
// layout units) and the unscaled top. Each block word with bit 31 set is a break (see
// nvx_tile_cache.h).
#pragma once

#include <cstdint>

// A page view's viewport as the renderer reads it.
struct NvxTileViewport {
  int32_t x, y, width, height;  // at zoomWidth
  int32_t zoomWidth;
  int32_t minWidth, maxWidth;  // the zoom widths the tiles are rendered within
  uint8_t tracking;            // the user's finger moves the page
  uint8_t visibleFirst;        // render what is visible before the target of a motion
  uint8_t zooming;             // a zoom runs: motion is not measured
  uint32_t direction;          // NvxTileDirection bits
  int32_t dx, dy;              // motion since the last update
  int32_t targetZoomWidth;     // the goal of a zoom or scroll animation
  int32_t targetX, targetY, targetWidth, targetHeight;
};

enum NvxTileDirection : uint32_t {
  NVX_TILE_MOVING_LEFT = 1,
  NVX_TILE_MOVING_RIGHT = 2,
  NVX_TILE_MOVING_UP = 16,
  NVX_TILE_MOVING_DOWN = 32,
};

// Which surface of a layer.
enum NvxTileSurfaceKind : int32_t {
  NVX_TILE_FRONT_SURFACE = 0,  // painted where no tile covers
  NVX_TILE_BACK_SURFACE = 1,   // selection and highlights above the tiles
};

struct NvxTileLayerOps {
  void (*retain)(void* layer);
  void (*release)(void* layer);
  // The layer's page (a VarkPage, borrowed), null when it has none.
  void* (*getPage)(void* layer);
  // The width the page is laid out at; 0 while it has none.
  int32_t (*getPageWidth)(void* layer);
  // The layer's current area list (see the file comment); false when it has none.
  bool (*getAreaList)(void* layer, const uint32_t** words, uint32_t* count);
  // Brings the layer's viewport state up to date (measuring motion when asked); true when
  // it changed since the last update.
  bool (*updateViewport)(void* layer, int32_t measureMotion);
  void (*getViewport)(void* layer, NvxTileViewport* out);
  // The surface the worker paints from, retained for it; null when none can be had. The
  // worker gives it back with releaseWorkerSurface.
  void* (*acquireWorkerSurface)(void* layer);
  void (*releaseWorkerSurface)(void* surface);
  // The front or back surface for a main-thread paint; the back one is null while the
  // layer shows no overlay.
  void* (*acquireSurface)(void* layer, int32_t which);
  void (*releaseSurface)(void* layer, int32_t which);
};

// Installs a copy of the page views' table (null: none again).
void NvxTileLayerOps_install(const NvxTileLayerOps* ops);
// The installed table, or the one of layers without pages.
const NvxTileLayerOps* NvxTileLayerOps_get(void);

// The content height and unscaled top stored before an area list's first word; zero for
// a null list.
uint32_t NvxTileAreas_contentHeight(const uint32_t* areaWords);
uint32_t NvxTileAreas_unscaledTop(const uint32_t* areaWords);
