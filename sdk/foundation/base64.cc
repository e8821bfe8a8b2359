/*
 * Turns bytes into Base64 by table lookup, three at a time, and decodes text by one of four rules.
 * For kStrict, kLenient and kUpToPadding a function first settles which characters count, refuses
 * the text if one is outside the alphabet, and hands the rest to DecodeAlphabet. kSkipOthers runs
 * a table-driven loop instead, whose state can outlive a call so that text may come in pieces.
 * Measuring and writing share the same code under each rule, so a measured length is the length
 * written.
 */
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
  // For m = 6 this is 1 * 3 + 2 * 3 / 4 = 4, as floor(18 / 4); multiplying m by 3 first could wrap
  // for a huge m.
  size_t decoded = m / 4 * 3 + (m % 4) * 3 / 4;  // floor(3m / 4) without overflow
  if (!out || capacity < decoded) return int64_t(decoded);
  uint32_t bits = 0;
  int pending = 0;
  uint8_t* w = out;
  for (char c : text) {
    // Bits already written are never cleared: they shift out of the top of the unsigned word, and
    // the narrowing to uint8_t below cuts them off.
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
  // The cast matters where char is signed: there the byte 0xFF reads as -1 and would never equal
  // 0xFF.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r' || static_cast<unsigned char>(c) == 0xFF;
}

int64_t DecodeStrict(std::string_view text, uint8_t* out, size_t capacity) {
  if (text.size() % 4 != 0) return -1;
  size_t padding = 0;
  // A text that is not empty has at least four characters here, so size() - 2 is in range. At most
  // two "=" are taken off; a third stays in counted and fails the alphabet check, as in "====".
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string_view counted = text.substr(0, text.size() - padding);
  if (!AllInAlphabet(counted)) return -1;
  // The last character before the padding carries bits no byte uses: 4 of them before
  // "==", 2 before "=".
  if (padding > 0 && (Base64Value(counted.back()) & (padding == 2 ? 0x0F : 0x03)) != 0) return -1;
  return DecodeAlphabet(counted, out, capacity);
}

int64_t DecodeLenient(std::string_view text, uint8_t* out, size_t capacity) {
  size_t m = text.size();
  while (m > 0 && IsTrailingSpace(text[m - 1])) m--;
  while (m > 0 && text[m - 1] == '=') m--;
  std::string_view counted = text.substr(0, m);
  if (!AllInAlphabet(counted)) return -1;
  return DecodeAlphabet(counted, out, capacity);
}

int64_t DecodeUpToPadding(std::string_view text, uint8_t* out, size_t capacity) {
  // Without "=" find gives npos, and substr then takes the whole text.
  std::string_view counted = text.substr(0, text.find('='));
  if (!AllInAlphabet(counted)) return -1;
  return DecodeAlphabet(counted, out, capacity);
}

// Decoding values of kSkipOthers: 0-63 for the alphabet, kPad for "=", kSkip for everything
// else. Both marks have a bit above the six of a value, so four values OR-ed together tell
// at once whether a group is plain.
constexpr uint8_t kPad = 0x40;
constexpr uint8_t kSkip = 0x80;

struct SkipOthersTable {
  uint8_t value[256];
  constexpr SkipOthersTable() : value() {
    // The fill has to come first, since the two steps after it overwrite the entries that mean
    // something.
    for (int i = 0; i < 256; ++i) value[i] = kSkip;
    for (int i = 0; i < 64; ++i) value[uint8_t(kAlphabet[i])] = uint8_t(i);
    value[uint8_t('=')] = kPad;
  }
};
constexpr SkipOthersTable kSkipOthersValues;

// Decodes a group of four values into out (when Write); answers how many bytes it gives
// and whether it ends the text.
template <bool Write>
inline size_t DecodeGroup(const uint8_t* v, uint8_t* out, bool* ends) {
  // Callers never pass kSkip, so a high bit here can only be kPad.
  if ((v[0] | v[1] | v[2] | v[3]) & 0xC0) {
    *ends = true;
    // One character before the padding holds six bits, too few for a byte, so the group gives
    // nothing but still ends the text.
    if (v[0] == kPad || v[1] == kPad) return 0;
    if (Write) out[0] = uint8_t(v[0] << 2 | v[1] >> 4);
    if (v[2] == kPad) return 1;
    if (Write) out[1] = uint8_t(v[1] << 4 | v[2] >> 2);
    return 2;  // the fourth is "="
  }
  *ends = false;
  if (Write) {
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | v[3];
    out[0] = uint8_t(n >> 16);
    out[1] = uint8_t(n >> 8);
    out[2] = uint8_t(n);
  }
  return 3;
}

