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

void WriteLowerHex(const void* bytes, size_t length, char* out) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; i++) {
    *out++ = kLowerDigits[p[i] >> 4];
    *out++ = kLowerDigits[p[i] & 15];
  }
}

std::string LowerHex(const void* bytes, size_t length) {
  std::string out(length * 2, '\0');
  WriteLowerHex(bytes, length, out.data());
  return out;
}

std::string LowerHex(std::string_view bytes) { return LowerHex(bytes.data(), bytes.size()); }

}  // namespace sdk
