// Unicode case folding for case-insensitive matching of runtime text: a text is folded
// into UTF-16 once (the pattern), then matched against UTF-8 text one character at a
// time. The folds are the full folds of Unicode 5.2 (CaseFolding.txt statuses C and F)
// for U+0000 to U+FFFF: U+0049 folds to U+0069, U+0130 to U+0069 U+0307, U+00DF to "ss".
// Characters added after Unicode 5.2 do not fold.
//
// The table is made once when the runtime starts (register NvxCaseFold_globalsModule
// before NvxGlobals_init) and read-only afterwards; any thread may then use these
// functions. Before the runtime has started no character folds.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"

struct NvxCaseFoldEntry {
  uint16_t codePoint;
  const uint16_t* fold;  // into the table's shared unit array
  uint8_t count;         // 1 to 3 units
};

constexpr uint32_t NVX_CASE_FOLD_ENTRY_COUNT = 1077;
constexpr uint32_t NVX_CASE_FOLD_UNIT_COUNT = 1197;

// Builds the table: entries sorted by code point, and the unit array their folds point
// into. 0; 4 for a null out-pointer; 2 when memory runs out (nothing left allocated).
int NvxCaseFoldTable_create(NvxCaseFoldEntry** entriesOut, uint16_t** unitsOut);
void NvxCaseFoldTable_destroy(NvxCaseFoldEntry* entries, uint16_t* units);
// Makes the table into the global record (case-folding stage) and frees it at shutdown.
extern const NvxGlobalsModule NvxCaseFold_globalsModule;

// The entry of a character, or null when it does not fold.
const NvxCaseFoldEntry* NvxCaseFold_lookup(uint16_t character);
// UTF-16 units of the folded text (a character without a fold counts one). Decoding
// stops at the end, at byteCount bytes (negative: at the NUL) or at an invalid sequence.
int32_t NvxCaseFold_foldedLength(const char* text, int32_t byteCount);
// The folded text as UTF-16 with a terminating 0 unit, in `buffer` when it holds
// foldedLength + 1 units, else in a new buffer from the runtime allocator (the caller
// frees a result that is not its buffer). Null when memory runs out.
uint16_t* NvxCaseFold_toUtf16(const char* text, int32_t byteCount, uint16_t* buffer, int32_t capacity);
uint16_t* NvxCaseFold_toNewUtf16(const char* text, int32_t byteCount);
// Matches the next character of UTF-8 text against a folded pattern. 0 on a match, with
// *pattern moved past the matched units and *text (and a non-negative *count) past the
// character; 0 without moving when the pattern is used up; otherwise pattern unit minus
// folded unit (non-zero), moving nothing. The end of the text never matches the rest of
// a pattern. `count` may be null.
int NvxCaseFold_matchChar(const uint16_t** pattern, const char** text, int32_t* count);
