/*
 * Maps a 16-bit character to its line-break class number. The constant tables, one byte per
 * character below U+0100 and sorted ranges for the rest, are copied at startup into a single
 * allocated table that the global record points to. NvxCharClass_get reads that copy on each call,
 * directly for the low characters and by binary search above them. The module entry ties creation
 * and destruction to the runtime's start and shutdown, and a lookup made while no table is present
 * gives class 0.
 */
#include "runtime/graphics/nvx_char_class.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

// Line-break classes of U+0000 to U+00FF.
// clang-format off
const uint8_t kLatin1Classes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 2, 2, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 4, 0, 0, 8, 4, 0, 0, 8, 4, 0, 8, 4, 2, 4, 2,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 4,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 4, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 4, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    12, 0, 4, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
    4, 8, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

// Classes of the rest of the plane: each range runs up to the start of the next.
// clang-format off
const NvxCharClassRange kRanges[NVX_CHAR_CLASS_RANGE_COUNT] = {
    {0x0000, 0}, {0x02C8, 1}, {0x02C9, 0}, {0x02CC, 1}, {0x02CD, 0}, {0x0589, 4}, {0x058A, 2},
    {0x058B, 0}, {0x060D, 4}, {0x060E, 0}, {0x09F2, 8}, {0x09F4, 0}, {0x0AF1, 8}, {0x0AF2, 0},
    {0x0BF9, 8}, {0x0BFA, 0}, {0x0E3F, 8}, {0x0E40, 0}, {0x0E5A, 4}, {0x0E5C, 0}, {0x0F0B, 2},
    {0x0F0C, 12}, {0x0F0D, 0}, {0x0F3A, 8}, {0x0F3B, 4}, {0x0F3C, 8}, {0x0F3D, 4}, {0x0F3E, 0},
    {0x1100, 3}, {0x115A, 0}, {0x115F, 3}, {0x11A3, 0}, {0x11A8, 3}, {0x11FA, 0}, {0x1361, 2},
    {0x1362, 0}, {0x1680, 2}, {0x1681, 0}, {0x169B, 8}, {0x169C, 4}, {0x169D, 0}, {0x17D4, 4},
    {0x17D5, 2}, {0x17D6, 4}, {0x17DB, 8}, {0x17DC, 0}, {0x1806, 1}, {0x1807, 0}, {0x180E, 12},
    {0x180F, 0}, {0x1944, 4}, {0x1946, 0}, {0x2000, 2}, {0x2007, 12}, {0x2008, 2}, {0x200C, 0},
    {0x2010, 2}, {0x2011, 12}, {0x2012, 2}, {0x2014, 3}, {0x2015, 0}, {0x201A, 8}, {0x201B, 0},
    {0x201E, 8}, {0x201F, 0}, {0x2027, 2}, {0x202A, 0}, {0x202F, 12}, {0x2030, 4}, {0x2038, 0},
    {0x203C, 4}, {0x203D, 0}, {0x2044, 4}, {0x2045, 8}, {0x2046, 4}, {0x2047, 0}, {0x205F, 2},
    {0x2060, 0}, {0x207D, 8}, {0x207E, 4}, {0x207F, 0}, {0x208D, 8}, {0x208E, 4}, {0x208F, 0},
    {0x20A0, 8}, {0x20A7, 4}, {0x20A8, 8}, {0x20B2, 0}, {0x2103, 4}, {0x2104, 0}, {0x2109, 4},
    {0x210A, 0}, {0x2116, 8}, {0x2117, 0}, {0x2126, 4}, {0x2127, 0}, {0x2212, 8}, {0x2214, 0},
    {0x2329, 8}, {0x232A, 4}, {0x232B, 0}, {0x23B4, 8}, {0x23B5, 4}, {0x23B6, 0}, {0x2762, 4},
    {0x2764, 0}, {0x2768, 8}, {0x2769, 4}, {0x276A, 8}, {0x276B, 4}, {0x276C, 8}, {0x276D, 4},
    {0x276E, 8}, {0x276F, 4}, {0x2770, 8}, {0x2771, 4}, {0x2772, 8}, {0x2773, 4}, {0x2774, 8},
    {0x2775, 4}, {0x2776, 0}, {0x27E6, 8}, {0x27E7, 4}, {0x27E8, 8}, {0x27E9, 4}, {0x27EA, 8},
    {0x27EB, 4}, {0x27EC, 0}, {0x2983, 8}, {0x2984, 4}, {0x2985, 8}, {0x2986, 4}, {0x2987, 8},
    {0x2988, 4}, {0x2989, 8}, {0x298A, 4}, {0x298B, 8}, {0x298C, 4}, {0x298D, 8}, {0x298E, 4},
    {0x298F, 8}, {0x2990, 4}, {0x2991, 8}, {0x2992, 4}, {0x2993, 8}, {0x2994, 4}, {0x2995, 8},
    {0x2996, 4}, {0x2997, 8}, {0x2998, 4}, {0x2999, 0}, {0x29D8, 8}, {0x29D9, 4}, {0x29DA, 8},
    {0x29DB, 4}, {0x29DC, 0}, {0x29FC, 8}, {0x29FD, 4}, {0x29FE, 0}, {0x2E80, 3}, {0x2E9A, 0},
    {0x2E9B, 3}, {0x2EF4, 0}, {0x2F00, 3}, {0x2FD6, 0}, {0x2FF0, 3}, {0x2FFC, 0}, {0x3000, 3},
    {0x3001, 4}, {0x3003, 3}, {0x3005, 4}, {0x3006, 3}, {0x3008, 8}, {0x3009, 4}, {0x300A, 8},
    {0x300B, 4}, {0x300C, 8}, {0x300D, 4}, {0x300E, 8}, {0x300F, 4}, {0x3010, 8}, {0x3011, 4},
    {0x3012, 3}, {0x3014, 8}, {0x3015, 4}, {0x3016, 8}, {0x3017, 4}, {0x3018, 8}, {0x3019, 4},
    {0x301A, 8}, {0x301B, 4}, {0x301D, 8}, {0x301E, 4}, {0x3020, 3}, {0x302A, 0}, {0x3030, 3},
    {0x303B, 4}, {0x303D, 3}, {0x3040, 0}, {0x3041, 4}, {0x3042, 3}, {0x3043, 4}, {0x3044, 3},
    {0x3045, 4}, {0x3046, 3}, {0x3047, 4}, {0x3048, 3}, {0x3049, 4}, {0x304A, 3}, {0x3063, 4},
    {0x3064, 3}, {0x3083, 4}, {0x3084, 3}, {0x3085, 4}, {0x3086, 3}, {0x3087, 4}, {0x3088, 3},
    {0x308E, 4}, {0x308F, 3}, {0x3095, 4}, {0x3097, 0}, {0x309B, 4}, {0x309F, 3}, {0x30A0, 4},
    {0x30A2, 3}, {0x30A3, 4}, {0x30A4, 3}, {0x30A5, 4}, {0x30A6, 3}, {0x30A7, 4}, {0x30A8, 3},
    {0x30A9, 4}, {0x30AA, 3}, {0x30C3, 4}, {0x30C4, 3}, {0x30E3, 4}, {0x30E4, 3}, {0x30E5, 4},
    {0x30E6, 3}, {0x30E7, 4}, {0x30E8, 3}, {0x30EE, 4}, {0x30EF, 3}, {0x30F5, 4}, {0x30F7, 3},
    {0x30FB, 4}, {0x30FF, 3}, {0x3100, 0}, {0x3105, 3}, {0x312D, 0}, {0x3131, 3}, {0x318F, 0},
    {0x3190, 3}, {0x31B8, 0}, {0x31F0, 4}, {0x3200, 3}, {0x321F, 0}, {0x3220, 3}, {0x3244, 0},
    {0x3250, 3}, {0x327E, 0}, {0x327F, 3}, {0x32FF, 0}, {0x3300, 3}, {0x4DB6, 0}, {0x4E00, 3},
    {0x9FA6, 0}, {0xA000, 3}, {0xA48D, 0}, {0xA490, 3}, {0xA4C7, 0}, {0xAC00, 3}, {0xD7A4, 0},
    {0xE000, 3}, {0xE119, 0}, {0xE630, 3}, {0xE757, 0}, {0xF900, 3}, {0xFA2E, 0}, {0xFA30, 3},
    {0xFA6B, 0}, {0xFD3E, 8}, {0xFD3F, 4}, {0xFD40, 0}, {0xFDFC, 4}, {0xFDFD, 0}, {0xFE30, 3},
    {0xFE35, 8}, {0xFE36, 4}, {0xFE37, 8}, {0xFE38, 4}, {0xFE39, 8}, {0xFE3A, 4}, {0xFE3B, 8},
    {0xFE3C, 4}, {0xFE3D, 8}, {0xFE3E, 4}, {0xFE3F, 8}, {0xFE40, 4}, {0xFE41, 8}, {0xFE42, 4},
    {0xFE43, 8}, {0xFE44, 4}, {0xFE45, 3}, {0xFE47, 8}, {0xFE48, 4}, {0xFE49, 3}, {0xFE50, 4},
    {0xFE51, 3}, {0xFE52, 4}, {0xFE53, 0}, {0xFE54, 4}, {0xFE58, 3}, {0xFE59, 8}, {0xFE5A, 4},
    {0xFE5B, 8}, {0xFE5C, 4}, {0xFE5D, 8}, {0xFE5E, 4}, {0xFE5F, 3}, {0xFE67, 0}, {0xFE68, 3},
    {0xFE69, 8}, {0xFE6A, 4}, {0xFE6B, 3}, {0xFE6C, 0}, {0xFF01, 4}, {0xFF02, 3}, {0xFF04, 8},
    {0xFF05, 4}, {0xFF06, 3}, {0xFF08, 8}, {0xFF09, 4}, {0xFF0A, 3}, {0xFF0C, 4}, {0xFF0D, 3},
    {0xFF0E, 4}, {0xFF0F, 3}, {0xFF1A, 4}, {0xFF1C, 3}, {0xFF1F, 4}, {0xFF20, 3}, {0xFF3B, 8},
    {0xFF3C, 3}, {0xFF3D, 4}, {0xFF3E, 3}, {0xFF5B, 8}, {0xFF5C, 3}, {0xFF5D, 4}, {0xFF5E, 3},
    {0xFF5F, 8}, {0xFF60, 4}, {0xFF62, 8}, {0xFF63, 4}, {0xFF66, 0}, {0xFF67, 4}, {0xFF71, 0},
    {0xFF9E, 4}, {0xFFA0, 0}, {0xFFE0, 4}, {0xFFE1, 8}, {0xFFE2, 3}, {0xFFE5, 8}, {0xFFE7, 0},
    {0xFFFC, 3}, {0xFFFD, 0},
};
// clang-format on

