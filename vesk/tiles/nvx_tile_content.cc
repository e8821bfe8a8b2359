/*
 * Turns a tile content kind into the flags of one parameter block and passes it, with the surface
 * as the render source, to the layout painter, whose result is returned unchanged.
 */
#include "vesk/tiles/nvx_tile_content.h"

#include "vesk/paint/nvx_content_layout.h"

bool NvxTileContent_paint(NvxGraphicsContext* target, void* surface, int32_t kind, const uint32_t* areaWords,
                          uint32_t areaCount, uint32_t contentHeight, uint32_t unscaledTop, uint32_t selectionColour,
                          int32_t x, int32_t y, int32_t width) {
  NvxPaintParameters parameters = {};
  parameters.quick = kind == NVX_TILE_CONTENT_TILE_QUICK;
  parameters.overlay = kind == NVX_TILE_CONTENT_OVERLAY;
  // Only overlays keep interaction on, so kind 2 sets both noInteraction and blocksOnly, while
  // kind 0 sets noInteraction alone.
  parameters.noInteraction = kind != NVX_TILE_CONTENT_OVERLAY;
  parameters.blocksOnly = kind == NVX_TILE_CONTENT_FRONT;
  parameters.selectionColour = selectionColour;
  parameters.areaWords = areaWords;
  parameters.areaCount = int32_t(areaCount);
  parameters.contentHeight = int32_t(contentHeight);
  parameters.unscaledTop = int32_t(unscaledTop);
  return NvxContentLayout_paint(target, static_cast<VarkRenderSource*>(surface), &parameters, x, y, width);
}
