/*
 * Serves fonts by id from a sorted vector, creating a missing one under the lock and inserting it
 * before handing it out. Callers reach this through plain functions or through a class table that
 * is filled once with the same functions. The run iterator retains a collection and walks its id
 * range, so walking it also creates the fonts it passes. A caller alternates next, which reports
 * the current run, and advance, which steps over it; both share one cached run length. The font
 * slot functions at the end keep one retained font together with values fetched from it lazily.
 */
#include "runtime/graphics/text/nvx_fonts_collection.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/io/nvx_stream.h"

namespace {

// The vector stores font pointers, so item is the address of a pointer and needs one more
// dereference to reach the font. The key is read as a bare int32_t id, which lets a lookup run
// without a font at hand. Comparing instead of subtracting avoids integer overflow.
int CompareById(const void* item, const void* key) {
  int32_t a = (*static_cast<NvxFont* const*>(item))->fontId;
  int32_t b = *static_cast<const int32_t*>(key);
  return a < b ? -1 : a > b ? 1 : 0;
}

void ReleaseItem(void* item) { NvxFontObject_release(*static_cast<NvxFont**>(item)); }

// The null checks matter because NvxFontsCollection_create releases a half-built object when the
// lock or the vector cannot be made. The current font holds a reference of its own, separate from
// the vector's, so it is released separately.
void CollectionFinalize(void* object) {
  auto* fonts = static_cast<NvxFontsCollection*>(object);
  if (fonts->current) NvxFontObject_release(fonts->current);
  if (fonts->fonts) NvxVector_destroy(fonts->fonts);
  if (fonts->lock) NvxMutex_release(fonts->lock);
  NvxObject_finalize(object);
}

int32_t Returns3(void*) { return NVX_UNSUPPORTED; }
int32_t Returns1(void*) { return 1; }
int32_t Returns0(void*) { return 0; }

// The table is built by the initialiser of a function-local static, which C++ runs once even when
// threads race to create the first collection. Defaults go in first, because filling them later
// would overwrite the entries set here.
NvxClassSlot* CollectionClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_FONTS_SLOT_COUNT];
    NvxClass_fillDefaults(slots, NVX_FONTS_SLOT_COUNT);
    slots[0] = reinterpret_cast<NvxClassSlot>(NvxRefObject_release);
    slots[1] = reinterpret_cast<NvxClassSlot>(CollectionFinalize);
    slots[2] = reinterpret_cast<NvxClassSlot>(NvxRefObject_retain);
    slots[3] = reinterpret_cast<NvxClassSlot>(NvxClass_unsupportedSlot);
    slots[NVX_FONTS_SLOT_ADD_FONT] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_addFont);
    slots[5] = reinterpret_cast<NvxClassSlot>(Returns3);
    slots[NVX_FONTS_SLOT_ID_COUNT] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_idCount);
    slots[NVX_FONTS_SLOT_GET_FONT] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_getFont);
    slots[NVX_FONTS_SLOT_ID_OF] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_idOf);
    slots[NVX_FONTS_SLOT_ID_FOR_REQUEST] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_idForRequest);
    slots[NVX_FONTS_SLOT_SET_CURRENT] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_setCurrent);
    slots[NVX_FONTS_SLOT_CURRENT_ID] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_currentId);
    slots[12] = reinterpret_cast<NvxClassSlot>(Returns1);
    slots[NVX_FONTS_SLOT_CREATE_SCALED] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_createScaled);
    slots[14] = reinterpret_cast<NvxClassSlot>(Returns0);
    slots[NVX_FONTS_SLOT_WRITE_FONT_DATA] = reinterpret_cast<NvxClassSlot>(NvxFontsCollection_writeFontData);
    return slots;
  }();
  return table;
}

// Locks for the length of a scope, so every early return in the functions below unlocks as well.
struct Hold {
  explicit Hold(_ThreadMutex* m) : mutex(m) { NvxMutex_lock(mutex); }
  ~Hold() { NvxMutex_unlock(mutex); }
  _ThreadMutex* mutex;
};

}  // namespace

