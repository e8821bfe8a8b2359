#include "sdk/base/string_util.h"

#include <cstring>

namespace base {
namespace {

char ToLowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

template <typename Str, typename IsSpace>
TrimPositions Trim(const Str& input, TrimPositions positions, Str* output, IsSpace is_space) {
  size_t begin = 0;
  size_t end = input.size();
  if (positions & TRIM_LEADING)
    while (begin < end && is_space(input[begin])) ++begin;
  if (positions & TRIM_TRAILING)
    while (end > begin && is_space(input[end - 1])) --end;
  if (begin == end && !input.empty()) {
    output->clear();
    return positions;  // all white space: trimmed from whichever ends were asked for
  }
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

TrimPositions TrimWhitespaceASCII(const std::string& input, TrimPositions positions,
                                  std::string* output) {
  return Trim(input, positions, output,
              [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string StringToLowerASCII(std::string text) {
  for (char& c : text) c = ToLowerASCII(c);
  return text;
}

bool LowerCaseEqualsASCII(const std::string& a, const char* lower_ascii) {
  const size_t n = std::strlen(lower_ascii);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (ToLowerASCII(a[i]) != lower_ascii[i]) return false;
  return true;
}

bool StartsWithASCII(const std::string& str, const std::string& prefix, bool case_sensitive) {
  if (str.size() < prefix.size()) return false;
  if (case_sensitive) return str.compare(0, prefix.size(), prefix) == 0;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ToLowerASCII(str[i]) != ToLowerASCII(prefix[i])) return false;
  return true;
}

bool EndsWith(const std::string& str, const std::string& suffix, bool case_sensitive) {
  if (str.size() < suffix.size()) return false;
  const size_t off = str.size() - suffix.size();
  if (case_sensitive) return str.compare(off, suffix.size(), suffix) == 0;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (ToLowerASCII(str[off + i]) != ToLowerASCII(suffix[i])) return false;
  return true;
}

}  // namespace base
