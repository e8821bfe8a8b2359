/*
 * Makes the runtime's font objects and their metrics objects, both reference-counted and called
 * through tables of function pointers. A font comes from a packed numeric id or a PostScript name;
 * both ways end in MakeFont, which wraps the platform font in an NvxCachedCTFont and precomputes
 * the info word. A metrics object is made when a font is first queried for it, and shares the same
 * NvxCachedCTFont with a reference of its own. The NvxFontObject_ functions dispatch through the
 * object's table, so they serve either kind of object. Measuring from both kinds ends in
 * MeasureWith, which turns UTF-8 into UTF-16 for the measuring and the result back into bytes.
 */
#include "runtime/graphics/text/nvx_font.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font_data_format.h"
#include "runtime/io/nvx_stream.h"

// NvxFont_nameForId picks an entry with four bits of the font id, so the order and the count of 16
// are part of the id format. Changing an entry changes the size of existing ids.
const uint8_t kNvxFontSizes[NVX_FONT_SIZE_COUNT] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 30, 36, 42};

// Row r serves the ids from 16 + 32r to 47 + 32r, so a row inserted or moved changes the font that
// existing ids name. An id has a bit for bold but none for italic, which is why slanted faces have
// rows of their own. A null bold name makes the odd ids of that row fail.
const NvxFontFamily kNvxFontFamilies[NVX_FONT_FAMILY_ROWS] = {
    {"Helvetica", "Helvetica", "Helvetica-Bold"},
    {"Times New Roman", "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT"},
    {"Courier", "Courier", "Courier-Bold"},
    {"Helvetica", "Helvetica-Oblique", "Helvetica-BoldOblique"},
    {"Times New Roman", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"},
    {"Courier", "Courier-Oblique", "Courier-BoldOblique"},
    {"Arial", "ArialMT", "Arial-BoldMT"},
    {"Georgia", "Georgia", "Georgia-Bold"},
    {"Helvetica Neue", "HelveticaNeue", "HelveticaNeue-Bold"},
    {"Palatino", "Palatino-Roman", "Palatino-Bold"},
    {"Trebuchet MS", "TrebuchetMS", "TrebuchetMS-Bold"},
    {"Verdana", "Verdana", "Verdana-Bold"},
    {"Arial", "Arial-ItalicMT", "Arial-BoldItalicMT"},
    {"Georgia", "Georgia-Italic", "Georgia-BoldItalic"},
    {"Palatino", "Palatino-Italic", "Palatino-BoldItalic"},
    {"Trebuchet MS", "TrebuchetMS-Italic", "Trebuchet-BoldItalic"},
    {"Verdana", "Verdana-Italic", "Verdana-BoldItalic"},
    {"Arial Hebrew", "ArialHebrew", "ArialHebrew-Bold"},
    {"Bangla Sangam MN", "BanglaSangamMN", "BanglaSangamMN-Bold"},
    {"Devanagari Sangam MN", "DevanagariSangamMN", "DevanagariSangamMN-Bold"},
    {"Geeza Pro", "GeezaPro", "GeezaPro-Bold"},
    {"Gujarati Sangam MN", "GujaratiSangamMN", "GujaratiSangamMN-Bold"},
    {"Gurmukhi MN", "GurmukhiMN", "GurmukhiMN-Bold"},
    {"Heiti J", "STHeitiJ-Light", "STHeitiJ-Medium"},
    {"Heiti K", "STHeitiK-Light", "STHeitiK-Medium"},
    {"Heiti SC", "STHeitiSC-Light", "STHeitiSC-Medium"},
    {"Heiti TC", "STHeitiTC-Light", "STHeitiTC-Medium"},
    {"Hiragino Kaku Gothic ProN", "HiraKakuProN-W3", "HiraKakuProN-W6"},
    {"Kannada Sangam MN", "KannadaSangamMN", "KannadaSangamMN-Bold"},
    {"Malayalam Sangam MN", "MalayalamSangamMN", "MalayalamSangamMN-Bold"},
    {"Oriya Sangam MN", "OriyaSangamMN", "OriyaSangamMN-Bold"},
    {"Sinhala Sangam MN", "SinhalaSangamMN", "SinhalaSangamMN-Bold"},
    {"Tamil Sangam MN", "TamilSangamMN", "TamilSangamMN-Bold"},
    {"Telugu Sangam MN", "TeluguSangamMN", "TeluguSangamMN-Bold"},
    {"Thonburi", "Thonburi", "Thonburi-Bold"},
    {"American Typewriter", "AmericanTypewriter", "AmericanTypewriter-Bold"},
    {"Baskerville", "Baskerville", "Baskerville-Bold"},
    {"Cochin", "Cochin", "Cochin-Bold"},
    {"Courier New", "CourierNewPSMT", "CourierNewPS-BoldMT"},
    {"DB LCD Temp", "DBLCDTempBlack", nullptr},
    {"Futura", "Futura-Medium", "Futura-CondensedExtraBold"},
    {"Marker Felt", "MarkerFelt-Thin", "MarkerFelt-Wide"},
    {"Zapfino", "Zapfino", nullptr},
};

namespace {

// The lazily made parts of fonts (metrics objects, name copies) are made under this.
std::mutex gLazyLock;

// F must be the exact signature of the function stored in the slot: the cast checks nothing, and a
// mismatch is undefined behaviour. The object must not be null.
template <typename F>
F Slot(void* object, int32_t slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

// ---- Base font class ----

int BaseQuery(void* font, int32_t interfaceId, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (interfaceId != NVX_FONT_INTERFACE_SELF) return NVX_UNSUPPORTED;
  // The caller gets a reference of its own, which it has to release even though the pointer is the
  // one it passed in.
  NvxRefObject_retain(font);
  *out = font;
  return NVX_OK;
}
bool BaseProperty(void*, int32_t, void*) { return false; }
uint32_t BaseInfo(void*) { return 1; }

// ---- NvxFont ----

int MeasureWith(NvxCachedCTFont* ct, const char* text, int32_t length, int32_t widthLimit, int32_t* fittingBytes,
                int32_t* width) {
  // Both results are zeroed before the first check, so a caller that ignores the status reads 0 on
  // failure.
  if (fittingBytes) *fittingBytes = 0;
  if (width) *width = 0;
  if (!ct || !text) return NVX_INVALID_ARGUMENT;
  // Strings of up to 128 UTF-16 units are converted on the stack; longer ones go to an allocation,
  // which `allocated` reports.
  char16_t local[128];
  char16_t* units = nullptr;
  int32_t count = 0;
  bool allocated = false;
  if (NvxCoreText_toUtf16(text, length, local, 128, &units, &count, &allocated) != NVX_OK) return NVX_NO_MEMORY;
  int32_t fits = 0;
  double measured = ct->stringWidth(units, count, widthLimit, &fits);
  // Freed before the measured width is checked, so the failure return below does not leak the
  // buffer.
  if (allocated) NvxMemory_free(units);
  if (measured < 0) return NVX_FAILED;
  // The fit is counted in UTF-16 units but callers want bytes, so the text is decoded again up to
  // that unit. For "a" followed by a two-byte character, 2 fitting units become 3 bytes.
  if (fittingBytes) *fittingBytes = NvxCoreText_utf8LengthOfUnits(text, length, fits);
  // Rounds up so that a fractional width never reports less room than the text takes: 10.2 gives
  // 11.
  if (width) *width = int32_t(std::ceil(measured));
  return NVX_OK;
}

// The null checks are needed because MakeFont also drops fonts whose platform font could not be
// made. A metrics object still held elsewhere outlives the font, since it has its own reference to
// the NvxCachedCTFont.
void FontFinalize(void* object) {
  auto* font = static_cast<NvxFont*>(object);
  if (font->metrics) NvxRefObject_release(font->metrics);
  if (font->ctFont) font->ctFont->release();
  NvxMemory_free(font->familyName);
  font->metrics = nullptr;
  font->ctFont = nullptr;
  font->familyName = nullptr;
  NvxObject_finalize(object);
}

// Gives out the font's one metrics object, made at the first query. Unlike BaseQuery it refuses
// NVX_FONT_INTERFACE_SELF.
int FontQuery(void* object, int32_t interfaceId, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (interfaceId != NVX_FONT_INTERFACE_METRICS) return NVX_UNSUPPORTED;
  auto* font = static_cast<NvxFont*>(object);
  // Held across check and creation, so two threads querying at once cannot each make a metrics
  // object and lose one.
  std::lock_guard<std::mutex> hold(gLazyLock);
  if (!font->metrics) {
    int status = NvxFontMetrics_create(&font->metrics, font->ctFont);
    // A failed creation leaves font->metrics null, so a later query tries again.
    if (status != NVX_OK) return status;
  }
  // The reference from creation stays with the font until FontFinalize; this one is the caller's.
  NvxRefObject_retain(font->metrics);
  *out = font->metrics;
  return NVX_OK;
}

// The type behind `value` depends on the property: a bool for NVX_FONT_PROPERTY_CAN_SCALE, a const
// char* for NVX_FONT_PROPERTY_FAMILY_NAME. For an unknown property it is left untouched.
bool FontProperty(void* object, int32_t property, void* value) {
  auto* font = static_cast<NvxFont*>(object);
  if (!value) return false;
  if (property == NVX_FONT_PROPERTY_CAN_SCALE) {
    *static_cast<bool*>(value) = true;
    return true;
  }
  if (property == NVX_FONT_PROPERTY_FAMILY_NAME) {
    std::lock_guard<std::mutex> hold(gLazyLock);
    // The copy is made once and belongs to the font: callers must not free it, and it is valid
    // only while the font lives. If the copy fails, the caller gets a null name and false, and the
    // next call tries again.
    if (!font->familyName && font->ctFont) font->familyName = NvxUtf8_dup(font->ctFont->name().c_str(), -1);
    *static_cast<const char**>(value) = font->familyName;
    return font->familyName != nullptr;
  }
  return false;
}

uint32_t FontInfo(void* object) { return static_cast<NvxFont*>(object)->info; }

int FontMeasure(void* object, const char* text, int32_t length, int32_t widthLimit, int32_t* fittingBytes,
                int32_t* width) {
  return MeasureWith(static_cast<NvxFont*>(object)->ctFont, text, length, widthLimit, fittingBytes, width);
}

// Makes a new font at size x numerator / denominator and leaves this one unchanged. The numerator
// comes first here, whereas the scaled functions of the platform table in nvx_core_text.h take the
// denominator first.
int FontCreateScaled(void* object, int32_t numerator, int32_t denominator, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (denominator == 0) return NVX_FAILED;
  auto* font = static_cast<NvxFont*>(object);
  if (!font->ctFont || font->ctFont->fullName().empty()) return NVX_NO_MEMORY;
  // The size is a double, so the product is not cut to a whole number: 11 x 1 / 2 gives 5.5
  // points.
  double size = font->ctFont->font()->size() * numerator / denominator;
  NvxFont* scaled = nullptr;
  int status = NvxFont_createByName(&scaled, font->ctFont->fullName().c_str(), size);
  *out = scaled;
  return status;
}

// Builds the table once and hands the same one to all fonts; the initialisation of a
// function-local static is thread-safe. The base class must be filled in first, because it writes
// the whole range and would wipe out the overrides. Slots not overridden here, such as drawing,
// keep the base entry, which reports them as unsupported.
NvxClassSlot* FontClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_FONT_SLOT_COUNT];
    NvxFontObject_fillBaseClass(slots);
    slots[NVX_FONT_SLOT_FINALIZE] = reinterpret_cast<NvxClassSlot>(FontFinalize);
    slots[NVX_FONT_SLOT_QUERY] = reinterpret_cast<NvxClassSlot>(FontQuery);
    slots[NVX_FONT_SLOT_GET_PROPERTY] = reinterpret_cast<NvxClassSlot>(FontProperty);
    slots[NVX_FONT_SLOT_SET_PROPERTY] = reinterpret_cast<NvxClassSlot>(FontProperty);
    slots[NVX_FONT_SLOT_INFO] = reinterpret_cast<NvxClassSlot>(FontInfo);
    slots[NVX_FONT_SLOT_MEASURE] = reinterpret_cast<NvxClassSlot>(FontMeasure);
    slots[NVX_FONT_SLOT_CREATE_SCALED] = reinterpret_cast<NvxClassSlot>(FontCreateScaled);
    return slots;
  }();
  return table;
}

