/*
 * Draws text through Core Text: glyphs are rendered into an 8-bit coverage bitmap, which is then
 * blended into a graphics context. The draw entry points settle the writing direction, either from
 * a leading override character or by wrapping the text in override controls, and then share one
 * path that renders, clips and blends. The bitmap belongs to the calling thread and is reused, so
 * a rendered result holds good only until the next rendering on that thread. The last function
 * puts the drawing and measuring functions into a platform table.
 */
#include "runtime/graphics/text/nvx_text_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "sdk/base/logging.h"

namespace {

// The calling thread's bitmap: a coverage context of width x height over a buffer that
// only grows.
struct ThreadBitmap {
  uint8_t* pixels = nullptr;
  // Bytes allocated; this can exceed width x height after a remake with a smaller area.
  size_t capacity = 0;
  // Also the row stride, so it can be larger than the width of the text being rendered.
  int32_t width = 0;
  int32_t height = 0;
  ~ThreadBitmap() { NvxMemory_free(pixels); }

  // At least width x height, remade at exactly that size when smaller; cleared.
  bool prepare(int32_t w, int32_t h) {
    // One short side is enough for a remake, and the other side may then shrink: 200 x 10 asked
    // for 50 x 20 becomes 50 x 20, whose 1000 bytes fit in the 2000 already held.
    if (width < w || height < h) {
      size_t bytes = size_t(w) * size_t(h);
      if (bytes > capacity) {
        auto* grown = static_cast<uint8_t*>(NvxMemory_realloc(pixels, bytes));
        // Returns before any field changes, so the size never claims more than the buffer holds.
        if (!grown) return false;
        pixels = grown;
        capacity = bytes;
      }
      width = w;
      height = h;
    }
    // Clears the whole bitmap, not just the part asked for, so that no glyphs of an earlier text
    // remain.
    std::memset(pixels, 0, size_t(width) * size_t(height));
    return true;
  }
};

// One per thread, so it needs no lock. NvxCoreText_renderText hands out pointers into it.
thread_local ThreadBitmap tBitmap;

// UTF-8 encodings of the direction controls.
constexpr char kLeftToRightOverride[] = "\xE2\x80\xAD";  // U+202D
constexpr char kRightToLeftOverride[] = "\xE2\x80\xAE";  // U+202E
constexpr char kPopDirection[] = "\xE2\x80\xAC";         // U+202C

// The length of the trailing run of tabs, spaces and direction marks, and whether it
// holds a tab or a space.
int32_t TrailingBlankRun(const char* text, int32_t length, bool* hasBlank) {
  *hasBlank = false;
  // Walks back from the end. For "ab", a space and U+200F (6 bytes), i goes 6, 3, 2 and stops at
  // 'b': the run is 4 bytes and holds a blank.
  int32_t i = length;
  while (i > 0) {
    char c = text[i - 1];
    if (c == ' ' || c == '\t') {
      *hasBlank = true;
      i--;
      continue;
    }
    // U+200E, U+200F (E2 80 8E/8F) and U+202A-U+202E (E2 80 AA-AE).
    if (i >= 3 && uint8_t(text[i - 3]) == 0xE2 && uint8_t(text[i - 2]) == 0x80) {
      uint8_t last = uint8_t(text[i - 1]);
      if (last == 0x8E || last == 0x8F || (last >= 0xAA && last <= 0xAE)) {
        // Steps over the whole three-byte character, so the run never starts inside a UTF-8
        // sequence.
        i -= 3;
        continue;
      }
    }
    break;
  }
  return length - i;
}

}  // namespace