template <bool Write>
size_t DecodeSkipOthers(Base64SkipOthersState* state, const uint8_t* in, size_t length, uint8_t* out) {
  if (state->finished) return 0;
  const uint8_t* end = in + length;
  const uint8_t* values = kSkipOthersValues.value;
  size_t written = 0;
  bool ends = false;
  while (in < end && !ends) {
    // The short cut is open only between groups: with characters pending, taking four at once
    // would put their bytes ahead of the started group's.
    if (state->pendingCount == 0 && end - in >= 4) {
      // The common case: four alphabet characters in a row.
      uint8_t v[4] = {values[in[0]], values[in[1]], values[in[2]], values[in[3]]};
      if (((v[0] | v[1] | v[2] | v[3]) & 0xC0) == 0) {
        written += DecodeGroup<Write>(v, Write ? out + written : nullptr, &ends);
        in += 4;
        continue;
      }
    }
    uint8_t v = values[*in++];
    if (v == kSkip) continue;
    // The state keeps table values, not characters, so a group begun in one call is finished by
    // the next without another lookup.
    state->pending[state->pendingCount++] = v;
    if (state->pendingCount == 4) {
      state->pendingCount = 0;
      written += DecodeGroup<Write>(state->pending, Write ? out + written : nullptr, &ends);
    }
  }
  // Kept in the state so that the next call returns at once; `ends` itself lasts only for this
  // call.
  if (ends) state->finished = true;
  return written;
}

int64_t DecodeSkipOthersWhole(std::string_view text, uint8_t* out, size_t capacity) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text.data());
  // Measuring uses up a state, as a "=" sets finished, so the writing pass below begins with a
  // fresh one.
  Base64SkipOthersState measure{};
  size_t length = DecodeSkipOthers<false>(&measure, in, text.size(), nullptr);
  if (out && capacity >= length) {
    Base64SkipOthersState state{};
    DecodeSkipOthers<true>(&state, in, text.size(), out);
  }
  return int64_t(length);
}

}  // namespace

// Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
size_t Base64EncodedLength(size_t length) { return (length + 2) / 3 * 4; }

void Base64Encode(const uint8_t* bytes, size_t length, char* out) {
  char* w = out;
  size_t whole = length - length % 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    w[0] = kAlphabet[group >> 18];
    w[1] = kAlphabet[(group >> 12) & 63];
    w[2] = kAlphabet[(group >> 6) & 63];
    w[3] = kAlphabet[group & 63];
    w += 4;
  }
  if (whole < length) {
    bool two = length - whole == 2;
    // The missing bytes count as zero, which leaves the unused bits zero as kStrict demands. The
    // single byte 0x66 makes the group 0x660000, whose first two values are 25 and 32: "Zg==".
    uint32_t group = uint32_t(bytes[whole]) << 16 | (two ? uint32_t(bytes[whole + 1]) << 8 : 0);
    w[0] = kAlphabet[group >> 18];
    w[1] = kAlphabet[(group >> 12) & 63];
    w[2] = two ? kAlphabet[(group >> 6) & 63] : '=';
    w[3] = '=';
  }
}

std::string Base64Encode(std::string_view bytes) {
  std::string out(Base64EncodedLength(bytes.size()), '\0');
  Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
  return out;
}

int64_t Base64Decode(Base64Rule rule, std::string_view text, uint8_t* out, size_t capacity) {
  switch (rule) {
    case Base64Rule::kStrict: return DecodeStrict(text, out, capacity);
    case Base64Rule::kLenient: return DecodeLenient(text, out, capacity);
    case Base64Rule::kUpToPadding: return DecodeUpToPadding(text, out, capacity);
    case Base64Rule::kSkipOthers: return DecodeSkipOthersWhole(text, out, capacity);
  }
  // Reached only with a value outside the enum.
  return -1;
}

std::optional<std::string> Base64Decode(Base64Rule rule, std::string_view text) {
  // A null out measures first, so the string is made at its exact size and the second call always
  // has room.
  int64_t length = Base64Decode(rule, text, nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string out(size_t(length), '\0');
  Base64Decode(rule, text, reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

size_t Base64DecodeSkipOthers(Base64SkipOthersState* state, const uint8_t* text, size_t length, uint8_t* out) {
  return DecodeSkipOthers<true>(state, text, length, out);
}

}  // namespace sdk