// Writes `out` only on success; both callers have set it to null before. NVX_NO_MEMORY also covers
// a platform font that cannot be made for the name.
int MakeFont(NvxFont** out, const char* name, double size, int32_t id) {
  auto* font = static_cast<NvxFont*>(NvxObject_create(sizeof(NvxFont), NVX_OBJECT_HEADER_SIZE, FontClassInit));
  if (!font) return NVX_NO_MEMORY;
  NvxRefObject_init(font);
  std::shared_ptr<sdk::CTFont> ct = sdk::CTFont::createWithName(name, size);
  // initWithFont returns one reference, which becomes the font's and is given up in FontFinalize.
  // Advances are rounded, so text is laid out in whole pixels.
  font->ctFont = ct ? NvxCachedCTFont::initWithFont(ct, true) : nullptr;
  if (!font->ctFont) {
    NvxRefObject_release(font);
    return NVX_NO_MEMORY;
  }
  int32_t lineHeight = 0;
  font->ctFont->metricsAscentDescentHeightLineHeight(1, nullptr, nullptr, nullptr, &lineHeight);
  uint8_t flags = font->ctFont->fontInfo();
  const std::string& family = font->ctFont->name();
  // The mask keeps the line height inside its own field, so that a large value cannot set the
  // style flags added below.
  uint32_t info = uint32_t(lineHeight) & NVX_FONT_INFO_LINE_HEIGHT;
  if (flags & NVX_CT_FONT_MONOSPACED) info |= NVX_FONT_INFO_MONOSPACED;
  // The platform's class flag alone does not decide: these families count as serif by name too.
  // The test is for a substring, so "Courier New" matches "Courier".
  if ((flags & NVX_CT_FONT_SERIF_LIKE) || family.find("Courier") != std::string::npos ||
      family.find("Georgia") != std::string::npos || family.find("Palatino") != std::string::npos)
    info |= NVX_FONT_INFO_SERIF;
  if (flags & NVX_CT_FONT_ITALIC) info |= NVX_FONT_INFO_ITALIC;
  font->info = info;
  font->fontId = id;
  font->fontId2 = id;
  *out = font;
  return NVX_OK;
}