// Only an override in the first three bytes decides; anything else stays natural. The length check
// keeps memcmp within the text.
sdk::CTWritingDirection NvxCoreText_paragraphDirection(const char* text, int32_t length) {
  if (!text) return sdk::kCTWritingDirectionNatural;
  if (length < 0) length = int32_t(std::strlen(text));
  if (length < 3) return sdk::kCTWritingDirectionNatural;
  if (std::memcmp(text, kLeftToRightOverride, 3) == 0) return sdk::kCTWritingDirectionLeftToRight;
  if (std::memcmp(text, kRightToLeftOverride, 3) == 0) return sdk::kCTWritingDirectionRightToLeft;
  return sdk::kCTWritingDirectionNatural;
}

// The result is not NUL-terminated, so use outLength. It lies in the caller's buffer, or in an
// allocation that the caller frees when *allocated is set.
int NvxCoreText_overrideText(const char* text, int32_t length, bool rightToLeft, char* buffer, int32_t capacity,
                             char** out, int32_t* outLength, bool* allocated) {
  *out = nullptr;
  *outLength = 0;
  *allocated = false;
  if (!text) length = 0;
  if (length < 0) length = int32_t(std::strlen(text));
  bool hasBlank = false;
  int32_t run = rightToLeft ? TrailingBlankRun(text, length, &hasBlank) : 0;
  // Text made only of blanks and marks has nothing to move them in front of, so it takes the plain
  // right-to-left wrapping.
  bool splitRun = rightToLeft && hasBlank && run < length;
  // At most three controls around the text, four with the moved run.
  int64_t needed = int64_t(length) + (splitRun ? 12 : 6);
  // Two controls take 6 bytes and four take 12, so 122 bytes of text just fit a 128-byte buffer
  // without a moved run, and 116 with one.
  char* result = buffer;
  if (!buffer || needed > capacity) {
    result = static_cast<char*>(NvxMemory_alloc(size_t(needed)));
    if (!result) return NVX_NO_MEMORY;
    *allocated = true;
  }
  char* p = result;
  auto put = [&p](const char* bytes, int32_t count) {
    std::memcpy(p, bytes, size_t(count));
    p += count;
  };
  if (!rightToLeft) {
    put(kLeftToRightOverride, 3);
    put(text, length);
    put(kPopDirection, 3);
  } else if (splitRun) {
    put(kLeftToRightOverride, 3);
    // Trailing blanks of right-to-left text belong at its left edge, so they move to the front in
    // reverse order and the marks among them are dropped. "ab", space, tab becomes override, tab,
    // space, override, "ab" and two pops.
    for (int32_t i = length - 1; i >= length - run; i--)
      if (text[i] == ' ' || text[i] == '\t') *p++ = text[i];
    put(kRightToLeftOverride, 3);
    put(text, length - run);
    // The right-to-left override is nested in the left-to-right one, so each needs its own pop.
    put(kPopDirection, 3);
    put(kPopDirection, 3);
  } else {
    put(kRightToLeftOverride, 3);
    put(text, length);
    put(kPopDirection, 3);
  }
  *out = result;
  *outLength = int32_t(p - result);
  return NVX_OK;
}

