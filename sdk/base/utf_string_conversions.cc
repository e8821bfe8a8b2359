/*
 * Converts with a loop that decodes one code point, moves the index and appends the code point in
 * the other encoding. When a read fails, the loop writes U+FFFD, remembers the failure for its
 * result and goes on from the moved index. No state is kept between calls.
 */
#include "sdk/base/utf_string_conversions.h"

#include <cassert>
#include <cstdint>

#include "sdk/foundation/utf8.h"

namespace base {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

bool ReadUTF8CodePoint(std::string_view text, size_t* index, uint32_t* code_point) {
  return sdk::ReadUtf8CodePoint(text, index, code_point);
}

// The index must be below the text's size, as the first unit is read unchecked. It moves by one
// before any test, so a high surrogate with a wrong partner leaves that partner to be read next.
bool ReadUTF16CodePoint(std::u16string_view text, size_t* index, uint32_t* code_point) {
  size_t i = *index;
  const uint32_t u = text[i];
  *index = i + 1;
  if (u < 0xD800 || u > 0xDFFF) {
    *code_point = u;
    return true;
  }
  if (u <= 0xDBFF && i + 1 < text.size()) {
    const uint32_t low = text[i + 1];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (low >= 0xDC00 && low <= 0xDFFF) {
      *code_point = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      *index = i + 2;
      return true;
    }
  }
  return false;
}

// The branches follow the payload of each length: 7, 11, 16 and 21 bits. U+20AC takes three bytes,
// E2 82 AC.
void AppendUTF8CodePoint(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUTF16CodePoint(uint32_t c, string16* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16>(c));
  } else {
    // The subtraction leaves 20 bits, ten for each half: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    c -= 0x10000;
    out->push_back(static_cast<char16>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16>(0xDC00 + (c & 0x3FF)));
  }
}

bool UTF8ToUTF16(const char* src, size_t src_len, string16* output) {
  output->clear();
  // Enough for any input, since no byte yields more than one unit: a four-byte sequence makes two.
  output->reserve(src_len);
  std::string_view text(src, src_len);
  bool valid = true;
  for (size_t i = 0; i < text.size();) {
    // A run of ASCII (most of what URLs and titles hold) is copied unit for unit.
    size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    if (run > i) {
      const size_t at = output->size();
      output->resize(at + (run - i));
      for (size_t k = 0; k < run - i; ++k) (*output)[at + k] = static_cast<char16>(text[i + k]);
      i = run;
      continue;
    }
    uint32_t c;
    if (!ReadUTF8CodePoint(text, &i, &c)) {
      valid = false;
      c = kReplacement;
    }
    AppendUTF16CodePoint(c, output);
  }
  return valid;
}

string16 UTF8ToUTF16(std::string_view utf8) {
  string16 out;
  UTF8ToUTF16(utf8.data(), utf8.size(), &out);
  return out;
}

bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output) {
  output->clear();
  // An estimate, not a bound: 10 units reserve 15 bytes but can need 30, and the string then
  // grows.
  output->reserve(src_len * 3 / 2);
  std::u16string_view text(src, src_len);
  bool valid = true;
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    if (!ReadUTF16CodePoint(text, &i, &c)) {
      valid = false;
      c = kReplacement;
    }
    AppendUTF8CodePoint(c, output);
  }
  return valid;
}

std::string UTF16ToUTF8(std::u16string_view utf16) {
  std::string out;
  UTF16ToUTF8(utf16.data(), utf16.size(), &out);
  return out;
}

string16 ASCIIToUTF16(std::string_view ascii) {
  string16 out(ascii.size(), u'\0');
  for (size_t i = 0; i < ascii.size(); ++i) {
    assert(static_cast<unsigned char>(ascii[i]) < 0x80);
    out[i] = static_cast<char16>(ascii[i]);
  }
  return out;
}

bool IsStringUTF8(std::string_view text) { return sdk::IsUtf8(text); }

}  // namespace base