// ---- NvxFontMetrics ----

void MetricsFinalize(void* object) {
  auto* metrics = static_cast<NvxFontMetrics*>(object);
  if (metrics->ctFont) metrics->ctFont->release();
  metrics->ctFont = nullptr;
  NvxObject_finalize(object);
}

int32_t MetricsInfo(void*) { return 1; }

int MetricsMeasure(void* object, const char* text, int32_t length, int32_t widthLimit, int32_t* fittingBytes,
                   int32_t* width) {
  return MeasureWith(static_cast<NvxFontMetrics*>(object)->ctFont, text, length, widthLimit, fittingBytes, width);
}

// A metrics table is a font table with further slots behind it. The two fills together cover the
// whole range and must come before the overrides, which they would otherwise overwrite. The table
// is static because objects keep using it after this function returns.
NvxClassSlot* MetricsClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_FONT_METRICS_SLOT_COUNT];
    NvxFontObject_fillBaseClass(slots);
    NvxClass_fillDefaults(slots + NVX_FONT_SLOT_COUNT,
                          size_t(NVX_FONT_METRICS_SLOT_COUNT) - size_t(NVX_FONT_SLOT_COUNT));
    slots[NVX_FONT_SLOT_FINALIZE] = reinterpret_cast<NvxClassSlot>(MetricsFinalize);
    slots[NVX_FONT_METRICS_ASCENT] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_ascent);
    slots[NVX_FONT_METRICS_DESCENT] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_descent);
    slots[NVX_FONT_METRICS_LINE_HEIGHT] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_lineHeight);
    slots[7] = reinterpret_cast<NvxClassSlot>(MetricsInfo);
    slots[8] = reinterpret_cast<NvxClassSlot>(MetricsMeasure);
    slots[NVX_FONT_METRICS_NEXT_CHARACTER] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_nextCharacter);
    slots[NVX_FONT_METRICS_WRITE_FONT_DATA] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_writeFontData);
    slots[NVX_FONT_METRICS_ADVANCES] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_advances);
    slots[NVX_FONT_METRICS_BUILD_UNCOVERED] = reinterpret_cast<NvxClassSlot>(NvxFontMetrics_buildUncoveredTable);
    return slots;
  }();
  return table;
}

}  // namespace

