/*
 * Draws and measures text at a scale given as a numerator and denominator, using a font picked
 * once per record. NvxScaledFont_init asks NvxScaledFont_choose for a substitute and falls back to
 * the base font; measure, draw and metrics then work on that choice until NvxScaledFont_release.
 * Very small text can get a tiny font, which draws a placeholder of about the right width instead
 * of glyphs. Scales are 16.16 fixed-point ratios by which sizes are divided, so a ratio above 1
 * makes text smaller.
 */
#include "runtime/graphics/text/nvx_scaled_font.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/graphics/text/nvx_text_layout.h"

namespace {

// The layout flags a tiny-text font takes over: it only asks for a placeholder.
constexpr int32_t kAllLayoutFlags = 0x7FC;

void TinyFinalize(void* object) {
  auto* tiny = static_cast<NvxTinyTextFont*>(object);
  NvxFontObject_release(tiny->baseFont);
  tiny->baseFont = nullptr;
  NvxObject_finalize(object);
}

// Clears the flag bits outside the mask in the caller's value: 0x805 becomes 0x004.
// NvxScaledFont_draw compares the result with what it asked for, so a cleared bit tells it that
// the font does not take those flags.
bool TinyProperty(void*, int32_t property, void* value) {
  if (property != NVX_FONT_PROPERTY_TEXT_FLAGS || !value) return false;
  *static_cast<int32_t*>(value) &= kAllLayoutFlags;
  return true;
}

// Callers that read the line height from the info word get the scaled height, with the base font's
// other bits.
uint32_t TinyInfo(void* object) { return static_cast<NvxTinyTextFont*>(object)->sizeWord; }

int TinyDraw(void* object, void* context, void* paint, const char* text, int32_t length, const NvxRect* box,
             int32_t value) {
  auto* tiny = static_cast<NvxTinyTextFont*>(object);
  if (!context || !box) return NVX_INVALID_ARGUMENT;
  if (box->width == 0 || box->height == 0) return NVX_OK;
  // Null text counts as empty, and this must come before the strlen below, which handles a
  // negative length.
  if (!text) length = 0;
  if (length < 0) length = int32_t(std::strlen(text));
  int32_t textColour = NvxCanvas_getValue(context, NVX_CANVAS_VALUE_TEXT_COLOUR);
  // The base font measures in its own larger or smaller units, so the box width is multiplied by
  // the ratio first and the measured width divided by it afterwards. At ratio 0x20000 a box 30
  // wide allows 60, and a measured 50 becomes 25. The 64-bit product is clamped before it is
  // narrowed.
  int64_t limit = (int64_t(box->width) * tiny->ratio) >> 16;
  int32_t fitting = 0, width = 0;
  NvxFontObject_measure(tiny->baseFont, text, length, int32_t(std::clamp<int64_t>(limit, 0, INT32_MAX)), &fitting,
                        &width);
  width = int32_t(NvxScaledFont_divide(width, tiny->ratio));

  // Clipping comes before the colour change, so a failure here can return with nothing to undo.
  // Past this point both the colour and the clip must be put back, whatever the placeholder call
  // returns.
  int status = NvxCanvas_clip(context, box, 1, 0, NVX_CLIP_NARROW);
  if (status != NVX_OK) return status;
  NvxCanvas_setValue(context, NVX_CANVAS_VALUE_TEXT_COLOUR, value);
  uint32_t leading = 0;
  // Packs up to four leading bytes with the first one highest: "Tab" gives 0x546162.
  for (int32_t i = 0; i < std::min(length, 4); i++) leading = (leading << 8) | uint8_t(text[i]);
  NvxRect narrowed = *box;
  narrowed.width = width;
  status = NvxCanvas_drawTextPlaceholder(context, leading, int32_t(NvxFontObject_info(tiny->baseFont) & 0xFF),
                                         &narrowed, paint);
  NvxCanvas_setValue(context, NVX_CANVAS_VALUE_TEXT_COLOUR, textColour);
  NvxCanvas_popClip(context);
  return status;
}

NvxClassSlot* TinyClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_FONT_SLOT_COUNT];
    // The base class entries go in first, so the tiny font inherits whatever is not replaced
    // below.
    NvxFontObject_fillBaseClass(slots);
    slots[NVX_FONT_SLOT_FINALIZE] = reinterpret_cast<NvxClassSlot>(TinyFinalize);
    slots[NVX_FONT_SLOT_GET_PROPERTY] = reinterpret_cast<NvxClassSlot>(TinyProperty);
    slots[NVX_FONT_SLOT_INFO] = reinterpret_cast<NvxClassSlot>(TinyInfo);
    slots[NVX_FONT_SLOT_DRAW] = reinterpret_cast<NvxClassSlot>(TinyDraw);
    slots[NVX_FONT_SLOT_DRAW_LAYOUT] = reinterpret_cast<NvxClassSlot>(NvxText_drawInBox);
    return slots;
  }();
  return table;
}

