// Small string helpers the stores and the suggestion code use.
#pragma once

#include "sdk/base/string16.h"

namespace base {

enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// True for the code units that Unicode classes as white space (White_Space property).
bool IsUnicodeWhitespace(char16 c);

// Removes Unicode white space from the given ends; answers which ends had some.
TrimPositions TrimWhitespace(const string16& input, TrimPositions positions, string16* output);
}  // namespace base