// ---- Calls through the class table ----

void NvxFontObject_release(void* font) {
  if (font) Slot<void (*)(void*)>(font, NVX_FONT_SLOT_RELEASE)(font);
}
void NvxFontObject_retain(void* font) {
  if (font) Slot<void (*)(void*)>(font, NVX_FONT_SLOT_RETAIN)(font);
}
// As in the other calls here, a null font is answered without touching a class table. `out` is
// then left unwritten, so the caller must check the status before using it.
int NvxFontObject_query(void* font, int32_t interfaceId, void** out) {
  if (!font) return NVX_INVALID_ARGUMENT;
  return Slot<int (*)(void*, int32_t, void**)>(font, NVX_FONT_SLOT_QUERY)(font, interfaceId, out);
}
bool NvxFontObject_getProperty(void* font, int32_t property, void* value) {
  return font && Slot<bool (*)(void*, int32_t, void*)>(font, NVX_FONT_SLOT_GET_PROPERTY)(font, property, value);
}
bool NvxFontObject_setProperty(void* font, int32_t property, void* value) {
  return font && Slot<bool (*)(void*, int32_t, void*)>(font, NVX_FONT_SLOT_SET_PROPERTY)(font, property, value);
}
uint32_t NvxFontObject_info(void* font) { return font ? Slot<uint32_t (*)(void*)>(font, NVX_FONT_SLOT_INFO)(font) : 0; }
int NvxFontObject_measure(void* font, const char* text, int32_t length, int32_t widthLimit, int32_t* fittingBytes,
                          int32_t* width) {
  if (!font) return NVX_INVALID_ARGUMENT;
  return Slot<int (*)(void*, const char*, int32_t, int32_t, int32_t*, int32_t*)>(font, NVX_FONT_SLOT_MEASURE)(
      font, text, length, widthLimit, fittingBytes, width);
}
int NvxFontObject_createScaled(void* font, int32_t numerator, int32_t denominator, void** out) {
  if (!font) return NVX_INVALID_ARGUMENT;
  return Slot<int (*)(void*, int32_t, int32_t, void**)>(font, NVX_FONT_SLOT_CREATE_SCALED)(font, numerator, denominator,
                                                                                           out);
}