// Returns false when there is nothing to draw or a step fails, and then leaves *out unset. On
// success *out points into the thread's bitmap, which the caller must not free.
bool NvxCoreText_renderText(NvxFont* font, const char* text, int32_t length, int32_t x, int32_t clipLeft,
                            int32_t clipRight, int32_t denominator, int32_t numerator,
                            sdk::CTWritingDirection direction, NvxTextBitmap* out) {
  NvxCachedCTFont* ct = font ? font->ctFont : nullptr;
  if (!ct || !text || !out || denominator == 0 || numerator <= 0 || denominator < 0) return false;
  if (length < 0) length = int32_t(std::strlen(text));
  if (length == 0 || x >= clipRight) return false;
  // Device pixels dropped on the left. With x = -5 and clipLeft = 10, cut is 15 and the bitmap
  // starts at 10; with clipLeft = -20, cut is 5 and it starts at 0.
  int64_t cut = std::max<int64_t>({0, -int64_t(x), int64_t(clipLeft) - x});
  double scale = denominator == numerator ? 1.0 : double(numerator) / denominator;

  char16_t local[128];
  char16_t* units = nullptr;
  int32_t count = 0;
  bool allocated = false;
  if (NvxCoreText_toUtf16(text, length, local, 128, &units, &count, &allocated) != NVX_OK) return false;
  sdk::CTTextAttributes attributes = ct->dict();
  if (direction != sdk::kCTWritingDirectionNatural) attributes.baseWritingDirection = direction;

  bool drawn = false;
  // The lock covers measuring, metrics and drawing. Failures below skip blocks instead of
  // returning, so the unlock and the release of units are always reached.
  ct->lock();
  double width = ct->prepareAndMeasure(units, count, -1, attributes, false);
  if (width >= 0) {
    float ascent = 0, descent = 0, height = 0;
    ct->metricsDescentHeight(&ascent, &descent, &height);
    double w = width, h = height;
    // Slanted glyphs can reach past the measured width, so italic text gets a margin before
    // scaling: at height 15 it is 2, or 2.5 for a font that is not serif-like.
    if (ct->fontInfo() & NVX_CT_FONT_ITALIC) {
      w += 2;
      if (!(ct->fontInfo() & NVX_CT_FONT_SERIF_LIKE)) w += h / 30;
    }
    w *= scale;
    h *= scale;
    int64_t bitmapWidth = int64_t(std::ceil(w)) - cut;
    // Limits the right side too. A scaled width of 60 less a cut of 15 leaves 45; from a left edge
    // of 10 to a clipRight of 50 there is room for 40.
    bitmapWidth = std::min<int64_t>(bitmapWidth, int64_t(clipRight) - (int64_t(x) + cut));
    int64_t bitmapHeight = int64_t(std::ceil(h));
    if (bitmapWidth > 0 && bitmapHeight > 0 && bitmapWidth <= INT32_MAX && bitmapHeight <= INT32_MAX &&
        tBitmap.prepare(int32_t(bitmapWidth), int32_t(bitmapHeight))) {
      sdk::GrayBitmap bitmap{tBitmap.pixels, tBitmap.width, tBitmap.height, size_t(tBitmap.width)};
      double baseline = (double(ct->fontOffset()) + ascent) * scale;
      // Starts the string cut pixels left of the bitmap, so the dropped columns fall outside it.
      // cut is already in device pixels and is not scaled.
      ct->drawString(units, count, attributes, bitmap, {-double(cut), baseline}, scale);
      *out = {tBitmap.pixels, tBitmap.width, int32_t(bitmapWidth), int32_t(bitmapHeight), int32_t(x + cut)};
      drawn = true;
    }
  }
  ct->unlock();
  if (allocated) NvxMemory_free(units);
  return drawn;
}

namespace {

// Renders and blends one text; see NvxCoreText_drawText.
void DrawRendered(NvxGraphicsContext* context, const char* text, int32_t length, int32_t x, int32_t y,
                  int32_t denominator, int32_t numerator, sdk::CTWritingDirection direction, NvxFont* font,
                  uint32_t colour) {
  if (!context || !text || !font || context->clipWidth <= 0 || context->clipHeight <= 0) return;
  NvxTextBitmap bitmap;
  // Summed in 64 bits because the clip's right edge may pass the int32 range; it is clamped for
  // the call.
  const int64_t clipRight = int64_t(context->clipX) + context->clipWidth;
  if (!NvxCoreText_renderText(font, text, length, x, context->clipX, int32_t(std::min<int64_t>(clipRight, INT32_MAX)),
                              denominator, numerator, direction, &bitmap))
    return;
  NvxBitmap coverage;
  NvxImage_initBitmapExternal(&coverage, const_cast<uint8_t*>(bitmap.pixels), bitmap.width, bitmap.height,
                              bitmap.bytesPerRow, NVX_PIXEL_A8);
  NvxGraphicsState saved;
  // Colour 0 means the context's current colour. Any other colour modulates it for this draw only,
  // and the saved colour is put back afterwards.
  if (colour != 0) {
    context->getState(context, &saved);
    context->modulateColor(context, colour);
  }
  context->drawImagePart(context, &coverage.head, 0, 0, bitmap.width, bitmap.height, bitmap.x, y, 0);
  if (colour != 0) context->setColor(context, saved.colour);
}

}  // namespace

