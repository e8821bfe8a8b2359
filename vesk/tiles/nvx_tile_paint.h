// Painting a page view's visible area on the main thread from the tile cache.
//
// The cache keeps per layer a settled set of tiles shown fully opaque and, when newer
// tiles become available (after a zoom change, say), an incoming set cross-faded over
// them. What no tile covers is filled by a quick direct paint of the page from the layer's
// front surface (white without one); the layer's back surface (selection and highlights)
// is painted above the tiles. Nothing is allocated per paint and nothing is drawn twice:
// accepted pieces are taken out of one of the cache's work regions as they are drawn.
#pragma once

#include <cstdint>

#include "vesk/tiles/nvx_tile_layer.h"

struct NvxGraphicsContext;
struct NvxTileCache;

// Paints `layer` with its origin at (x, y) in the target, displayZoom pixels wide. The
// viewport is the layer's; tileZoom the zoom width whose tiles are wanted (the requested
// zoom clamped to the viewport's limits); layoutWidth, contentHeight (layout units) and
// unscaledTop the layer's; areaWords its area list (areaCount words). Entered with the
// cache's mutex held, which it releases before painting the back surface (it always
// returns with the mutex released). True while an incoming set is being faded in: the
// caller should paint again. When frontPainted is given it says whether part of the
// visible page within the viewport was filled by the quick direct paint because no
// settled tile covered it (the area below a page shorter than the target is not page,
// and does not count).
bool NvxTileCache_paintLayer(NvxTileCache* cache, NvxGraphicsContext* target, void* layer, int32_t x, int32_t y,
                             const NvxTileViewport* viewport, uint32_t layoutWidth, uint32_t contentHeight,
                             uint32_t unscaledTop, uint32_t displayZoom, uint32_t tileZoom, const uint32_t* areaWords,
                             uint32_t areaCount, bool* frontPainted = nullptr);
