// QuorFontData: what the client tells the page server about its fonts, so that the server
// lays text out for them (bytes in quor_font_data_format.h). Parameter 6 always starts
// with a digest that identifies the client platform; when the server asks for the full
// description, the glyph number of every character of every font follows, coded in steps
// of 4096 characters driven by the event loop (the server connection reports the progress
// as channel event 13), and parameter 28 describes the font families.
//
// One object serves every server connection of the runtime (QuorFontData_retain); it
// works on the fonts collection of the requests' VM instance, reading its fonts through
// QuorFontGlyphSource (the collection's own fonts unless a test installs another). Coding
// that fails fails the waiting request with its status rather than leaving it waiting.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "vesk/connection/quor_font_data_format.h"

struct NvxBitWriter;
struct NvxBuffer;

// What the server connection asks of the font data.
enum QuorFontFlags : uint8_t {
  QUOR_FONT_FULL = 0x1,   // the full description (parameter 6 beyond the digest)
  QUOR_FONT_TABLE = 0x2,  // the font table (parameter 28)
};

// The fonts of a collection as the coding reads them. An index is a font id of the
// collection (0 to count - 1); the font being coded sits in the data's font slot.
struct QuorFontGlyphSource {
  uint16_t (*fontCount)(NvxFontsCollection* fonts);
  // Puts the font of `index` in `slot` and gives its name (borrowed while the slot holds
  // the font) and its two metric bytes. 0; 6 when the index holds no font (it is
  // skipped); another failure ends the coding.
  int (*describe)(NvxFontsCollection* fonts, uint16_t index, NvxFontRef* slot, const char** name, uint8_t* metricA,
                  uint8_t* metricB);
  // Steps *character to the next character the slot's font covers; false when none is
  // left.
  bool (*nextCovered)(NvxFontRef* slot, int32_t* character);
  // The glyph number the slot's font gives the character; -1 when unknown.
  int32_t (*glyph)(NvxFontRef* slot, int32_t character);
};

// Install a copy; null puts back the collection's own fonts (QuorFontGlyphSource_fonts).
void QuorFontGlyphSource_install(const QuorFontGlyphSource* source);
// The fonts of the collection itself: every font id whose font exists, its family name,
// its ascent and descent at scale 1 as the metric bytes, the characters its metrics
// object steps through as the covered ones, and the glyphs of the platform font.
const QuorFontGlyphSource* QuorFontGlyphSource_fonts();

// The coding state of one glyph stream.
struct QuorGlyphCoder {
  uint32_t width;
  int32_t last;
  int32_t difference;
  uint8_t hasDifference;
  uint32_t repeats;
};

void QuorGlyphCoder_begin(QuorGlyphCoder* coder);
// Codes one value. 0; 1 when a difference needs more than 16 bits; the writer's failure.
int QuorGlyphCoder_value(QuorGlyphCoder* coder, NvxBitWriter* writer, int32_t value);
// The pending repeats, the end code and zero bits to the byte boundary.
int QuorGlyphCoder_end(QuorGlyphCoder* coder, NvxBitWriter* writer);

struct QuorFontData {
  uint32_t refCount;
  NvxFontsCollection* fonts;  // retained
  uint16_t fontCount;
  NvxFontRef font;    // the font being coded
  uint16_t* covered;  // characters the reference font covers
  uint32_t coveredCount;
  uint32_t indexSize;  // 1 or 2 bytes
  uint32_t coveredPosition;
  uint32_t referenceFont;
  uint8_t sameAsReference;
  int32_t uncoveredGlyph;  // -1 unknown
  int32_t nextCharacter;   // -1: font finished
  uint32_t skipPosition;
  QuorGlyphCoder coder;
  NvxBitWriter* data;  // the digest, then the coded fonts
  NvxBuffer* table;
  uint8_t tableBuilt;
  uint16_t fontIndex;
  uint8_t fontStarted;
  uint8_t running;
  uint8_t hasDigest;
  uint8_t codedFonts;  // whether any font of the collection was coded
  char* referenceName;
};

// The runtime's object with one more reference, made on first use (index-field size 1
// when `sizeSelector` is set, else 2). Null when memory runs out.
QuorFontData* QuorFontData_retain(bool sizeSelector);
void QuorFontData_release(QuorFontData* data);
// A different collection replaces the old one (retained), takes its font count and
// clears all coded data. Null is allowed.
void QuorFontData_setFonts(QuorFontData* data, NvxFontsCollection* fonts);
// Clears the coded data (keeping the digest when asked), the font table, the position
// and the running flag.
void QuorFontData_reset(QuorFontData* data, bool keepDigest);
// Parameter 6: the digest and what is coded. 1 while coding runs, when less than the
// digest is there, or when only the digest is there and the full description was asked
// for; 530 when the digest cannot be made (no platform version). The bytes are borrowed.
int QuorFontData_digestValue(QuorFontData* data, bool full, const uint8_t** bytes, uint32_t* length);
// No fonts counts as ready; with `full`, when every font is coded; else when the digest
// is there (made on demand).
bool QuorFontData_ready(QuorFontData* data, bool full);
// Parameter 28, built once; empty without fonts.
int QuorFontData_table(QuorFontData* data, const uint8_t** bytes, uint32_t* length);
// Ignored while coding runs; a change clears the coded data beyond the digest.
void QuorFontData_setIndexSize(QuorFontData* data, bool sizeSelector);
// Clears everything and starts coding. 530 without a collection or fonts, or when the
// digest cannot be made.
int QuorFontData_start(QuorFontData* data);
// Codes up to 4096 characters. A failure stops the coding and clears the data; so does
// a collection none of whose ids holds a font (530).
int QuorFontData_step(QuorFontData* data);
// 0 without fonts; 100 when all fonts are done; else how far the coding came.
uint8_t QuorFontData_progress(const QuorFontData* data);

constexpr int QUOR_STATUS_NO_FONT_DATA = 530;
constexpr int32_t QUOR_FONT_STEP_CHARACTERS = 4096;
