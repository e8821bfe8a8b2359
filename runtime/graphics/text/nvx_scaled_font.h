// Text at a scale: a drawing context whose user units relate to device pixels by
// numerator / denominator wraps its current font in a scaled-font record before it
// measures text. The record keeps the base font and the effective font: the base font
// itself, or a tiny-text font when the text would be too small to read (flag 1 of the
// mode, at a scaled line height of 5 pixels or less; flag 2 forces it).
//
// Ratios are 16.16 fixed point: R = (numerator << 16) / denominator.
//
// A record belongs to the thread that made it, for one request of a drawing context.
#pragma once

#include <cstddef>
#include <cstdint>

struct NvxFontsCollection;
struct NvxRect;

struct NvxScaledFontRecord {
  alignas(16) uint8_t storage[96];  // the scaled font object, when it fits
  void* baseFont;                   // retained
  void* font;                       // the effective font, retained
  int32_t flags;                    // text flags
  int32_t numerator;
  int32_t denominator;
};

// Mode flags of the drawing context.
enum : int32_t {
  NVX_SCALED_FONT_ALLOW_TINY = 1,
  NVX_SCALED_FONT_FORCE_TINY = 2,
};

// Status when no scaled copy can be had.
constexpr int NVX_SCALED_FONT_NO_COPY = 531;

// Always 0; without a usable scaled font the effective font is the base font.
int NvxScaledFont_init(NvxScaledFontRecord* record, void* font, int32_t flags, int32_t numerator, int32_t denominator,
                       int32_t mode, NvxFontsCollection* factory);
void NvxScaledFont_release(NvxScaledFontRecord* record);
// The effective font measures; with the base font the width is divided by R.
int NvxScaledFont_measure(NvxScaledFontRecord* record, const char* text, int32_t length, int32_t widthLimit,
                          int32_t* fittingBytes, int32_t* width);
// Draws the text in the box on a drawing-context object (length -1: up to the NUL): at
// R = 1.0 the generic drawer lays it out with the record's flags; a font other than the
// base font draws in device pixels (the context is unscaled for the call); with flags, a
// font whose own layout takes them all lays it out, else the generic drawer does;
// without flags the font draws one line. The font's or the context's status.
int NvxScaledFont_draw(NvxScaledFontRecord* record, void* context, void* paint, const char* text, int32_t length,
                       const NvxRect* box, int32_t value, void* highlights);
// Ascent, descent and line height of the effective font's metrics object; without one,
// only the line height (info bits 0-8) is answered and an asked ascent or descent gives
// the query's status.
int NvxScaledFont_metrics(NvxScaledFontRecord* record, int32_t* ascent, int32_t* descent, int32_t* lineHeight);
// Picks the scaled font into `storage` (or an allocation): 0 with *out set, or 531 when
// no scaled copy can be had (also for a copy without letter spacing when wrapping is
// asked), or 2 for no memory.
int NvxScaledFont_choose(void** out, void* font, int32_t numerator, int32_t denominator, int32_t mode, void* storage,
                         size_t storageSize, NvxFontsCollection* factory, bool wrap);

// 16.16 helpers: R of a ratio (exactly 0x10000 for equal terms), v / R and v x R.
int64_t NvxScaledFont_ratio(int32_t numerator, int32_t denominator);
int64_t NvxScaledFont_divide(int64_t value, int64_t ratio);

// The tiny-text font's record (its class answers info with the size word and the
// layout-flags property with every layout flag). Its draw asks the context for a
// placeholder in place of the text: the first bytes of the text (up to four, big-endian),
// the low byte of the base font's information word and the box narrowed to the text's
// width, with the box pushed as a clip and value 0 set to the text colour meanwhile; its
// layout is the generic drawer's.
struct NvxTinyTextFont {
  int32_t refCount;
  void* baseFont;     // retained
  uint32_t sizeWord;  // base line height / R in bits 0-8, the base info bits above
  int64_t ratio;
};
