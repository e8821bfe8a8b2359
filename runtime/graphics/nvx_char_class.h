// Line-break classes of characters, for the line breaker. A class is a set of flags: 4
// forbids a break before the character, 8 a break after it; any non-zero class also makes
// the character a break opportunity on the sides it does not forbid. Values: 0 ordinary,
// 1 spaces and break-before, 2 break-after (hyphens, tab, line ends, slashes, most
// fixed-width spaces), 3 ideographic (also the private-use stretches U+E000-U+E118 and
// U+E630-U+E756, where pictographs arrive), 4 closing and postfix, 8 opening and prefix,
// 12 glue.
//
// The table is made once when the runtime starts (register NvxCharClass_globalsModule
// before NvxGlobals_init) and read-only afterwards. Before that every class is 0.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"

struct NvxCharClassRange {
  uint16_t start;  // the range runs up to the next range's start
  uint8_t charClass;
};

constexpr uint32_t NVX_CHAR_CLASS_RANGE_COUNT = 366;

struct NvxCharClassTable {
  uint8_t latin1[256];
  NvxCharClassRange ranges[NVX_CHAR_CLASS_RANGE_COUNT];  // sorted by start
};

// 0, 4 without out, 2 when memory runs out.
int NvxCharClassTable_create(NvxCharClassTable** tableOut);
void NvxCharClassTable_destroy(NvxCharClassTable* table);
extern const NvxGlobalsModule NvxCharClass_globalsModule;

uint8_t NvxCharClass_get(uint16_t character);
