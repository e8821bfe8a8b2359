// Test helper without a test framework, shared by the painting tests, the benchmark and
// the fuzz target: the fake page view of vark_test_page_view.h, and text functions of the
// graphics platform table that ink every character but a space as an 8 x (line height -
// 2) cell in a 10-pixel slot, for the fonts of the runtime's test font (any font object
// whose info word gives its line height). Header-only.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_font.h"
#include "vesk/page/testing/vark_test_page_view.h"

namespace paint_test {

// ---- The cell font's platform functions ----

inline int32_t CellLineHeight(NvxFont* font) { return int32_t(NvxFontObject_info(font) & 0x1FF); }

inline void CellMetrics(NvxGraphicsContext*, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                        int32_t* lineHeight) {
  int32_t h = font ? CellLineHeight(font) : 0;
  if (ascent) *ascent = h * 3 / 4;
  if (descent) *descent = h - h * 3 / 4;
  if (height) *height = h;
  if (lineHeight) *lineHeight = h;
}

inline int32_t CellWidth(NvxGraphicsContext*, NvxFont* font, const char* text, int32_t length, int32_t) {
  int32_t width = 0;
  if (font) NvxFontObject_measure(font, text, length, -1, nullptr, &width);
  return width;
}

// Draws the cells at numerator / denominator of their size; the colour is the context's.
inline void CellsScaled(NvxGraphicsContext* c, const char* text, int32_t length, int32_t, int32_t x, int32_t y,
                        int32_t denominator, int32_t numerator, NvxFont* font, uint32_t) {
  if (!font || denominator <= 0) return;
  int32_t h = CellLineHeight(font);
  const char* cursor = text;
  int32_t left = length;
  for (int32_t slot = 0; left > 0; slot++) {
    char first = *cursor;
    NvxUtf8_nextChar(&cursor, &left);
    if (first == ' ') continue;
    int64_t n = numerator, d = denominator;
    int64_t l = x + (slot * 10 + 1) * n / d, r = x + (slot * 10 + 9) * n / d;
    int64_t t = y + n / d, b = y + (h - 1) * n / d;
    if (l >= int64_t(c->clipX) + c->clipWidth) break;  // the rest lies right of the clip
    if (r <= c->clipX || b <= c->clipY || t >= int64_t(c->clipY) + c->clipHeight) continue;
    c->fillRect(c, int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t), 0xFFFFFFFFu);
  }
}

inline void Cells(NvxGraphicsContext* c, const char* text, int32_t length, int32_t ignored, int32_t x, int32_t y,
                  NvxFont* font, uint32_t colour) {
  CellsScaled(c, text, length, ignored, x, y, 1, 1, font, colour);
}

// "IMG" and an ARGB colour: a 20 x 10 picture of that colour.
inline NvxImage* DecodeSolid(NvxGraphicsContext*, const uint8_t* bytes, int32_t length, int32_t, int32_t* status) {
  if (length != 7 || std::memcmp(bytes, "IMG", 3) != 0) {
    *status = 1;
    return nullptr;
  }
  uint32_t colour = uint32_t(bytes[3]) << 24 | uint32_t(bytes[4]) << 16 | uint32_t(bytes[5]) << 8 | bytes[6];
  NvxImage* image = NvxImage_create(20, 10, 80, NVX_PIXEL_BGRA);
  if (!image) return nullptr;
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  for (int32_t i = 0; i < 200; i++) reinterpret_cast<uint32_t*>(b->pixels)[i] = colour;
  *status = 0;
  return image;
}

// Fills a platform table with the cell text functions (and the do-nothing defaults).
inline NvxPlatformOps* CellOps(NvxPlatformOps* ops) {
  NvxGraphicsPlatform_setDefaults(ops);
  ops->fontMetrics = CellMetrics;
  ops->stringWidth = CellWidth;
  ops->drawText = Cells;
  ops->drawTextScaled = CellsScaled;
  return ops;
}

using vark_test::FakeView;
using vark_test::FakeView_create;

}  // namespace paint_test
