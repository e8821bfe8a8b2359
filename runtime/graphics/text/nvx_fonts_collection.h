// The fonts of one VM instance (NvxFontsCollection): fonts by id, made on first request
// and kept until the collection goes; the current font; the font data block for the
// page server; the iterator over runs of ids of one family and style; and the font slot
// that the page client keeps (NvxFontRef).
//
// The collection is a reference-counted runtime object. Its vector is guarded by a
// recursive lock, so fonts may be asked for from the main thread and the tile thread;
// fonts handed out by getFont and setCurrent are borrowed (the collection keeps them).
#pragma once

#include <cstdint>

#include "runtime/graphics/text/nvx_font.h"

struct _NvxVector;
struct _ThreadMutex;
struct NvxStream;

struct NvxFontsCollection {
  int32_t refCount;
  _NvxVector* fonts;   // retained NvxFont*, sorted by id
  NvxFont* current;    // retained, or null
  _ThreadMutex* lock;  // recursive
  int32_t defaultRegularRow;
  int32_t defaultBoldRow;
};

// A request for a font by size: points, rounding mode (0 exact at the ends of the size
// table, else the next size up) and a style word whose 0x200 bit asks for bold.
struct NvxFontRequest {
  uint8_t size;
  int32_t rounding;
  uint32_t style;
};

enum NvxFontsCollectionSlot : int32_t {
  NVX_FONTS_SLOT_ADD_FONT = 4,
  NVX_FONTS_SLOT_ID_COUNT = 6,
  NVX_FONTS_SLOT_GET_FONT = 7,
  NVX_FONTS_SLOT_ID_OF = 8,
  NVX_FONTS_SLOT_ID_FOR_REQUEST = 9,
  NVX_FONTS_SLOT_SET_CURRENT = 10,
  NVX_FONTS_SLOT_CURRENT_ID = 11,
  NVX_FONTS_SLOT_CREATE_SCALED = 13,
  NVX_FONTS_SLOT_WRITE_FONT_DATA = 15,
  NVX_FONTS_SLOT_COUNT = 16,
};

// 0, 2 for no memory (nothing half-made remains), 4 without out.
int NvxFontsCollection_create(NvxFontsCollection** out);
void NvxFontsCollection_release(NvxFontsCollection* fonts);
void NvxFontsCollection_retain(NvxFontsCollection* fonts);

// Inserts in id order, replacing (and releasing) a font of the same id; retains it.
// 4 without font; the vector's status when it cannot grow.
int NvxFontsCollection_addFont(NvxFontsCollection* fonts, NvxFont* font);
int32_t NvxFontsCollection_idCount(NvxFontsCollection* fonts);
// The font of an id, made on first use and kept; borrowed. Null when the id is not a
// font (or it cannot be made now: a later request tries again).
NvxFont* NvxFontsCollection_getFont(NvxFontsCollection* fonts, int32_t id);
// The font's id, -1 for none.
int32_t NvxFontsCollection_idOf(NvxFontsCollection* fonts, NvxFont* font);
int32_t NvxFontsCollection_idForRequest(NvxFontsCollection* fonts, const NvxFontRequest* request);
// Makes the id's font current (borrowed result), or null (the current font is then none).
NvxFont* NvxFontsCollection_setCurrent(NvxFontsCollection* fonts, int32_t id);
int32_t NvxFontsCollection_currentId(NvxFontsCollection* fonts);
// The font's createScaled copy (owned by the caller), or null.
void* NvxFontsCollection_createScaled(NvxFontsCollection* fonts, void* font, int32_t numerator, int32_t denominator);
// The font data block of every existing id (nvx_font_data_format.h); the first write
// error ends it with its status.
int NvxFontsCollection_writeFontData(NvxFontsCollection* fonts, NvxStream* stream);

// Runs of consecutive ids sharing family and style, or of ids without fonts.
struct NvxFontRunIterator {
  int32_t refCount;
  NvxFontsCollection* fonts;  // retained
  int32_t idCount;
  int32_t currentId;
  int32_t runLength;  // -1 until computed
};

struct NvxFontRun {
  int32_t length;
  uint32_t style;    // the info word without its low 9 bits, 0 for ids without fonts
  const char* name;  // borrowed, null for ids without fonts
};

// 0 (the iterator before the first run), 2 for no memory, 4 without collection or out.
int NvxFontRunIterator_create(NvxFontsCollection* fonts, NvxFontRunIterator** out);
void NvxFontRunIterator_release(NvxFontRunIterator* iterator);
// The current run; false when no ids remain.
bool NvxFontRunIterator_next(NvxFontRunIterator* iterator, NvxFontRun* run);
// Moves past the current run; whether ids remain.
bool NvxFontRunIterator_advance(NvxFontRunIterator* iterator);

// A font slot of the page client's font data.
struct NvxFontRef {
  int32_t fontId;           // -1 for none
  NvxFont* font;            // retained
  NvxFontMetrics* metrics;  // made on first use, retained
  int32_t info;             // -1 for none
  const char* familyName;   // borrowed from the font, fetched on first use
};

void NvxFontRef_init(NvxFontRef* ref);
// 0, or 4 without font; setting the font and id it holds changes nothing.
int NvxFontRef_set(NvxFontRef* ref, NvxFont* font, int32_t id);
void NvxFontRef_reset(NvxFontRef* ref);
NvxFontMetrics* NvxFontRef_getInfo(NvxFontRef* ref);
NvxFont* NvxFontRef_getFont(NvxFontRef* ref);
const char* NvxFontRef_getFamilyName(NvxFontRef* ref);