// The new object holds its own reference to the base font, which TinyFinalize drops. On failure
// nothing has been retained and out is left alone.
int MakeTiny(void** out, void* font, int64_t ratio, void* storage, size_t storageSize) {
  auto* tiny = static_cast<NvxTinyTextFont*>(
      NvxObject_createWith(sizeof(NvxTinyTextFont), NVX_OBJECT_HEADER_SIZE, storage, storageSize, TinyClassInit));
  if (!tiny) return NVX_NO_MEMORY;
  NvxRefObject_init(tiny);
  NvxFontObject_retain(font);
  tiny->baseFont = font;
  tiny->ratio = ratio;
  uint32_t info = NvxFontObject_info(font);
  uint32_t height = uint32_t(NvxScaledFont_divide(info & NVX_FONT_INFO_LINE_HEIGHT, ratio));
  // Masking the height keeps an oversized result from spilling into the style bits. A line height
  // of 12 at ratio 0x20000 is stored as 6.
  tiny->sizeWord = (height & NVX_FONT_INFO_LINE_HEIGHT) | (info & ~NVX_FONT_INFO_LINE_HEIGHT);
  *out = tiny;
  return NVX_OK;
}

}  // namespace

// Gives 0x18000 for 3 over 2. Equal values are tested first, so 0 over 0 counts as unscaled, while
// any other zero denominator gives 0, which NvxScaledFont_choose rejects.
int64_t NvxScaledFont_ratio(int32_t numerator, int32_t denominator) {
  if (numerator == denominator) return 0x10000;
  if (denominator == 0) return 0;
  return (int64_t(numerator) << 16) / denominator;
}

// Truncates toward zero, and a zero ratio gives 0 instead of dividing by it. At 0x18000 a value of
// 12 becomes 8.
int64_t NvxScaledFont_divide(int64_t value, int64_t ratio) { return ratio ? (value << 16) / ratio : 0; }

int NvxScaledFont_choose(void** out, void* font, int32_t numerator, int32_t denominator, int32_t mode, void* storage,
                         size_t storageSize, NvxFontsCollection* factory, bool wrap) {
  if (!out || !font) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  int64_t ratio = NvxScaledFont_ratio(numerator, denominator);
  if (ratio <= 0) return NVX_SCALED_FONT_NO_COPY;
  int64_t scaledLineHeight = NvxScaledFont_divide(NvxFontObject_info(font) & NVX_FONT_INFO_LINE_HEIGHT, ratio);
  // Because the division truncates, a line height of 11 at ratio 0x20000 becomes 5 and qualifies
  // as tiny, while 12 becomes 6 and does not. If the tiny font cannot be made, control goes on to
  // try a real copy.
  if ((mode & NVX_SCALED_FONT_FORCE_TINY) || ((mode & NVX_SCALED_FONT_ALLOW_TINY) && scaledLineHeight <= 5)) {
    if (MakeTiny(out, font, ratio, storage, storageSize) == NVX_OK) return NVX_OK;
  }
  bool canScale = false;
  void* copy = nullptr;
  // A font that says it can scale is asked directly, and if that fails the factory is not tried.
  // The factory serves only fonts that do not offer scaling.
  if (NvxFontObject_getProperty(font, NVX_FONT_PROPERTY_CAN_SCALE, &canScale) && canScale) {
    if (NvxFontObject_createScaled(font, numerator, denominator, &copy) != NVX_OK) {
      NvxFontObject_release(copy);
      copy = nullptr;
    }
  } else if (factory) {
    copy = NvxFontsCollection_createScaled(factory, font, numerator, denominator);
  }
  if (!copy) return NVX_SCALED_FONT_NO_COPY;
  // Without wrap the caller takes over the reference to the copy.
  if (!wrap) {
    *out = copy;
    return NVX_OK;
  }
  // Only a copy with letter spacing keeps the base font's layout at the new size; no
  // font class of the runtime offers it, so the copy is dropped.
  NvxFontObject_release(copy);
  return NVX_SCALED_FONT_NO_COPY;
}

// Since wrap is passed as true, the chosen font is either a tiny font or, after any failure, the
// base font. Failure to find a substitute is not reported; the result is NVX_OK either way.
int NvxScaledFont_init(NvxScaledFontRecord* record, void* font, int32_t flags, int32_t numerator, int32_t denominator,
                       int32_t mode, NvxFontsCollection* factory) {
  std::memset(record, 0, sizeof(*record));
  NvxFontObject_retain(font);
  record->baseFont = font;
  record->flags = flags;
  record->numerator = numerator;
  record->denominator = denominator;
  if (font && numerator != denominator) {
    void* chosen = nullptr;
    if (NvxScaledFont_choose(&chosen, font, numerator, denominator, mode, record->storage, sizeof(record->storage),
                             factory, true) == NVX_OK)
      record->font = chosen;
  }
  if (!record->font) {
    // The base font is retained a second time because NvxScaledFont_release drops font and
    // baseFont separately, even when they are the same object.
    NvxFontObject_retain(font);
    record->font = font;
  }
  return NVX_OK;
}

