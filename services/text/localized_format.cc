#include "services/text/localized_format.h"

#include <cstddef>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the length modifier at `at` (0 when there is none).
size_t LengthModifier(const std::string& text, size_t at) {
  if (at >= text.size()) return 0;
  char c = text[at];
  if ((c == 'h' || c == 'l') && at + 1 < text.size() && text[at + 1] == c) return 2;
  return (c == 'h' || c == 'l' || c == 'q' || c == 'z' || c == 't' || c == 'j') ? 1 : 0;
}

}  // namespace

std::string FillLocalizedFormat(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(format.size());
  size_t next = 0;  // the value the next unnumbered conversion takes
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // "%" [digits "$"] [length] conversion
    size_t at = i + 1;
    size_t position = 0;  // 1-based; 0 for the next value
    bool numbered = false;
    size_t digits = at;
    while (digits < format.size() && IsDigit(format[digits]) && digits - at < 4) digits++;
    if (digits > at && digits < format.size() && format[digits] == '$') {
      numbered = true;
      position = std::stoul(format.substr(at, digits - at));
      at = digits + 1;
    }
    size_t modifier = LengthModifier(format, at);
    at += modifier;
    char conversion = at < format.size() ? format[at] : '\0';
    bool known = conversion == 'd' || conversion == 'i' || conversion == 'u' || (conversion == '@' && !modifier);
    size_t index = position ? position - 1 : next;
    if (!known || (numbered && position == 0) || index >= values.size()) {
      out += '%';  // left as written, from the character after the percent sign
      i++;
      continue;
    }
    out += values[index];
    if (!position) next++;
    i = at + 1;
  }
  return out;
}
