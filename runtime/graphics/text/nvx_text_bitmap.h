// Text drawn as coverage: the runtime draws a string by rendering it white on black into
// an 8-bit grey bitmap of the drawing thread and blending that bitmap into its target in
// the text colour. This file renders the bitmap, builds the texts of directed drawing,
// and gives the graphics platform table its seven text functions.
//
// Each thread that draws text has its own bitmap, made on first use, reused while it is
// large enough (its pixel buffer only grows) and freed when the thread ends. A rendered
// bitmap stays valid until the same thread renders again. The fonts' shared glyph buffers
// are held from the measuring of a string until its glyphs are drawn.
#pragma once

#include <cstdint>

#include "sdk/text/ct_line.h"

struct NvxFont;
struct NvxGraphicsContext;
struct NvxPlatformOps;

// The coverage of rendered text, row 0 at the top.
struct NvxTextBitmap {
  const uint8_t* pixels;
  int32_t bytesPerRow;
  int32_t width;
  int32_t height;
  int32_t x;  // where its first column goes: the text's x plus the part cut on the left
};

// Renders UTF-8 text (length -1: up to the NUL) of the font at numerator / denominator of
// its size, whose left edge is at `x`, into the thread's bitmap, cut to the columns
// [clipLeft, clipRight): the part left of 0 or of clipLeft is not rendered, nor the part
// from clipRight on. The bitmap is as high as the font's line (scaled), the baseline its
// offset plus ascent below the top; italic fonts get 2 pixels more room, and 1/30 of the
// height more unless serif-like. `direction` sets the paragraph's base direction (natural:
// from the text). False when nothing is to be drawn: no font, empty text or nothing left
// inside the clip, a text that cannot be measured, or no memory for the bitmap.
bool NvxCoreText_renderText(NvxFont* font, const char* text, int32_t length, int32_t x, int32_t clipLeft,
                            int32_t clipRight, int32_t denominator, int32_t numerator,
                            sdk::CTWritingDirection direction, NvxTextBitmap* out);

// The paragraph direction a text asks for by starting with a left-to-right (U+202D) or
// right-to-left (U+202E) override; natural otherwise.
sdk::CTWritingDirection NvxCoreText_paragraphDirection(const char* text, int32_t length);

// The text that directed drawing draws: left to right, U+202D + text + U+202C. Right to
// left, U+202E + text + U+202C; but when the text ends in a run of tabs, spaces and
// direction marks (U+200E, U+200F, U+202A-U+202E) that holds a tab or a space and is not
// the whole text, that run's tabs and spaces come first, reversed, under a left-to-right
// override: U+202D + those + U+202E + the text before the run + U+202C + U+202C.
// Into `buffer` when it holds the result, else into an allocation of the runtime
// allocator (*allocated true; free it). 0, or 2 when memory runs out.
int NvxCoreText_overrideText(const char* text, int32_t length, bool rightToLeft, char* buffer, int32_t capacity,
                             char** out, int32_t* outLength, bool* allocated);

// The drawing slots of the platform table (4-6). Each renders the text at (x, y), the
// bitmap's top at y, cut to the context's clip columns, and blends it into the context
// as an alpha-only image through its part-image drawing, in the context colour (tinted
// by a non-zero colour argument meanwhile). A missing font or text draws nothing.
// Slot 4: a text beginning with a direction override sets the paragraph's direction.
void NvxCoreText_drawText(NvxGraphicsContext* context, const char* text, int32_t length, int32_t ignored, int32_t x,
                          int32_t y, NvxFont* font, uint32_t colour);
// Slot 5: the text inside direction overrides (NvxCoreText_overrideText), right to left
// when flags has 2; when the overridden text cannot be allocated, slot 4 draws the text.
void NvxCoreText_drawTextDirected(NvxGraphicsContext* context, const char* text, int32_t length, int32_t flags,
                                  int32_t ignored, int32_t x, int32_t y, NvxFont* font, uint32_t colour);
// Slot 6: at numerator / denominator of the font's size.
void NvxCoreText_drawTextScaled(NvxGraphicsContext* context, const char* text, int32_t length, int32_t ignored,
                                int32_t x, int32_t y, int32_t denominator, int32_t numerator, NvxFont* font,
                                uint32_t colour);

// Puts the text functions in slots 0-6 of the table (the measuring ones of
// nvx_core_text.h and the drawing ones above) and logs "Using CoreText".
void NvxCoreText_installOps(NvxPlatformOps* table);
