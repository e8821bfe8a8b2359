/*
 * Codes a font collection into one bit stream: a digest of the platform version, then for the
 * fonts it finds a short header and the glyph numbers of the characters as differences. A single
 * reference-counted object in the runtime globals holds the stream, the position in it and a
 * separate table of font runs. Callers retain it, set the fonts, start, then call step until the
 * run ends, since one step codes a limited share of one font. Fonts are read through a replaceable
 * set of callbacks, by default the collection itself. Changing the fonts or the index size throws
 * the coded part away but keeps the digest.
 */
#include "vesk/connection/quor_font_data.h"

#include <cstring>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/crypto/nvx_crypto.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/io/nvx_buffer.h"

namespace {

constexpr uint32_t kDataCapacity = 1024;
constexpr uint32_t kTableCapacity = 128;
constexpr size_t kSkipRangeCount = sizeof(QUOR_FONT_SKIP_RANGES) / sizeof(QUOR_FONT_SKIP_RANGES[0]);

// --- The collection's own fonts ---

uint16_t CollectionFontCount(NvxFontsCollection* fonts) {
  // Clamped to 0xFFFF because font indexes are passed around as 16-bit values; a negative count
  // becomes an empty collection.
  int32_t n = NvxFontsCollection_idCount(fonts);
  return uint16_t(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n);
}

uint8_t MetricByte(int32_t value) {
  return uint8_t(value < 0 ? 0 : value > QUOR_FONT_METRIC_MAX ? QUOR_FONT_METRIC_MAX : value);
}

// Fills the slot first, because the name, the metrics and the later glyph look-ups are read from
// it. NVX_NOT_FOUND makes the step pass over this index, while other failures end the run.
int CollectionDescribe(NvxFontsCollection* fonts, uint16_t index, NvxFontRef* slot, const char** name, uint8_t* metricA,
                       uint8_t* metricB) {
  NvxFont* font = NvxFontsCollection_getFont(fonts, index);
  if (!font) return NVX_NOT_FOUND;
  int status = NvxFontRef_set(slot, font, index);
  if (status != NVX_OK) return status;
  NvxFontMetrics* metrics = NvxFontRef_getInfo(slot);
  if (!metrics) return NVX_NO_MEMORY;
  *name = NvxFontRef_getFamilyName(slot);
  *metricA = MetricByte(NvxFontMetrics_ascent(metrics));
  *metricB = MetricByte(NvxFontMetrics_descent(metrics));
  return NVX_OK;
}

bool CollectionNextCovered(NvxFontRef* slot, int32_t* character) {
  NvxFontMetrics* metrics = NvxFontRef_getInfo(slot);
  return metrics && NvxFontMetrics_nextCharacter(metrics, character);
}

// Gives -1 when there is no usable font or the character is out of range; callers turn a negative
// glyph into 0 before coding it.
int32_t CollectionGlyph(NvxFontRef* slot, int32_t character) {
  NvxFont* font = NvxFontRef_getFont(slot);
  if (!font || !font->ctFont || character < 0 || character > QUOR_FONT_LAST_CHARACTER) return -1;
  return font->ctFont->font()->glyphForCharacter(char32_t(character));
}

constexpr QuorFontGlyphSource kCollectionSource{CollectionFontCount, CollectionDescribe, CollectionNextCovered,
                                                CollectionGlyph};
// The source that coding reads from. It is consulted when fonts are set and again while stepping,
// so both should see the same source.
QuorFontGlyphSource gSource = kCollectionSource;

// The bit pattern with just the top bit set, which marks a control code in place of a difference.
// At width 4 it is 1000.
uint32_t Escape(uint32_t width) { return 1u << (width - 1); }

// The range is symmetric and leaves out -limit, because that value has the same bits as the
// escape. At width 4 the limit is 8, so -7 to 7 fit, while -8 would be 1000 and read as a control
// code.
bool Fits(int32_t difference, uint32_t width) {
  int32_t limit = int32_t(1) << (width - 1);
  return difference > -limit && difference < limit;
}

// Writes out the zero differences that were counted but not yet coded. It has to run before the
// width changes or another value is written, or the repeats would land in the wrong place or at
// the wrong width.
int WriteRepeats(QuorGlyphCoder* c, NvxBitWriter* w) {
  uint32_t r = c->repeats;
  c->repeats = 0;
  if (r == 0) return NVX_OK;
  int status = NVX_OK;
  // An escape and its count take three widths of bits, so a short run is written as plain
  // differences instead.
  if (r < QUOR_GLYPH_REPEAT_MIN) {
    for (uint32_t i = 0; i < r && status == NVX_OK; ++i)
      status = NvxBitWriter_writeBits(w, uint32_t(c->difference), c->width);
    return status;
  }
  status = NvxBitWriter_writeBits(w, Escape(c->width), c->width);
  if (status != NVX_OK) return status;
  // A count goes straight into the double-width field while that field's top bit stays clear: at
  // width 4, counts up to 127 fit in 8 bits. Larger ones put a marker in the field and the count
  // in a longer field after it.
  if (r < (1u << (2 * c->width - 1))) return NvxBitWriter_writeBits(w, r, 2 * c->width);
  status = NvxBitWriter_writeBits(w, QUOR_GLYPH_LONG_REPEAT, 2 * c->width);
  if (status == NVX_OK) status = NvxBitWriter_writeBits(w, r, QUOR_GLYPH_LONG_REPEAT_BITS);
  return status;
}

// --- The runtime's object ---

QuorFontData* Shared() { return static_cast<QuorFontData*>(NvxGlobals_get()->connectionState); }

// Returns the coding position to the first font and frees the covered list and reference name. The
// stream, the table, the fonts and the digest flag are left alone, so callers deal with those
// themselves.
void ClearCoding(QuorFontData* d) {
  NvxFontRef_reset(&d->font);
  NvxMemory_free(d->covered);
  d->covered = nullptr;
  d->coveredCount = 0;
  NvxMemory_free(d->referenceName);
  d->referenceName = nullptr;
  d->coveredPosition = 0;
  d->referenceFont = 0;
  d->sameAsReference = 0;
  // -1 means the glyph for uncovered characters has not been looked up yet for this font.
  d->uncoveredGlyph = -1;
  d->nextCharacter = QUOR_FONT_FIRST_CHARACTER;
  d->skipPosition = 0;
  d->fontIndex = 0;
  d->fontStarted = 0;
  d->running = 0;
  d->codedFonts = 0;
}

// Platform version digest: the first 32 bytes of the data.
int MakeDigest(QuorFontData* d) {
  if (d->hasDigest) return NVX_OK;
  const char* version = nullptr;
  int owned = 0;
  if (NvxDevice_getClientVersion(&version, &owned) != NVX_OK || !version || !*version) return QUOR_STATUS_NO_FONT_DATA;
  NvxSha256* sha = nullptr;
  int status = NvxSha256_create(&sha);
  if (status != NVX_OK) {
    if (owned) NvxMemory_free(const_cast<char*>(version));
    return status;
  }
  uint8_t digest[QUOR_FONT_DIGEST_SIZE];
  NvxSha256_update(sha, QUOR_FONT_DIGEST_PREFIX, 0, sizeof(QUOR_FONT_DIGEST_PREFIX));
  NvxSha256_update(sha, version, 0, uint32_t(strlen(version)));
  NvxSha256_final(sha, digest, 0);
  NvxSha256_destroy(sha);
  if (owned) NvxMemory_free(const_cast<char*>(version));
  // The stream is emptied first so that the digest sits at its very start, where readers and
  // DropCoded expect it.
  NvxBitWriter_reset(d->data);
  status = NvxBitWriter_writeBytes(d->data, digest, sizeof(digest));
  if (status != NVX_OK) return status;
  d->hasDigest = 1;
  return NVX_OK;
}

// Keeps the digest, drops what was coded after it.
void DropCoded(QuorFontData* d) {
  // The digest is copied to the stack because the reset empties the writer that holds it. If
  // writing it back fails, the flag stays clear and MakeDigest computes it anew.
  uint8_t digest[QUOR_FONT_DIGEST_SIZE];
  bool keep = d->hasDigest && NvxBitWriter_length(d->data) >= QUOR_FONT_DIGEST_SIZE;
  if (keep) memcpy(digest, NvxBitWriter_data(d->data), sizeof(digest));
  NvxBitWriter_reset(d->data);
  d->hasDigest = 0;
  if (keep && NvxBitWriter_writeBytes(d->data, digest, sizeof(digest)) == NVX_OK) d->hasDigest = 1;
}

bool AllDone(const QuorFontData* d) { return d->fontCount > 0 && d->fontIndex >= d->fontCount && !d->running; }

// Starts the current font: its index, its metrics, its covered characters. 6 when the
// index holds no font.
int BeginFont(QuorFontData* d) {
  const char* name = nullptr;
  uint8_t metricA = 0, metricB = 0;
  int status = gSource.describe(d->fonts, d->fontIndex, &d->font, &name, &metricA, &metricB);
  if (status != NVX_OK) return status;
  uint8_t head[4];
  uint32_t n = 0;
  // The index is big-endian, with its high byte present just in the two-byte form: font 258 gives
  // 1, 2, and then the two metric bytes.
  if (d->indexSize == 2) head[n++] = uint8_t(d->fontIndex >> 8);
  head[n++] = uint8_t(d->fontIndex);
  head[n++] = metricA;
  head[n++] = metricB;
  status = NvxBitWriter_writeBytes(d->data, head, n);
  if (status != NVX_OK) return status;
  // A font of the same name as the reference covers the same characters.
  bool same = name && d->referenceName && d->covered && strcmp(name, d->referenceName) == 0;
  if (!same) {
    NvxMemory_free(d->covered);
    NvxMemory_free(d->referenceName);
    d->covered = nullptr;
    d->coveredCount = 0;
    d->referenceName = name ? NvxString_duplicate(name) : nullptr;
    uint32_t capacity = 0;
    int32_t ch = 0;
    // Characters must come in ascending order, as CodeCharacters walks this list forward once.
    // They are stored in 16 bits, so the last character must not exceed 0xFFFF. The list grows
    // from 256 entries by doubling; on failure the old block stays in d->covered and is freed by
    // the reset.
    while (gSource.nextCovered(&d->font, &ch) && ch <= QUOR_FONT_LAST_CHARACTER) {
      if (d->coveredCount == capacity) {
        capacity = capacity ? capacity * 2 : 256;
        auto* grown = static_cast<uint16_t*>(NvxMemory_realloc(d->covered, capacity * sizeof(uint16_t)));
        if (!grown) return NVX_NO_MEMORY;
        d->covered = grown;
      }
      d->covered[d->coveredCount++] = uint16_t(ch);
    }
    d->referenceFont = d->fontIndex;
  }
  d->sameAsReference = same;
  d->coveredPosition = 0;
  d->uncoveredGlyph = -1;
  d->nextCharacter = QUOR_FONT_FIRST_CHARACTER;
  d->skipPosition = 0;
  d->fontStarted = 1;
  d->codedFonts = 1;
  // The coder starts afresh for each font, so differences and width do not carry over from the
  // font before.
  QuorGlyphCoder_begin(&d->coder);
  return NVX_OK;
}

// A missing glyph is coded as 0, so the coder is never handed a negative number from here.
int32_t Glyph(QuorFontData* d, int32_t ch) {
  int32_t g = gSource.glyph(&d->font, ch);
  return g < 0 ? 0 : g;
}

// Equal values after the first give zero differences, which the coder merely counts, so a long run
// costs few bits.
int Emit(QuorFontData* d, int32_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    int status = QuorGlyphCoder_value(&d->coder, d->data, value);
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

// Codes up to `budget` characters of the current font.
int CodeCharacters(QuorFontData* d, int32_t budget) {
  // Each pass handles one stretch: a skip range, a single covered character, or a gap up to the
  // next of these. The position is kept in the object, so the next step resumes where the budget
  // ran out.
  while (budget > 0 && d->nextCharacter <= QUOR_FONT_LAST_CHARACTER) {
    int32_t c = d->nextCharacter;
    const QuorSkipRange* skip = d->skipPosition < kSkipRangeCount ? &QUOR_FONT_SKIP_RANGES[d->skipPosition] : nullptr;
    while (d->coveredPosition < d->coveredCount && d->covered[d->coveredPosition] < c) ++d->coveredPosition;
    // A skip range takes the glyph of its first character for its full length and is not split, so
    // the budget can go below zero and end the loop. This relies on the ranges being sorted, since
    // skipPosition just moves forward.
    if (skip && c >= skip->first) {
      int32_t length = skip->last - c + 1;
      int status = Emit(d, Glyph(d, c), length);
      if (status != NVX_OK) return status;
      d->nextCharacter = skip->last + 1;
      ++d->skipPosition;
      budget -= length;
      continue;
    }
    int32_t nextCovered = d->coveredPosition < d->coveredCount ? d->covered[d->coveredPosition] : -1;
    if (nextCovered == c) {
      int status = Emit(d, Glyph(d, c), 1);
      if (status != NVX_OK) return status;
      ++d->nextCharacter;
      --budget;
      continue;
    }
    // The gap ends at the nearer of the next covered character and the next skip range. With c at
    // 100, a covered character at 150 and a range from 120, the stop is 120 and 20 characters are
    // coded.
    int32_t stop = QUOR_FONT_LAST_CHARACTER + 1;
    if (nextCovered > 0) stop = nextCovered;
    if (skip && skip->first < stop) stop = skip->first;
    // One look-up serves the uncovered characters of the whole font. The character just before the
    // next covered one is itself uncovered, as c lies below that covered one; with none left, the
    // last character is used.
    if (d->uncoveredGlyph < 0) {
      int32_t beforeCovered = nextCovered > 0 ? nextCovered - 1 : QUOR_FONT_LAST_CHARACTER;
      int32_t g = gSource.glyph(&d->font, beforeCovered);
      d->uncoveredGlyph = g < 0 ? 0 : g;
    }
    int32_t length = stop - c;
    if (length > budget) length = budget;
    int status = Emit(d, d->uncoveredGlyph, length);
    if (status != NVX_OK) return status;
    d->nextCharacter = c + length;
    budget -= length;
  }
  if (d->nextCharacter > QUOR_FONT_LAST_CHARACTER) {
    int status = QuorGlyphCoder_end(&d->coder, d->data);
    if (status != NVX_OK) return status;
    // -1 tells the step that this font is complete, its end code written and the stream flushed.
    d->nextCharacter = -1;
  }
  return NVX_OK;
}

int BuildTable(QuorFontData* d) {
  NvxBuffer_reset(d->table);
  // Set before the empty check, so a collection without fonts counts as built and yields an empty
  // table.
  d->tableBuilt = 1;
  if (!d->fonts || d->fontCount == 0) return NVX_OK;
  NvxFontRunIterator* it = nullptr;
  int status = NvxFontRunIterator_create(d->fonts, &it);
  if (status != NVX_OK) return status;
  uint32_t first = 0;
  NvxFontRun run{};
  while (status == NVX_OK && NvxFontRunIterator_next(it, &run)) {
    if (run.name) {
      uint8_t head[6];
      uint32_t n = 0;
      if (d->indexSize == 2) {
        head[n++] = uint8_t(first >> 8);
        head[n++] = uint8_t(first);
        head[n++] = uint8_t(uint32_t(run.length) >> 8);
        head[n++] = uint8_t(run.length);
      } else {
        head[n++] = uint8_t(first);
        head[n++] = uint8_t(run.length);
      }
      // Packs two 2-bit style fields into one byte: style 0x1200 gives 1 from bits 12 and 13 and 1
      // from bits 9 and 10, so the byte is 5.
      head[n++] = uint8_t((((run.style >> 12) & 3) << 2) | ((run.style >> 9) & 3));
      size_t nameLength = strlen(run.name);
      // The length is stored in one byte, so longer names are cut at 255 bytes.
      if (nameLength > 255) nameLength = 255;
      head[n++] = uint8_t(nameLength);
      status = NvxBuffer_append(d->table, head, n);
      if (status == NVX_OK) status = NvxBuffer_append(d->table, run.name, uint32_t(nameLength));
    }
    // Runs without a name write no entry but still advance the index, or the later entries would
    // point at the wrong fonts.
    first += uint32_t(run.length);
    if (!NvxFontRunIterator_advance(it)) break;
  }
  NvxFontRunIterator_release(it);
  if (status != NVX_OK) {
    NvxBuffer_reset(d->table);
    d->tableBuilt = 0;
  }
  return status;
}

}  // namespace

// Null restores the collection's own callbacks. The font count already held by the shared object
// is not taken again here.
void QuorFontGlyphSource_install(const QuorFontGlyphSource* source) { gSource = source ? *source : kCollectionSource; }

const QuorFontGlyphSource* QuorFontGlyphSource_fonts() { return &kCollectionSource; }

void QuorGlyphCoder_begin(QuorGlyphCoder* coder) {
  *coder = QuorGlyphCoder{};
  coder->width = QUOR_GLYPH_START_WIDTH;
}

// Codes the difference from the previous value. Zeros are held back once a zero has been written:
// after 40, the values 41, 41, 41 write 1, write 0, then count one repeat. A change in value first
// writes the held repeats.
int QuorGlyphCoder_value(QuorGlyphCoder* c, NvxBitWriter* w, int32_t value) {
  int32_t difference = value - c->last;
  if (difference == 0 && c->hasDifference && c->difference == 0) {
    ++c->repeats;
    return NVX_OK;
  }
  int status = WriteRepeats(c, w);
  // Widens one bit at a time, announcing each step at the old width so a reader can follow. From
  // width 4, a difference of 20 needs two steps, as the limit is 16 at width 5 and 32 at width 6.
  while (status == NVX_OK && !Fits(difference, c->width)) {
    status = NvxBitWriter_writeBits(w, Escape(c->width), c->width);
    if (status == NVX_OK) status = NvxBitWriter_writeBits(w, QUOR_GLYPH_WIDER, 2 * c->width);
    if (status == NVX_OK && ++c->width > QUOR_GLYPH_MAX_WIDTH) status = NVX_FAILED;
  }
  if (status == NVX_OK) status = NvxBitWriter_writeBits(w, uint32_t(difference), c->width);
  if (status != NVX_OK) return status;
  c->difference = difference;
  c->hasDifference = 1;
  c->last = value;
  return NVX_OK;
}

// Writes the pending repeats before the end code, which would otherwise lose them, then flushes
// the partly filled bits so the next font's header can follow.
int QuorGlyphCoder_end(QuorGlyphCoder* c, NvxBitWriter* w) {
  int status = WriteRepeats(c, w);
  if (status == NVX_OK) status = NvxBitWriter_writeBits(w, Escape(c->width), c->width);
  if (status == NVX_OK) status = NvxBitWriter_writeBits(w, QUOR_GLYPH_END, 2 * c->width);
  if (status == NVX_OK) status = NvxBitWriter_flush(w);
  return status;
}

// Returns the shared object, creating it on first use. The selector sets the index size only at
// creation; an existing object keeps its own, which QuorFontData_setIndexSize can change.
QuorFontData* QuorFontData_retain(bool sizeSelector) {
  QuorFontData* d = Shared();
  if (d) {
    ++d->refCount;
    return d;
  }
  d = static_cast<QuorFontData*>(NvxMemory_calloc(1, sizeof(QuorFontData)));
  if (!d) return nullptr;
  if (NvxBitWriter_create(&d->data, kDataCapacity) != NVX_OK || NvxBuffer_create(&d->table, kTableCapacity) != NVX_OK) {
    NvxBitWriter_destroy(d->data);
    NvxMemory_free(d);
    return nullptr;
  }
  NvxBitWriter_setGrowth(d->data, kDataCapacity);
  NvxFontRef_init(&d->font);
  NvxBuffer_setGrowth(d->table, kTableCapacity);
  d->refCount = 1;
  d->indexSize = sizeSelector ? 1 : 2;
  ClearCoding(d);
  NvxGlobals_get()->connectionState = d;
  return d;
}

void QuorFontData_release(QuorFontData* data) {
  if (!data || --data->refCount > 0) return;
  // The global pointer is cleared before the memory goes, so a later retain builds a new object.
  if (Shared() == data) NvxGlobals_get()->connectionState = nullptr;
  ClearCoding(data);
  if (data->fonts) NvxFontsCollection_release(data->fonts);
  NvxBitWriter_destroy(data->data);
  NvxBuffer_destroy(data->table);
  NvxMemory_free(data);
}

void QuorFontData_setFonts(QuorFontData* data, NvxFontsCollection* fonts) {
  if (!data || data->fonts == fonts) return;
  // The new collection is retained before the old one is released, and the coded data is then
  // dropped because it describes the old fonts.
  if (fonts) NvxFontsCollection_retain(fonts);
  if (data->fonts) NvxFontsCollection_release(data->fonts);
  data->fonts = fonts;
  data->fontCount = fonts ? gSource.fontCount(fonts) : 0;
  QuorFontData_reset(data, true);
}

void QuorFontData_reset(QuorFontData* data, bool keepDigest) {
  if (!data) return;
  ClearCoding(data);
  if (keepDigest) {
    DropCoded(data);
  } else {
    NvxBitWriter_reset(data->data);
    data->hasDigest = 0;
  }
  NvxBuffer_reset(data->table);
  data->tableBuilt = 0;
}

// Refuses while a run is under way, as the stream is then incomplete. The length covers whatever
// the stream holds; full merely demands that something follows the digest.
int QuorFontData_digestValue(QuorFontData* data, bool full, const uint8_t** bytes, uint32_t* length) {
  if (!data || !bytes || !length) return NVX_INVALID_ARGUMENT;
  *bytes = nullptr;
  *length = 0;
  if (data->running) return NVX_FAILED;
  if (!data->hasDigest) {
    int status = MakeDigest(data);
    if (status != NVX_OK) return status;
  }
  uint32_t n = NvxBitWriter_length(data->data);
  if (n < QUOR_FONT_DIGEST_SIZE || (full && n == QUOR_FONT_DIGEST_SIZE)) return NVX_FAILED;
  *bytes = NvxBitWriter_data(data->data);
  *length = n;
  return NVX_OK;
}

// Having no object or no fonts counts as ready, since there is nothing to wait for. Without full,
// this may compute the digest as a side effect.
bool QuorFontData_ready(QuorFontData* data, bool full) {
  if (!data) return true;
  if (!data->fonts || data->fontCount == 0) return true;
  if (full) return NvxBitWriter_length(data->data) > QUOR_FONT_DIGEST_SIZE && AllDone(data);
  return data->hasDigest || MakeDigest(data) == NVX_OK;
}

// Built on first request and kept until a reset; the bytes returned belong to the shared table
// buffer.
int QuorFontData_table(QuorFontData* data, const uint8_t** bytes, uint32_t* length) {
  if (!data || !bytes || !length) return NVX_INVALID_ARGUMENT;
  if (!data->tableBuilt) {
    int status = BuildTable(data);
    if (status != NVX_OK) return status;
  }
  *bytes = NvxBuffer_data(data->table);
  *length = NvxBuffer_length(data->table);
  return NVX_OK;
}

void QuorFontData_setIndexSize(QuorFontData* data, bool sizeSelector) {
  if (!data || data->running) return;
  uint32_t size = sizeSelector ? 1 : 2;
  if (size == data->indexSize) return;
  // Both the font headers and the table store indexes in this size, so what was built with the old
  // one is discarded.
  data->indexSize = size;
  QuorFontData_reset(data, true);
}

int QuorFontData_start(QuorFontData* data) {
  if (!data) return NVX_INVALID_ARGUMENT;
  // Stops a run in progress and rewinds to the first font. A kept digest makes the MakeDigest call
  // below return at once.
  QuorFontData_reset(data, true);
  if (!data->fonts || data->fontCount == 0) return QUOR_STATUS_NO_FONT_DATA;
  int status = MakeDigest(data);
  if (status != NVX_OK) return status;
  data->running = 1;
  return NVX_OK;
}

// Does one slice of work and returns NVX_OK both when more remains and when the run is finished;
// the running flag tells them apart.
int QuorFontData_step(QuorFontData* data) {
  if (!data) return NVX_INVALID_ARGUMENT;
  if (!data->running) return NVX_OK;
  int status = NVX_OK;
  // Ids without a font are passed over within the step: they cost a look-up each.
  while (!data->fontStarted && data->fontIndex < data->fontCount) {
    status = BeginFont(data);
    if (status != NVX_NOT_FOUND) break;
    status = NVX_OK;
    ++data->fontIndex;
  }
  if (status == NVX_OK && data->fontStarted) status = CodeCharacters(data, QUOR_FONT_STEP_CHARACTERS);
  // A collection without any font would leave the request waiting for a description
  // that never comes.
  if (status == NVX_OK && !data->fontStarted && !data->codedFonts) status = QUOR_STATUS_NO_FONT_DATA;
  if (status != NVX_OK) {
    // A failed run drops the digest along with the partial coding and stops running, so coding
    // needs a new start.
    QuorFontData_reset(data, false);
    return status;
  }
  // A finished font moves the index on, and the next font begins in the following step.
  if (data->fontStarted && data->nextCharacter < 0) {
    data->fontStarted = 0;
    data->nextCharacter = QUOR_FONT_FIRST_CHARACTER;
    ++data->fontIndex;
  }
  if (data->fontIndex >= data->fontCount) {
    data->running = 0;
    NvxFontRef_reset(&data->font);
  }
  return NVX_OK;
}

uint8_t QuorFontData_progress(const QuorFontData* data) {
  if (!data || data->fontCount == 0) return 0;
  if (data->fontIndex >= data->fontCount) return 100;
  uint32_t next = data->nextCharacter < 0 ? 65536 : uint32_t(data->nextCharacter);
  // Whole fonts plus the share of the current one, each rounded down: with 4 fonts, index 1 and
  // next character 32768, this is 25 + 12 = 37. The product below stays within 32 bits for counts
  // up to 65535.
  uint32_t percent = data->fontIndex * 100u / data->fontCount + next * 100u / (data->fontCount * 65536u);
  return uint8_t(percent > 100 ? 100 : percent);
}
