#include "sdk/foundation/base64.h"

namespace sdk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool AllInAlphabet(std::string_view text) {
  for (char c : text) {
    if (Base64Value(c) < 0) return false;
  }
  return true;
}

// Decodes characters already known to be of the alphabet: floor(3m / 4) bytes of m
// characters, the bits after the last whole byte dropped. Writes only when there is room.
int64_t DecodeAlphabet(std::string_view text, uint8_t* out, size_t capacity) {
  size_t m = text.size();
  size_t decoded = m / 4 * 3 + (m % 4) * 3 / 4;  // floor(3m / 4) without overflow
  if (!out || capacity < decoded) return int64_t(decoded);
  uint32_t bits = 0;
  int pending = 0;
  uint8_t* w = out;
  for (char c : text) {
    bits = (bits << 6) | uint32_t(Base64Value(c));
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      *w++ = uint8_t(bits >> pending);
    }
  }
  return int64_t(decoded);
}

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r' || static_cast<unsigned char>(c) == 0xFF;
}

std::optional<std::string> Decoded(std::string_view text, int64_t (*decode)(std::string_view, uint8_t*, size_t)) {
  int64_t length = decode(text, nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string out(size_t(length), '\0');
  decode(text, reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

}  // namespace

size_t Base64EncodedLength(size_t length) { return (length + 2) / 3 * 4; }

void Base64Encode(const uint8_t* bytes, size_t length, char* out) {
  char* w = out;
  for (size_t i = 0; i < length; i += 3) {
    size_t n = length - i < 3 ? length - i : 3;
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (n > 1) group |= uint32_t(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    *w++ = kAlphabet[group >> 18];
    *w++ = kAlphabet[(group >> 12) & 63];
    *w++ = n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    *w++ = n > 2 ? kAlphabet[group & 63] : '=';
  }
}

std::string Base64Encode(std::string_view bytes) {
  std::string out(Base64EncodedLength(bytes.size()), '\0');
  Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
  return out;
}

int64_t Base64DecodeStrict(std::string_view text, uint8_t* out, size_t capacity) {
  if (text.size() % 4 != 0) return -1;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string_view counted = text.substr(0, text.size() - padding);
  if (!AllInAlphabet(counted)) return -1;
  // The last character before the padding carries bits no byte uses: 4 of them before
  // "==", 2 before "=".
  if (padding > 0 && (Base64Value(counted.back()) & (padding == 2 ? 0x0F : 0x03)) != 0) return -1;
  return DecodeAlphabet(counted, out, capacity);
}

std::optional<std::string> Base64DecodeStrict(std::string_view text) { return Decoded(text, Base64DecodeStrict); }

int64_t Base64DecodeLenient(std::string_view text, uint8_t* out, size_t capacity) {
  size_t m = text.size();
  while (m > 0 && IsTrailingSpace(text[m - 1])) m--;
  while (m > 0 && text[m - 1] == '=') m--;
  std::string_view counted = text.substr(0, m);
  if (!AllInAlphabet(counted)) return -1;
  return DecodeAlphabet(counted, out, capacity);
}

std::optional<std::string> Base64DecodeLenient(std::string_view text) { return Decoded(text, Base64DecodeLenient); }

int64_t Base64DecodeUpToPadding(std::string_view text, uint8_t* out, size_t capacity) {
  std::string_view counted = text.substr(0, text.find('='));
  if (!AllInAlphabet(counted)) return -1;
  return DecodeAlphabet(counted, out, capacity);
}

}  // namespace sdk
