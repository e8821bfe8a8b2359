// Runtime fonts: the font object interface that every font class shares, the font ids
// with their family and size tables, the font made from an id or a name (NvxFont) and
// its metrics object (NvxFontMetrics).
//
// Font objects are reference-counted objects of the runtime's object model: the class
// table before each object holds the slots below, in this order. Every font class fills
// the eleven; a slot it does not offer answers 3 (false for the property slots).
//
// Fonts are used from the main thread and the tile thread; counts change atomically and
// the lazily made parts (metrics object, family name copy) are made under a lock.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/nvx_object.h"

class NvxCachedCTFont;
struct NvxStream;
namespace sdk {
class Font;
}

enum NvxFontSlot : int32_t {
  NVX_FONT_SLOT_RELEASE = 0,
  NVX_FONT_SLOT_FINALIZE = 1,
  NVX_FONT_SLOT_RETAIN = 2,
  NVX_FONT_SLOT_QUERY = 3,           // (font, interface id, out object) status
  NVX_FONT_SLOT_GET_PROPERTY = 4,    // (font, property id, in-out value) bool
  NVX_FONT_SLOT_SET_PROPERTY = 5,    // (font, property id, in value) bool
  NVX_FONT_SLOT_INFO = 6,            // (font) info word
  NVX_FONT_SLOT_MEASURE = 7,         // (font, text, bytes or -1, width limit, out fitting bytes, out width) status
  NVX_FONT_SLOT_DRAW = 8,            // (font, context, paint, text, bytes, box, context value) status
  NVX_FONT_SLOT_DRAW_LAYOUT = 9,     // (font, flags, context, paint, text, bytes, box, value, highlights) status
  NVX_FONT_SLOT_CREATE_SCALED = 10,  // (font, numerator, denominator, out font) status
  NVX_FONT_SLOT_COUNT = 11,
};

enum NvxFontProperty : int32_t {
  NVX_FONT_PROPERTY_TEXT_FLAGS = 0,      // in: requested text flags; out: those the font lays out itself
  NVX_FONT_PROPERTY_CAN_SCALE = 1,       // bool: createScaled makes copies
  NVX_FONT_PROPERTY_LETTER_SPACING = 2,  // letter spacing of scaled drawing
  NVX_FONT_PROPERTY_FAMILY_NAME = 3,     // const char*, owned by the font
};

enum NvxFontInterface : int32_t {
  NVX_FONT_INTERFACE_METRICS = 16,  // the NvxFontMetrics, retained for the caller
  NVX_FONT_INTERFACE_SELF = 17,
};

// The info word.
enum : uint32_t {
  NVX_FONT_INFO_LINE_HEIGHT = 0x1FF,  // bits 0-8: line height in pixels
  NVX_FONT_INFO_ITALIC = 0x400,
  NVX_FONT_INFO_MONOSPACED = 0x1000,
  NVX_FONT_INFO_SERIF = 0x2000,
  NVX_FONT_INFO_STYLE = 0x3E00,  // the bits fonts of one family are compared by
};

// Font ids: below 16 the default fonts (0-5), from 16 on 16 + 32 x row + 2 x size + bold.
constexpr int32_t NVX_FONT_ID_COUNT = 1424;
constexpr int32_t NVX_FONT_FAMILY_ROWS = 43;
constexpr int32_t NVX_FONT_SIZE_COUNT = 16;
extern const uint8_t kNvxFontSizes[NVX_FONT_SIZE_COUNT];
struct NvxFontFamily {
  const char* family;
  const char* regular;
  const char* bold;  // null: odd ids of the row are not fonts
};
extern const NvxFontFamily kNvxFontFamilies[NVX_FONT_FAMILY_ROWS];

struct NvxGraphicsContext;
struct NvxRect;

// Calls through a font's class table (any font class). A null font gives the slot's
// "unsupported" answer.
void NvxFontObject_release(void* font);
void NvxFontObject_retain(void* font);
int NvxFontObject_query(void* font, int32_t interfaceId, void** out);
bool NvxFontObject_getProperty(void* font, int32_t property, void* value);
bool NvxFontObject_setProperty(void* font, int32_t property, void* value);
uint32_t NvxFontObject_info(void* font);
int NvxFontObject_measure(void* font, const char* text, int32_t length, int32_t widthLimit, int32_t* fittingBytes,
                          int32_t* width);
int NvxFontObject_createScaled(void* font, int32_t numerator, int32_t denominator, void** out);
// Fills a class table with the base font class: release, finalize (nothing), retain,
// query (17 itself), properties false, info 1, measure/draw/drawLayout/createScaled 3.
void NvxFontObject_fillBaseClass(NvxClassSlot* table);

// The font made from an id or a name.
struct NvxFont {
  int32_t refCount;
  int32_t fontId;   // 0 for fonts made from a name
  int32_t fontId2;  // a second copy of the id
  uint32_t info;
  NvxCachedCTFont* ctFont;         // retained
  struct NvxFontMetrics* metrics;  // made on the first query 16, retained
  char* familyName;                // UTF-8 copy made on the first property-3 request
};

struct NvxFontMetrics {
  int32_t refCount;
  NvxCachedCTFont* ctFont;  // retained
  uint8_t allowFallbackWidths;
};

// 0; 2 for no memory or no font name; 1 for ids 8-15; 4 without out.
int NvxFont_createById(NvxFont** out, int32_t id);
// A font of the same class with id 0. 0, 2 when the font cannot be made, 4 without out
// or name.
int NvxFont_createByName(NvxFont** out, const char* name, double pointSize);
int NvxFontMetrics_create(NvxFontMetrics** out, NvxCachedCTFont* ctFont);
// The platform font at a scale, for native text boxes; null without a font.
std::shared_ptr<sdk::Font> NvxFont_getUIFont(NvxFont* font, double scale);

// The PostScript name and point size of a font id, or false when the id is not a font;
// `status` (optional) gets what NvxFont_createById answers for such an id.
bool NvxFont_nameForId(int32_t id, const char** name, int32_t* pointSize, int* status);

// NvxFontMetrics slots beyond the eleven.
enum NvxFontMetricsSlot : int32_t {
  NVX_FONT_METRICS_ASCENT = 4,
  NVX_FONT_METRICS_DESCENT = 5,
  NVX_FONT_METRICS_LINE_HEIGHT = 6,
  NVX_FONT_METRICS_NEXT_CHARACTER = 9,
  NVX_FONT_METRICS_WRITE_FONT_DATA = 10,
  NVX_FONT_METRICS_ADVANCES = 11,
  NVX_FONT_METRICS_BUILD_UNCOVERED = 12,
  NVX_FONT_METRICS_SLOT_COUNT = 13,
};

int32_t NvxFontMetrics_ascent(NvxFontMetrics* metrics);
int32_t NvxFontMetrics_descent(NvxFontMetrics* metrics);
int32_t NvxFontMetrics_lineHeight(NvxFontMetrics* metrics);
// Steps *character up to the next character with a non-zero advance; false when there is
// none below 0x10000, or at once for a start of -1.
bool NvxFontMetrics_nextCharacter(NvxFontMetrics* metrics, int32_t* character);
// The 14 fields that follow a font's id and info word in the font data.
int NvxFontMetrics_writeFontData(NvxFontMetrics* metrics, NvxStream* stream);
int NvxFontMetrics_advances(NvxFontMetrics* metrics, const uint16_t* characters, int16_t* advances, int32_t count);
int NvxFontMetrics_buildUncoveredTable(NvxFontMetrics* metrics);
