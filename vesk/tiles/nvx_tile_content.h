// The page painting the tile renderer does itself: the worker's tiles, the quick fill of
// what no tile covers and the highlights above the tiles, each straight from one of the
// page view's surfaces.
#pragma once

#include <cstdint>

struct NvxGraphicsContext;

enum NvxTileContentKind : int32_t {
  NVX_TILE_CONTENT_TILE = 0,        // a tile: no selection, caret or link highlight
  NVX_TILE_CONTENT_TILE_QUICK = 1,  // the same, with the quick image lookup
  NVX_TILE_CONTENT_FRONT = 2,       // boxes and large images only, as plain rectangles
  NVX_TILE_CONTENT_OVERLAY = 3,     // selection and highlights only, nothing cleared
};

// Paints the page of the surface (a page-view surface) within the target's clip, its
// top-left at (x, y) and `width` pixels wide; selectionColour is used by overlays. The
// area list is the layer's (nvx_tile_layer.h). False when the surface cannot be read or
// the page has no height.
bool NvxTileContent_paint(NvxGraphicsContext* target, void* surface, int32_t kind, const uint32_t* areaWords,
                          uint32_t areaCount, uint32_t contentHeight, uint32_t unscaledTop, uint32_t selectionColour,
                          int32_t x, int32_t y, int32_t width);