// Needs room for NVX_FONT_SLOT_COUNT entries. Both class initialisers start from this and then
// replace what they implement; an object left with these entries can be counted and queried, but
// not measured, drawn or scaled.
void NvxFontObject_fillBaseClass(NvxClassSlot* table) {
  NvxClass_fillDefaults(table, NVX_FONT_SLOT_COUNT);
  table[NVX_FONT_SLOT_RELEASE] = reinterpret_cast<NvxClassSlot>(NvxRefObject_release);
  table[NVX_FONT_SLOT_FINALIZE] = reinterpret_cast<NvxClassSlot>(NvxObject_defaultFinalize);
  table[NVX_FONT_SLOT_RETAIN] = reinterpret_cast<NvxClassSlot>(NvxRefObject_retain);
  table[NVX_FONT_SLOT_QUERY] = reinterpret_cast<NvxClassSlot>(BaseQuery);
  table[NVX_FONT_SLOT_GET_PROPERTY] = reinterpret_cast<NvxClassSlot>(BaseProperty);
  table[NVX_FONT_SLOT_SET_PROPERTY] = reinterpret_cast<NvxClassSlot>(BaseProperty);
  table[NVX_FONT_SLOT_INFO] = reinterpret_cast<NvxClassSlot>(BaseInfo);
  for (int32_t slot :
       {NVX_FONT_SLOT_MEASURE, NVX_FONT_SLOT_DRAW, NVX_FONT_SLOT_DRAW_LAYOUT, NVX_FONT_SLOT_CREATE_SCALED})
    table[slot] = reinterpret_cast<NvxClassSlot>(NvxClass_unsupportedSlot);
}