int NvxFontsCollection_create(NvxFontsCollection** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* fonts = static_cast<NvxFontsCollection*>(
      NvxObject_create(sizeof(NvxFontsCollection), NVX_OBJECT_HEADER_SIZE, CollectionClassInit));
  if (!fonts) return NVX_NO_MEMORY;
  NvxRefObject_init(fonts);
  fonts->lock = NvxMutex_createRecursive();
  int status = fonts->lock ? NvxVector_create(&fonts->fonts, sizeof(NvxFont*), ReleaseItem, 16) : NVX_NO_MEMORY;
  if (status != NVX_OK) {
    // The release runs CollectionFinalize, which frees whichever of the lock and vector exist. Any
    // vector failure is reported as NVX_NO_MEMORY, whatever its own status was.
    NvxRefObject_release(fonts);
    return NVX_NO_MEMORY;
  }
  // The rows whose regular name is "Helvetica" and whose bold name is "Helvetica-Bold".
  fonts->defaultRegularRow = 0;
  fonts->defaultBoldRow = 0;
  // Counting down makes the lowest matching row win when several rows match; row 0 stays when none
  // does.
  for (int32_t row = NVX_FONT_FAMILY_ROWS - 1; row >= 0; row--) {
    if (std::strcmp(kNvxFontFamilies[row].regular, "Helvetica") == 0) fonts->defaultRegularRow = row;
    if (kNvxFontFamilies[row].bold && std::strcmp(kNvxFontFamilies[row].bold, "Helvetica-Bold") == 0)
      fonts->defaultBoldRow = row;
  }
  *out = fonts;
  return NVX_OK;
}

void NvxFontsCollection_release(NvxFontsCollection* fonts) {
  if (fonts) NvxRefObject_release(fonts);
}

void NvxFontsCollection_retain(NvxFontsCollection* fonts) {
  if (fonts) NvxRefObject_retain(fonts);
}

int NvxFontsCollection_addFont(NvxFontsCollection* fonts, NvxFont* font) {
  if (!fonts || !font) return NVX_INVALID_ARGUMENT;
  Hold hold(fonts->lock);
  int32_t id = font->fontId;
  int32_t at = NvxVector_findSorted(fonts->fonts, &id, CompareById);
  if (at >= 0) {
    auto** slot = static_cast<NvxFont**>(NvxVector_at(fonts->fonts, uint32_t(at)));
    // Adding the font that is already stored must not retain it again, since the vector holds one
    // reference per entry.
    if (*slot == font) return NVX_OK;
    // The new font is retained before the old one is released. A replaced font that is also the
    // current one lives on through the reference in current, so getFont and current may then give
    // different fonts for the same id.
    NvxFontObject_retain(font);
    NvxFontObject_release(*slot);
    *slot = font;
    return NVX_OK;
  }
  int status = NvxVector_insertSorted(fonts->fonts, &font, CompareById);
  // The insertion takes no reference by itself. Retaining only on success leaves the caller's font
  // untouched when the vector cannot grow.
  if (status == NVX_OK) NvxFontObject_retain(font);
  return status;
}

int32_t NvxFontsCollection_idCount(NvxFontsCollection*) { return NVX_FONT_ID_COUNT; }

// The lock is held from the lookup to the insertion, so two threads asking for the same missing id
// cannot both create it. addFont locks again inside, which works because the mutex is recursive.
// The borrowed result stays valid until addFont replaces that id or the collection is finalized.
NvxFont* NvxFontsCollection_getFont(NvxFontsCollection* fonts, int32_t id) {
  if (!fonts || id < 0 || id >= NVX_FONT_ID_COUNT) return nullptr;
  Hold hold(fonts->lock);
  int32_t at = NvxVector_findSorted(fonts->fonts, &id, CompareById);
  if (at >= 0) return *static_cast<NvxFont**>(NvxVector_at(fonts->fonts, uint32_t(at)));
  NvxFont* font = nullptr;
  if (NvxFont_createById(&font, id) != NVX_OK) return nullptr;
  int status = NvxFontsCollection_addFont(fonts, font);
  NvxFontObject_release(font);  // the collection's reference keeps it, or it goes
  // After a failed insertion the release above dropped the creation reference, so the pointer must
  // not be returned.
  return status == NVX_OK ? font : nullptr;
}

int32_t NvxFontsCollection_idOf(NvxFontsCollection*, NvxFont* font) { return font ? font->fontId : -1; }

// Picks the first table size that is not below the requested one; a request above the largest size
// falls back to the last entry. With rounding 0, a mismatch at either end of the table gives -1,
// while a size between two entries still goes up to the next.
int32_t NvxFontsCollection_idForRequest(NvxFontsCollection* fonts, const NvxFontRequest* request) {
  if (!fonts || !request) return -1;
  int32_t i = 0;
  while (i < NVX_FONT_SIZE_COUNT && kNvxFontSizes[i] < request->size) i++;
  if (i == NVX_FONT_SIZE_COUNT) i = NVX_FONT_SIZE_COUNT - 1;
  if ((i == 0 || i == NVX_FONT_SIZE_COUNT - 1) && request->rounding == 0 && kNvxFontSizes[i] != request->size)
    return -1;
  // Ids start at 16 with 32 per family row, and each size takes two neighbours, regular then bold.
  // Row 2, size index 3 and bold give 16 + 64 + 6 + 1 = 87.
  return 16 + 32 * fonts->defaultRegularRow + 2 * i + ((request->style & 0x200) ? 1 : 0);
}