int InitCharClasses(NvxGlobals* g) { return NvxCharClassTable_create(&g->charClasses); }

// The pointer is cleared after the free so that a lookup made later finds no table and returns 0
// instead of reading freed memory.
void ShutdownCharClasses(NvxGlobals* g) {
  NvxCharClassTable_destroy(g->charClasses);
  g->charClasses = nullptr;
}

}  // namespace

// Registers the two functions above under their stage. Initialisation passes on the status of the
// table's creation, so running out of memory is reported to whoever runs the modules.
const NvxGlobalsModule NvxCharClass_globalsModule = {"character classes", NVX_STAGE_CHAR_CLASSES, InitCharClasses,
                                                     ShutdownCharClasses};

// Allocates the table and fills it from the constants. The output is set to null before the
// allocation, so on failure the global record holds null, which lookups understand, and not a
// stale pointer. The caller owns the result and frees it with NvxCharClassTable_destroy.
int NvxCharClassTable_create(NvxCharClassTable** tableOut) {
  if (!tableOut) return NVX_INVALID_ARGUMENT;
  *tableOut = nullptr;
  auto* table = static_cast<NvxCharClassTable*>(NvxMemory_alloc(sizeof(NvxCharClassTable)));
  if (!table) return NVX_NO_MEMORY;
  // Both copies take their length from the constant arrays, so the table's members must be at
  // least that large and have the same element layout.
  memcpy(table->latin1, kLatin1Classes, sizeof(kLatin1Classes));
  // The range count has to match the number of rows written out. If it were larger, the spare rows
  // would be zero-filled with start 0, the order would break and the search would end in them with
  // class 0.
  memcpy(table->ranges, kRanges, sizeof(kRanges));
  *tableOut = table;
  return NVX_OK;
}