void NvxScaledFont_release(NvxScaledFontRecord* record) {
  if (!record) return;
  NvxFontObject_release(record->font);
  NvxFontObject_release(record->baseFont);
  // With font null, later measure, draw and metrics calls on the record return
  // NVX_INVALID_ARGUMENT.
  record->font = nullptr;
  record->baseFont = nullptr;
}

int NvxScaledFont_measure(NvxScaledFontRecord* record, const char* text, int32_t length, int32_t widthLimit,
                          int32_t* fittingBytes, int32_t* width) {
  if (!record || !record->font) return NVX_INVALID_ARGUMENT;
  int status = NvxFontObject_measure(record->font, text, length, widthLimit, fittingBytes, width);
  // When the base font stands in for a scaled one, its width is converted here: 90 at 3 over 2 is
  // reported as 60.
  if (status == NVX_OK && width && record->font == record->baseFont && record->numerator != record->denominator)
    *width = int32_t(NvxScaledFont_divide(*width, NvxScaledFont_ratio(record->numerator, record->denominator)));
  return status;
}

int NvxScaledFont_draw(NvxScaledFontRecord* record, void* context, void* paint, const char* text, int32_t length,
                       const NvxRect* box, int32_t value, void* highlights) {
  if (!record || !record->font || !context || !box) return NVX_INVALID_ARGUMENT;
  void* font = record->font;
  int32_t flags = record->flags;
  if (NvxScaledFont_ratio(record->numerator, record->denominator) == 0x10000)
    return NvxText_drawInBox(font, flags, context, paint, text, length, box, value, highlights);
  // A copy is needed because the box is const, while NvxCanvas_beginUnscaled takes a pointer to a
  // rectangle it may change.
  NvxRect target = *box;
  // A substitute font already has the final size, so the canvas scaling is suspended for it. The
  // base font keeps the canvas scaling, which then does the resizing.
  bool unscaled = font != record->baseFont;
  if (unscaled) {
    int status = NvxCanvas_beginUnscaled(context, &target);
    if (status != NVX_OK) return status;
  }
  int status;
  if (flags) {
    int32_t taken = flags;
    // The font's own layout is used only if it hands back the flags unchanged; otherwise the
    // general box layout does the work.
    bool ownLayout = NvxFontObject_getProperty(font, NVX_FONT_PROPERTY_TEXT_FLAGS, &taken) && taken == flags;
    NvxTextLineDraw layout = ownLayout
                                 ? reinterpret_cast<NvxTextLineDraw>(NvxObject_class(font)[NVX_FONT_SLOT_DRAW_LAYOUT])
                                 : NvxText_drawInBox;
    status = layout(font, flags, context, paint, text, length, &target, value, highlights);
  } else {
    if (!text) length = 0;
    if (length < 0) length = int32_t(std::strlen(text));
    auto draw = reinterpret_cast<int (*)(void*, void*, void*, const char*, int32_t, const NvxRect*, int32_t)>(
        NvxObject_class(font)[NVX_FONT_SLOT_DRAW]);
    status = draw(font, context, paint, text, length, &target, value);
  }
  // Balances NvxCanvas_beginUnscaled even when drawing failed, which is why the status is kept and
  // returned afterwards.
  if (unscaled) NvxCanvas_restore(context);
  return status;
}

int NvxScaledFont_metrics(NvxScaledFontRecord* record, int32_t* ascent, int32_t* descent, int32_t* lineHeight) {
  if (!record || !record->font) return NVX_INVALID_ARGUMENT;
  NvxFontMetrics* metrics = nullptr;
  int status = NvxFontObject_query(record->font, NVX_FONT_INTERFACE_METRICS, reinterpret_cast<void**>(&metrics));
  // Without a metrics interface the line height still comes from the info word, so a caller asking
  // for that alone succeeds. Ascent and descent have no such substitute, and asking for either
  // returns the query's status.
  if (status != NVX_OK || !metrics) {
    if (lineHeight) *lineHeight = int32_t(NvxFontObject_info(record->font) & NVX_FONT_INFO_LINE_HEIGHT);
    return ascent || descent ? status : NVX_OK;
  }
  if (ascent) *ascent = NvxFontMetrics_ascent(metrics);
  if (descent) *descent = NvxFontMetrics_descent(metrics);
  if (lineHeight) *lineHeight = NvxFontMetrics_lineHeight(metrics);
  NvxRefObject_release(metrics);
  return NVX_OK;
}