NvxFont* NvxFontsCollection_setCurrent(NvxFontsCollection* fonts, int32_t id) {
  if (!fonts) return nullptr;
  Hold hold(fonts->lock);
  // The old font is let go before the lookup, so an id that yields no font leaves current null
  // instead of keeping the previous choice.
  if (fonts->current) NvxFontObject_release(fonts->current);
  fonts->current = NvxFontsCollection_getFont(fonts, id);
  if (fonts->current) NvxFontObject_retain(fonts->current);
  return fonts->current;
}

int32_t NvxFontsCollection_currentId(NvxFontsCollection* fonts) {
  if (!fonts) return -1;
  Hold hold(fonts->lock);
  return fonts->current ? fonts->current->fontId : -1;
}

// Works on the given font alone: the copy is not added to the collection, and no lock is taken.
void* NvxFontsCollection_createScaled(NvxFontsCollection*, void* font, int32_t numerator, int32_t denominator) {
  void* scaled = nullptr;
  if (NvxFontObject_createScaled(font, numerator, denominator, &scaled) != NVX_OK) {
    NvxFontObject_release(scaled);
    return nullptr;
  }
  return scaled;
}

// Each record is the id, the low 16 bits of the info word and the metrics data. Ids without a font
// are skipped and nothing marks the gap, so a reader must go by the id in each record. As a side
// effect, every font that can be made is created and kept.
int NvxFontsCollection_writeFontData(NvxFontsCollection* fonts, NvxStream* stream) {
  if (!fonts || !stream) return NVX_INVALID_ARGUMENT;
  for (int32_t id = 0; id < NVX_FONT_ID_COUNT; id++) {
    NvxFont* font = NvxFontsCollection_getFont(fonts, id);
    if (!font) continue;
    NvxFontMetrics* metrics = nullptr;
    int status = NvxFontObject_query(font, NVX_FONT_INTERFACE_METRICS, reinterpret_cast<void**>(&metrics));
    if (status != NVX_OK) return status;
    status = NvxStream_writeShort(stream, int16_t(id));
    if (status == NVX_OK) status = NvxStream_writeShort(stream, int16_t(font->info & 0xFFFF));
    if (status == NVX_OK) status = NvxFontMetrics_writeFontData(metrics, stream);
    // Released before the status is tested, so a failed write does not leak the metrics.
    NvxRefObject_release(metrics);
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

// ---- Runs ----

namespace {

void IteratorFinalize(void* object) {
  auto* iterator = static_cast<NvxFontRunIterator*>(object);
  NvxFontsCollection_release(iterator->fonts);
  NvxObject_finalize(object);
}

// Slots 2 and 3 hold next and advance here, whereas slot 2 of the collection's table is retain, so
// the two tables cannot be used interchangeably.
NvxClassSlot* IteratorClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[4];
    NvxClass_fillDefaults(slots, 4);
    slots[0] = reinterpret_cast<NvxClassSlot>(NvxRefObject_release);
    slots[1] = reinterpret_cast<NvxClassSlot>(IteratorFinalize);
    slots[2] = reinterpret_cast<NvxClassSlot>(NvxFontRunIterator_next);
    slots[3] = reinterpret_cast<NvxClassSlot>(NvxFontRunIterator_advance);
    return slots;
  }();
  return table;
}

const char* FamilyOf(NvxFont* font) {
  const char* name = nullptr;
  NvxFontObject_getProperty(font, NVX_FONT_PROPERTY_FAMILY_NAME, &name);
  return name;
}

// A font without a family name matches nothing, not even another nameless font, and so forms a run
// of its own.
bool SameRun(NvxFont* a, NvxFont* b) {
  const char* na = FamilyOf(a);
  const char* nb = FamilyOf(b);
  return ((a->info ^ b->info) & NVX_FONT_INFO_STYLE) == 0 && na && nb && std::strcmp(na, nb) == 0;
}

// Always returns at least 1, which guarantees that advance makes progress. The caller must ensure
// that currentId is below idCount.
int32_t RunLength(NvxFontRunIterator* iterator) {
  int32_t start = iterator->currentId;
  NvxFont* first = NvxFontsCollection_getFont(iterator->fonts, start);
  int32_t end = start + 1;
  while (end < iterator->idCount) {
    NvxFont* next = NvxFontsCollection_getFont(iterator->fonts, end);
    // True when exactly one of the two ids has a font. If ids 10 to 12 share a family and 13 has
    // no font, end is 13 and the result is 2; id 12 then becomes a run of length 1. Past this test
    // both are fonts or both are null, so SameRun never sees a null.
    if (!first != !next) {
      // The other kind of id follows: the run stops one id early, keeping at least one.
      return end - start > 1 ? end - start - 1 : 1;
    }
    if (first && !SameRun(first, next)) break;
    end++;
  }
  return end - start;
}

}  // namespace