// ---- Fonts by id and name ----

bool NvxFont_nameForId(int32_t id, const char** name, int32_t* pointSize, int* status) {
  const char* found = nullptr;
  // Ids below 16 are a short Helvetica range of their own. From 16 on there are 32 ids to a row,
  // 16 sizes in two weights, and the lowest bit selects bold.
  if (id >= 0 && id < 16 && id != 6 && id != 7) {
    found = (id & 1) ? "Helvetica-Bold" : "Helvetica";
  } else if (id >= 16 && id < 16 + 32 * NVX_FONT_FAMILY_ROWS) {
    const NvxFontFamily& row = kNvxFontFamilies[(id - 16) / 32];
    found = (id & 1) ? row.bold : row.regular;
  }
  if (!found) {
    // Reached for ids out of range, for 6 and 7, and for odd ids of a row without a bold face.
    // `name` and `pointSize` stay unwritten on failure.
    if (status) *status = NVX_NO_MEMORY;
    return false;
  }
  // Drops the weight bit, so the regular and bold ids of a pair get the same size.
  int32_t c = id & 0x7FE;
  int32_t size;
  if (c < 8) {
    // Ids 0 and 1 are 12 points, 2 and 3 are 13, 4 and 5 are 14.
    size = c == 4 ? 14 : c == 2 ? 13 : 12;
  } else if ((id & 0x7F8) == 8) {
    // Ids 8 to 15 pass the name lookup above but have no size, and so fail with a different status
    // from ids that have no name.
    if (status) *status = NVX_FAILED;
    return false;
  } else {
    // Adding 8 makes id 16 start at entry 0: (8 + 8) & 15 = 0, 11 points. Id 83 is in row (83 -
    // 16) / 32 = 2, is odd and so Courier-Bold, and takes entry (41 + 8) & 15 = 1, 12 points.
    size = kNvxFontSizes[((id >> 1) + 8) & 15];
  }
  if (name) *name = found;
  if (pointSize) *pointSize = size;
  if (status) *status = NVX_OK;
  return true;
}

int NvxFont_createById(NvxFont** out, int32_t id) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  const char* name = nullptr;
  int32_t size = 0;
  int status = NVX_OK;
  if (!NvxFont_nameForId(id, &name, &size, &status)) return status;
  return MakeFont(out, name, size, id);
}

int NvxFont_createByName(NvxFont** out, const char* name, double pointSize) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!name) return NVX_INVALID_ARGUMENT;
  // Fonts made by name carry id 0, which is also the id of Helvetica at 12 points, so the id alone
  // does not tell how a font was made.
  return MakeFont(out, name, pointSize, 0);
}

std::shared_ptr<sdk::Font> NvxFont_getUIFont(NvxFont* font, double scale) {
  return font && font->ctFont ? font->ctFont->getUIFont(scale) : nullptr;
}

int NvxFontMetrics_create(NvxFontMetrics** out, NvxCachedCTFont* ctFont) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!ctFont) return NVX_INVALID_ARGUMENT;
  auto* metrics =
      static_cast<NvxFontMetrics*>(NvxObject_create(sizeof(NvxFontMetrics), NVX_OBJECT_HEADER_SIZE, MetricsClassInit));
  if (!metrics) return NVX_NO_MEMORY;
  NvxRefObject_init(metrics);
  // The metrics object's own reference, given up in MetricsFinalize; it lets the object outlive
  // the font it came from.
  ctFont->retain();
  metrics->ctFont = ctFont;
  metrics->allowFallbackWidths = 1;
  *out = metrics;
  return NVX_OK;
}

