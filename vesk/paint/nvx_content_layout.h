// Painting a laid-out Vark page into a graphics context: NvxContentLayout_paint clears
// the target, clips to the page, paints the page's unscaled top band at 1:1 and the rest
// through a scaling context when the target width differs from the layout width, and
// hands each group of content blocks that reaches the clip to the content painter
// (nvx_content_painter.h).
//
// The page is read through a page-view surface, a VarkRenderSource attached to the page
// view (vark_render_source.h). The surface's refresh is its lock: it re-reads how much of
// the page has arrived and fails while there is nothing to paint yet; its finish is the
// unlock. Every access to the page's nodes happens between the two.
//
// Painting runs on whichever thread owns the target context: the tile worker while it
// holds the render monitor, or the main thread. Nothing is kept between calls.
#pragma once

#include <cstdint>

struct NvxGraphicsContext;
struct VarkRenderSource;

// What one paint draws, and of which page area. The area list is a block offsets array
// of the page's view (vark_block_map.h) from its first block word: a word with bit 31
// set is a shown block (a break) whose low 24 bits give its view y; any other word is a
// folded block.
struct NvxPaintParameters {
  uint8_t quick;          // handed to the surface's image lookup
  uint8_t overlay;        // only the highlights of text: no clearing, no boxes, no images
  uint8_t noInteraction;  // no selection, caret or link highlight (tiles are painted so)
  uint32_t selectionColour;
  uint8_t blocksOnly;  // only boxes and large images, as plain rectangles of their colour
  const uint32_t* areaWords;
  int32_t areaCount;
  int32_t contentHeight;  // H, in view pixels at the layout width
  int32_t unscaledTop;    // T: rows 0 to T - 1 are painted at 1:1 above the scaled part
};

// The break bit of an area word and the view y it carries.
inline constexpr uint32_t NVX_AREA_BREAK = 0x80000000u;
inline constexpr uint32_t NVX_AREA_POSITION_MASK = 0x00FFFFFFu;

// Paints the page with its top-left at (x, y), `width` pixels wide, within the
// context's clip (whose state is restored afterwards). False when the surface could not
// be locked (nothing is drawn) or the content height is 0 (after clearing); true
// otherwise, also when the page has nothing to paint yet (the clip is then only cleared).
bool NvxContentLayout_paint(NvxGraphicsContext* context, VarkRenderSource* surface,
                            const NvxPaintParameters* parameters, int32_t x, int32_t y, int32_t width);
