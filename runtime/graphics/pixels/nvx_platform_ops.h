// NvxPlatformOps: the 13 functions through which the graphics library reaches the
// platform for text, foreign image formats, inflation and two script tests. One table is
// allocated with the runtime allocator when the runtime starts and kept in the global
// record (NvxGlobals::platformOps); every graphics context keeps a pointer to it. The
// runtime's start-up fills a fresh table with NvxGraphicsPlatform_setDefaults and then
// overwrites the slots it has real functions for. After that the table is read-only and
// any thread may call through it.
//
// Slots 0-6 take as owner the graphics context of the caller (the drawing slots always
// the context they draw into); the measuring slots may ignore it.
#pragma once

#include <cstdint>

struct NvxFont;
struct NvxGraphicsContext;
struct NvxImage;
struct NvxInflater;

struct NvxPlatformOps {
  // 0: the four metrics of the font at its own size; each output may be null.
  void (*fontMetrics)(NvxGraphicsContext* owner, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                      int32_t* lineHeight);
  // 1: as slot 0 at the font's size times numerator / denominator.
  void (*fontMetricsScaled)(NvxGraphicsContext* owner, NvxFont* font, int32_t* ascent, int32_t* descent,
                            int32_t* height, int32_t* lineHeight, int32_t denominator, int32_t numerator);
  // 2: the width in pixels of byteLength bytes of UTF-8 text.
  int32_t (*stringWidth)(NvxGraphicsContext* owner, NvxFont* font, const char* text, int32_t byteLength,
                         int32_t ignored);
  // 3: the width at the scaled size, rounded up.
  int32_t (*stringWidthScaled)(NvxGraphicsContext* owner, NvxFont* font, const char* text, int32_t byteLength,
                               int32_t ignored, int32_t denominator, int32_t numerator);
  // 4: draws one run of text into the context.
  void (*drawText)(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t ignored, int32_t x,
                   int32_t y, NvxFont* font, uint32_t colour);
  // 5: draws text inside directional overrides, right to left when flags bit 1 is set.
  void (*drawTextDirected)(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t flags,
                           int32_t ignored, int32_t x, int32_t y, NvxFont* font, uint32_t colour);
  // 6: draws text scaled by numerator / denominator.
  void (*drawTextScaled)(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t ignored, int32_t x,
                         int32_t y, int32_t denominator, int32_t numerator, NvxFont* font, uint32_t colour);
  // 7: decodes image bytes of the formats the graphics context does not handle itself;
  // null on failure, with a status in *status.
  NvxImage* (*decodeImage)(NvxGraphicsContext* context, const uint8_t* bytes, int32_t length, int32_t flags,
                           int32_t* status);
  // 8: a raw-deflate inflater over the bytes, or null.
  NvxInflater* (*inflateCreate)(const void* bytes, int32_t length);
  // 9: frees an inflater.
  void (*inflateDestroy)(NvxInflater* inflater);
  // 10: inflates up to *length bytes into the buffer and writes back how many it produced;
  // false on a data error.
  bool (*inflateStep)(NvxInflater* inflater, void* buffer, int32_t* length);
  // 11, 12: whether Hebrew, Arabic text can be shown (the text layer then treats those
  // blocks as right to left).
  bool (*supportsHebrew)(void);
  bool (*supportsArabic)(void);
};

// Fills every slot with its do-nothing default: the metrics slot writes 0 to each given
// output, the scaled metrics slot leaves them untouched, widths are 0, drawing does
// nothing, decoding gives null and leaves the status, inflation cannot start (create gives
// null, a step false), both script tests answer false. Returns the table.
NvxPlatformOps* NvxGraphicsPlatform_setDefaults(NvxPlatformOps* table);
