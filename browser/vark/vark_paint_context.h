// The recording context of a page view's paint pass: a graphics context of the runtime's
// library whose fills, scaled images and text runs become layers of the view (through
// VarkView::createLayer) instead of pixels. Its coordinates are document units; its size
// is the document's and its clip the visible part of the page, one unit more on the far
// edges. Every other operation keeps the library's default.
//
// Made on the stack for one pass (VarkView::beginLayerPass). Main thread only.
#pragma once

#include <cstdint>

#include "runtime/graphics/context/nvx_graphics_context.h"

class VarkView;

struct VarkPaintContext {
  NvxGraphicsContext base;  // first: the library sees the record as its context
  VarkView* view;

  static VarkView* viewOf(NvxGraphicsContext* context) { return reinterpret_cast<VarkPaintContext*>(context)->view; }

  // A rectangle that starts left of or above the page is shortened, not moved; one that
  // misses the clip on either axis makes no layer (one that crosses it is not cut).
  static void fillRect(NvxGraphicsContext* c, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
  // The image as one layer over its destination cut to the clip, the source in proportion,
  // at the context colour's alpha as opacity (nothing at alpha 0). Sub-images and grids go
  // through the library's drawing, which comes back here for their parts.
  static void drawImageScaled(NvxGraphicsContext* c, NvxImage* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                              int32_t x, int32_t y, int32_t w, int32_t h, int32_t copy, int32_t mode);
  static void drawImageScaledF(NvxGraphicsContext* c, NvxImage* image, float sl, float st, float sr, float sb, float l,
                               float t, float r, float b, int32_t copy, int32_t mode);
  // A text run as a bitmap of the process-wide cache: rendered once per text, font, ratio
  // and colour, at paint resolution when the page is painted wider than the document.
  static void drawText(NvxGraphicsContext* c, const char* text, int32_t length, int32_t option, int32_t x, int32_t y,
                       NvxFont* font, uint32_t colour);
  static void drawTextScaled(NvxGraphicsContext* c, const char* text, int32_t length, int32_t option, int32_t x,
                             int32_t y, int32_t denominator, int32_t numerator, NvxFont* font, uint32_t colour);

 private:
  static void imageLayer(NvxGraphicsContext* c, NvxImage* image, float sx0, float sy0, float sx1, float sy1, float left,
                         float top, float right, float bottom, bool integral);
  static void drawRun(NvxGraphicsContext* c, const char* text, int32_t length, int32_t option, int32_t x, int32_t y,
                      int32_t scaleNumerator, int32_t scaleDenominator, NvxFont* font, uint32_t runColour);
};