// The table is one block with both arrays inside it, so a single free releases everything.
void NvxCharClassTable_destroy(NvxCharClassTable* table) { NvxMemory_free(table); }

// Finds the class in up to two steps, without changing any state. For example, the space U+0020 is
// read straight from the byte table and gives 1, while U+3050 falls in the range that starts at
// U+304A, before the next start U+3063, and gives 3.
uint8_t NvxCharClass_get(uint16_t character) {
  const NvxCharClassTable* table = NvxGlobals_get()->charClasses;
  // Class 0 is also the ordinary answer for many characters, so a caller cannot tell a missing
  // table from such a character.
  if (!table) return 0;
  // These characters must not reach the search: the ranges give 0 for everything below U+02C8, so
  // the space would lose its class 1.
  if (character < 0x100) return table->latin1[character];
  // The last two code units get the same 0 that the final range, starting at U+FFFD, would give
  // them; this just saves the search.
  if (character > 0xFFFC) return 0;
  // The last range whose start is not above the character.
  uint32_t lo = 0, hi = NVX_CHAR_CLASS_RANGE_COUNT;
  // Throughout the loop the range at lo starts at or below the character, and the one at hi starts
  // above it or is the end of the array. The first range starts at 0, so lo is valid from the
  // beginning, and the loop ends when the two are neighbours.
  while (hi - lo > 1) {
    // As hi is at least lo + 2 here, mid lies strictly between them and each pass shrinks the
    // interval, so the loop ends.
    uint32_t mid = (lo + hi) / 2;
    // Equality moves lo, because a range includes its own start: U+0E3F has to land on the range
    // of class 8 that begins there, not on the one before it.
    if (table->ranges[mid].start <= character) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // No end has to be checked: gaps between classes are ranges of their own with class 0, so the
  // range found covers the character.
  return table->ranges[lo].charClass;
}
