/*
 * Turns bytes into percent escapes or hexadecimal digits and back. The whole-text functions walk
 * their input once and leave single escapes to the one-byte helpers, adding only the choice of
 * what to escape or how to treat a stray "%".
 */
#include "sdk/foundation/url_escape.h"

namespace sdk {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

}  // namespace

void AppendPercentEscape(std::string* out, unsigned char byte, HexCase hexCase) {
  const char* digits = hexCase == HexCase::kUpper ? kUpperDigits : kLowerDigits;
  out->push_back('%');
  out->push_back(digits[byte >> 4]);
  out->push_back(digits[byte & 15]);
}

std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char c), HexCase hexCase) {
  std::string out;
  // A lower bound: each escaped byte takes three characters, so the string may still grow.
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      out.push_back(c);
    } else {
      AppendPercentEscape(&out, byte, hexCase);
    }
  }
  return out;
}

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t PercentEscapedCutLength(std::string_view text, size_t length) {
  // For "a%2F" a length of 2 or 3 gives 1, while 4 keeps the whole escape.
  if (length >= 1 && text[length - 1] == '%') return length - 1;
  if (length >= 2 && text[length - 2] == '%') return length - 2;
  return length;
}

int PercentEscapedByteAt(std::string_view text, size_t at) {
  // Testing the position first keeps the unsigned subtraction from wrapping when it lies past the
  // end.
  if (at >= text.size() || text.size() - at < 3 || text[at] != '%') return -1;
  int high = HexDigitValue(static_cast<unsigned char>(text[at + 1]));
  int low = HexDigitValue(static_cast<unsigned char>(text[at + 2]));
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::optional<std::string> PercentDecode(std::string_view text, PercentDecodeRule rule) {
  std::string out;
  out.reserve(text.size());
  // The stretches between escapes go over whole: most texts (hosts, paths) have none.
  size_t i = 0;
  while (i < text.size()) {
    size_t percent = text.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, percent - i));
    int byte = PercentEscapedByteAt(text, percent);
    if (byte < 0) {
      if (rule == PercentDecodeRule::kRefuseStray) return std::nullopt;
      out.push_back('%');
      // Steps over the "%" alone, so an escape right behind it still decodes: "%%41" gives "%A".
      i = percent + 1;
      continue;
    }
    out.push_back(static_cast<char>(byte));
    // Decoded bytes are not looked at again, so "%2541" gives "%41" and not "A".
    i = percent + 3;
  }
  return out;
}

void WriteLowerHex(const void* bytes, size_t length, char* out) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; i++) {
    *out++ = kLowerDigits[p[i] >> 4];
    *out++ = kLowerDigits[p[i] & 15];
  }
}

std::string LowerHex(const void* bytes, size_t length) {
  // Sized in full first, because the writer fills raw memory and cannot grow the string.
  std::string out(length * 2, '\0');
  WriteLowerHex(bytes, length, out.data());
  return out;
}

std::string LowerHex(std::string_view bytes) { return LowerHex(bytes.data(), bytes.size()); }

}  // namespace sdk
