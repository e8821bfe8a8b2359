/*
 * Decodes UTF-8 through one strict routine that the other two functions build on: the check stops
 * at the first malformed sequence, the prefix steps over it. The decoder advances the index on
 * failure too, so loops over it end.
 */
#include "sdk/foundation/utf8.h"

#include <cstring>

namespace sdk {

bool ReadUtf8CodePoint(std::string_view text, size_t* index, uint32_t* codePoint) {
  const size_t i = *index;
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  if (lead < 0x80) {
    *codePoint = lead;
    *index = i + 1;
    return true;
  }
  size_t extra;
  uint32_t c;
  uint32_t min;
  // C0 and C1 could only begin overlong forms, and 80 to BF only continue a character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    *index = i + 1;
    return false;
  }
  *index = i + 1;
  if (text.size() - i <= extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // E0 80 80 decodes to 0, below the minimum 0x800, and is refused as overlong.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *codePoint = c;
  *index = i + 1 + extra;
  return true;
}

bool IsUtf8(std::string_view text) {
  // Most text checked here (keys, addresses, header fields) is ASCII: runs of it are
  // skipped eight bytes at a time.
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      i++;
      continue;
    }
    uint32_t c;
    if (!ReadUtf8CodePoint(text, &i, &c)) return false;
  }
  return true;
}

std::string FirstUTF16Units(std::string_view text, size_t units) {
  size_t index = 0;
  size_t counted = 0;
  while (index < text.size()) {
    size_t next = index;
    uint32_t codePoint = 0;
    ReadUtf8CodePoint(text, &next, &codePoint);
    // A malformed byte leaves codePoint 0 and counts as one unit.
    counted += codePoint > 0xFFFF ? 2 : 1;
    // Leaves before index moves: a surrogate pair with one unit left is dropped whole.
    if (counted > units) break;
    index = next;
  }
  return std::string(text.substr(0, index));
}

}  // namespace sdk