int NvxFontRunIterator_create(NvxFontsCollection* fonts, NvxFontRunIterator** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!fonts) return NVX_INVALID_ARGUMENT;
  auto* iterator = static_cast<NvxFontRunIterator*>(
      NvxObject_create(sizeof(NvxFontRunIterator), NVX_OBJECT_HEADER_SIZE, IteratorClassInit));
  if (!iterator) return NVX_NO_MEMORY;
  NvxRefObject_init(iterator);
  NvxFontsCollection_retain(fonts);
  iterator->fonts = fonts;
  iterator->idCount = NvxFontsCollection_idCount(fonts);
  iterator->currentId = 0;
  iterator->runLength = -1;
  *out = iterator;
  return NVX_OK;
}

void NvxFontRunIterator_release(NvxFontRunIterator* iterator) {
  if (iterator) NvxRefObject_release(iterator);
}

// Does not move the iterator, so repeated calls report the same run. Style and name come from the
// first id of the run.
bool NvxFontRunIterator_next(NvxFontRunIterator* iterator, NvxFontRun* run) {
  if (!iterator || !run || iterator->currentId >= iterator->idCount) return false;
  if (iterator->runLength < 0) iterator->runLength = RunLength(iterator);
  NvxFont* font = NvxFontsCollection_getFont(iterator->fonts, iterator->currentId);
  run->length = iterator->runLength;
  run->style = font ? font->info & ~NVX_FONT_INFO_LINE_HEIGHT : 0;
  run->name = font ? FamilyOf(font) : nullptr;
  return true;
}

bool NvxFontRunIterator_advance(NvxFontRunIterator* iterator) {
  if (!iterator || iterator->currentId >= iterator->idCount) return false;
  if (iterator->runLength < 0) iterator->runLength = RunLength(iterator);
  iterator->currentId += iterator->runLength;
  // The cached length belongs to the run just left; -1 makes the next call measure again from the
  // new id.
  iterator->runLength = -1;
  return iterator->currentId < iterator->idCount;
}

// ---- Font slots ----

void NvxFontRef_init(NvxFontRef* ref) {
  // Overwrites the fields without releasing anything, so it suits a fresh slot or one whose
  // references are already gone; a slot in use goes through NvxFontRef_reset.
  if (!ref) return;
  *ref = {-1, nullptr, nullptr, -1, nullptr};
}

void NvxFontRef_reset(NvxFontRef* ref) {
  if (!ref) return;
  if (ref->metrics) NvxRefObject_release(ref->metrics);
  if (ref->font) NvxFontObject_release(ref->font);
  NvxFontRef_init(ref);
}

int NvxFontRef_set(NvxFontRef* ref, NvxFont* font, int32_t id) {
  if (!ref || !font) return NVX_INVALID_ARGUMENT;
  // Returning here also keeps the cached metrics and family name.
  if (ref->font == font && ref->fontId == id) return NVX_OK;
  // Retained before the reset, because the slot may hold the last reference to this same font when
  // only the id changes.
  NvxFontObject_retain(font);
  NvxFontRef_reset(ref);
  ref->font = font;
  ref->fontId = id;
  ref->info = int32_t(NvxFontObject_info(font));
  return NVX_OK;
}

NvxFontMetrics* NvxFontRef_getInfo(NvxFontRef* ref) {
  if (!ref || !ref->font) return nullptr;
  // The metrics reference belongs to the slot and is dropped by the reset, so callers must not
  // release it. A failed query stores null, and the next call tries again.
  if (!ref->metrics &&
      NvxFontObject_query(ref->font, NVX_FONT_INTERFACE_METRICS, reinterpret_cast<void**>(&ref->metrics)) != NVX_OK)
    ref->metrics = nullptr;
  return ref->metrics;
}

NvxFont* NvxFontRef_getFont(NvxFontRef* ref) { return ref ? ref->font : nullptr; }

const char* NvxFontRef_getFamilyName(NvxFontRef* ref) {
  if (!ref || !ref->font) return nullptr;
  if (!ref->familyName) ref->familyName = FamilyOf(ref->font);
  return ref->familyName;
}
