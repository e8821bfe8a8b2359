/*
 * Reads decimal numbers from header text digit by digit. One reader accepts a leading integer and
 * ignores the rest; the other takes the whole text or gives nothing.
 */
#include "net/protocols/header_numbers.h"

namespace zarvo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

int64_t headerIntegerValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    int digit = text[i] - '0';
    // Checked before multiplying, as signed overflow is undefined: 922337203685477580 still
    // accepts a 7, but an 8 saturates.
    if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::optional<int64_t> headerContentLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) i++;
  // Without this, blank text would come back as a length of 0.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int digit = text[i] - '0';
    if (value > (INT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace zarvo
