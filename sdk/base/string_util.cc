/*
 * Trims UTF-16 strings: a template narrows a range from both ends using a caller's predicate, and
 * the public function supplies the Unicode test.
 */
#include "sdk/base/string_util.h"

namespace base {
namespace {

template <typename Str, typename IsSpace>
TrimPositions Trim(const Str& input, TrimPositions positions, Str* output, IsSpace is_space) {
  size_t begin = 0;
  size_t end = input.size();
  if (positions & TRIM_LEADING)
    while (begin < end && is_space(input[begin])) ++begin;
  if (positions & TRIM_TRAILING)
    while (end > begin && is_space(input[end - 1])) --end;
  // For two spaces and TRIM_ALL the leading loop consumes everything, so comparing end with the
  // size would miss the trailing side.
  if (begin == end && !input.empty()) {
    output->clear();
    return positions;  // all white space: trimmed from whichever ends were asked for
  }
  // The flags are computed before output is assigned, because output may be the same string as
  // input.
  int trimmed = TRIM_NONE;
  if (begin > 0) trimmed |= TRIM_LEADING;
  if (end < input.size()) trimmed |= TRIM_TRAILING;
  *output = input.substr(begin, end - begin);
  return static_cast<TrimPositions>(trimmed);
}

}  // namespace

bool IsUnicodeWhitespace(char16 c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

TrimPositions TrimWhitespace(const string16& input, TrimPositions positions, string16* output) {
  return Trim(input, positions, output, IsUnicodeWhitespace);
}

}  // namespace base