int32_t NvxFontMetrics_ascent(NvxFontMetrics* metrics) {
  int32_t value = 0;
  metrics->ctFont->metricsAscentDescentHeightLineHeight(1, &value, nullptr, nullptr, nullptr);
  return value;
}

int32_t NvxFontMetrics_descent(NvxFontMetrics* metrics) {
  int32_t value = 0;
  metrics->ctFont->metricsAscentDescentHeightLineHeight(1, nullptr, &value, nullptr, nullptr);
  return value;
}

int32_t NvxFontMetrics_lineHeight(NvxFontMetrics* metrics) {
  int32_t value = 0;
  metrics->ctFont->metricsAscentDescentHeightLineHeight(1, nullptr, nullptr, nullptr, &value);
  return value;
}

// Steps through the characters the font itself can show: pass 0 to start, then the value returned
// last, until it returns false. U+0000 is never reported, and `character` is unchanged when
// nothing further is found.
bool NvxFontMetrics_nextCharacter(NvxFontMetrics* metrics, int32_t* character) {
  if (!metrics || !character || *character == -1) return false;
  const sdk::CTFont& font = *metrics->ctFont->font();
  // Only the low 16 bits count, so 0x10041 continues at 0x42. From 0xFFFF the loop does not run
  // and the search ends.
  for (int32_t c = (*character & 0xFFFF) + 1; c <= 0xFFFF; c++) {
    sdk::CGGlyph glyph = font.glyphForCharacter(char32_t(c));
    // Glyphs whose advance rounds to zero are passed over: 0.4 is skipped, 0.5 rounds to 1 and
    // counts.
    if (glyph && std::lround(font.getAdvancesForGlyphs(&glyph, nullptr, 1)) != 0) {
      *character = c;
      return true;
    }
  }
  return false;
}

int NvxFontMetrics_advances(NvxFontMetrics* metrics, const uint16_t* characters, int16_t* advances, int32_t count) {
  // Null arrays are accepted when there is nothing to measure.
  if (!metrics || (count > 0 && (!characters || !advances))) return NVX_INVALID_ARGUMENT;
  return NvxCoreText_characterAdvances(metrics->ctFont, characters, advances, count, metrics->allowFallbackWidths != 0);
}

int NvxFontMetrics_buildUncoveredTable(NvxFontMetrics*) { return NvxCoreText_buildUncoveredTable(); }

// Writes the ascent, then ascent plus descent, then one advance per sample character in the order
// of kNvxFontDataSamples, each as an int. With ascent 9 and descent 3 the stream starts 9, 12.
int NvxFontMetrics_writeFontData(NvxFontMetrics* metrics, NvxStream* stream) {
  if (!metrics || !stream) return NVX_INVALID_ARGUMENT;
  int32_t ascent = 0, descent = 0;
  metrics->ctFont->metricsAscentDescentHeightLineHeight(1, &ascent, &descent, nullptr, nullptr);
  int16_t advances[NVX_FONT_DATA_SAMPLE_COUNT];
  // Measured before the first write, so a failure here leaves the stream untouched. A write that
  // fails later leaves the values before it in the stream.
  int status = NvxFontMetrics_advances(metrics, kNvxFontDataSamples, advances, NVX_FONT_DATA_SAMPLE_COUNT);
  if (status != NVX_OK) return status;
  if ((status = NvxStream_writeInt(stream, ascent)) != NVX_OK) return status;
  if ((status = NvxStream_writeInt(stream, ascent + descent)) != NVX_OK) return status;
  for (int16_t advance : advances)
    if ((status = NvxStream_writeInt(stream, advance)) != NVX_OK) return status;
  return NVX_OK;
}
