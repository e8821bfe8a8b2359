// Small string helpers the stores and the suggestion code use.
#pragma once

#include <string>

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
// The same over ASCII white space (space, tab, line feed, vertical tab, form feed, return).
TrimPositions TrimWhitespaceASCII(const std::string& input, TrimPositions positions,
                                  std::string* output);

// ASCII-only case folding, for protocol and file-name comparisons.
std::string StringToLowerASCII(std::string text);
bool LowerCaseEqualsASCII(const std::string& a, const char* lower_ascii);
bool StartsWithASCII(const std::string& str, const std::string& prefix, bool case_sensitive);
bool EndsWith(const std::string& str, const std::string& suffix, bool case_sensitive);

}  // namespace base