void NvxCoreText_drawText(NvxGraphicsContext* context, const char* text, int32_t length, int32_t, int32_t x, int32_t y,
                          NvxFont* font, uint32_t colour) {
  if (!text) return;
  DrawRendered(context, text, length, x, y, 1, 1, NvxCoreText_paragraphDirection(text, length), font, colour);
}

// Bit 2 of flags selects right to left. If the wrapped text cannot be allocated, the text is still
// drawn, with the direction found in the text itself.
void NvxCoreText_drawTextDirected(NvxGraphicsContext* context, const char* text, int32_t length, int32_t flags,
                                  int32_t ignored, int32_t x, int32_t y, NvxFont* font, uint32_t colour) {
  if (!text) return;
  char buffer[128];
  char* directed = nullptr;
  int32_t directedLength = 0;
  bool allocated = false;
  if (NvxCoreText_overrideText(text, length, (flags & 2) != 0, buffer, int32_t(sizeof(buffer)), &directed,
                               &directedLength, &allocated) != NVX_OK) {
    NvxCoreText_drawText(context, text, length, ignored, x, y, font, colour);
    return;
  }
  // The controls in the text already set the direction, so no paragraph direction is passed.
  DrawRendered(context, directed, directedLength, x, y, 1, 1, sdk::kCTWritingDirectionNatural, font, colour);
  if (allocated) NvxMemory_free(directed);
}

// The denominator comes before the numerator: 1, 2 draws at twice the size. x and y are device
// pixels and are not scaled.
void NvxCoreText_drawTextScaled(NvxGraphicsContext* context, const char* text, int32_t length, int32_t, int32_t x,
                                int32_t y, int32_t denominator, int32_t numerator, NvxFont* font, uint32_t colour) {
  if (!text) return;
  DrawRendered(context, text, length, x, y, denominator, numerator, NvxCoreText_paragraphDirection(text, length), font,
               colour);
}

// Lambdas without captures convert to plain function pointers, which lets them adapt the measuring
// functions to the table. Entries not assigned here keep their values.
void NvxCoreText_installOps(NvxPlatformOps* table) {
  if (!table) return;
  table->fontMetrics = [](NvxGraphicsContext* owner, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                          int32_t* lineHeight) {
    NvxCoreText_fontMetrics(owner, font, ascent, descent, height, lineHeight);
  };
  table->fontMetricsScaled = [](NvxGraphicsContext* owner, NvxFont* font, int32_t* ascent, int32_t* descent,
                                int32_t* height, int32_t* lineHeight, int32_t denominator, int32_t numerator) {
    NvxCoreText_fontMetricsScaled(owner, font, ascent, descent, height, lineHeight, denominator, numerator);
  };
  table->stringWidth = [](NvxGraphicsContext* owner, NvxFont* font, const char* text, int32_t length, int32_t ignored) {
    return NvxCoreText_stringWidth(owner, font, text, length, ignored);
  };
  table->stringWidthScaled = [](NvxGraphicsContext* owner, NvxFont* font, const char* text, int32_t length,
                                int32_t ignored, int32_t denominator, int32_t numerator) {
    return NvxCoreText_stringWidthScaled(owner, font, text, length, ignored, denominator, numerator);
  };
  table->drawText = NvxCoreText_drawText;
  table->drawTextDirected = NvxCoreText_drawTextDirected;
  table->drawTextScaled = NvxCoreText_drawTextScaled;
  LOG(INFO) << "Using CoreText";
}
