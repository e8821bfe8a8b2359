// Tests only: reads the client's font data back (quor_font_data_format.h) the way the
// page server would, so that tests compare what was coded with what the fonts say; and
// a glyph source that shows the collection's own fonts at chosen ids only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "vesk/connection/quor_font_data.h"
#include "vesk/connection/quor_font_data_format.h"

namespace quor_test {

// The collection's own fonts at the chosen ids; the other ids hold no font. Counts the
// walks over covered characters.
struct ChosenFonts {
  static inline std::vector<uint16_t> ids;
  static inline int walks = 0;

  static void Install(std::vector<uint16_t> chosen) {
    ids = std::move(chosen);
    walks = 0;
    static const QuorFontGlyphSource source{Count, Describe, NextCovered, Glyph};
    QuorFontGlyphSource_install(&source);
  }

 private:
  static uint16_t Count(NvxFontsCollection* fonts) { return QuorFontGlyphSource_fonts()->fontCount(fonts); }
  static int Describe(NvxFontsCollection* fonts, uint16_t index, NvxFontRef* slot, const char** name, uint8_t* a,
                      uint8_t* b) {
    if (std::find(ids.begin(), ids.end(), index) == ids.end()) return NVX_NOT_FOUND;
    return QuorFontGlyphSource_fonts()->describe(fonts, index, slot, name, a, b);
  }
  static bool NextCovered(NvxFontRef* slot, int32_t* ch) {
    if (*ch == 0) ++walks;
    return QuorFontGlyphSource_fonts()->nextCovered(slot, ch);
  }
  static int32_t Glyph(NvxFontRef* slot, int32_t ch) { return QuorFontGlyphSource_fonts()->glyph(slot, ch); }
};

struct DecodedFont {
  uint16_t index = 0;
  uint8_t ascent = 0;
  uint8_t descent = 0;
  std::vector<int32_t> glyphs;  // glyphs[c - 1] for characters 1 to 0xFFFF
  uint32_t widenings = 0;
};

class BitReader {
 public:
  BitReader(const std::string& bytes, size_t start) : bytes_(bytes), bit_(start * 8) {}
  bool Read(uint32_t n, uint32_t* out) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit_) {
      if (bit_ / 8 >= bytes_.size()) return false;
      v = (v << 1) | ((uint8_t(bytes_[bit_ / 8]) >> (7 - bit_ % 8)) & 1);
    }
    *out = v;
    return true;
  }
  void Align() { bit_ = (bit_ + 7) / 8 * 8; }
  size_t byte() const { return bit_ / 8; }

 private:
  const std::string& bytes_;
  size_t bit_;
};

// One glyph stream: the values of characters 1 to 0xFFFF. An empty string, or what is
// wrong with the stream.
inline std::string DecodeGlyphStream(BitReader* in, DecodedFont* font) {
  uint32_t width = QUOR_GLYPH_START_WIDTH;
  int32_t value = 0;
  auto& out = font->glyphs;
  for (;;) {
    if (out.size() > size_t(QUOR_FONT_LAST_CHARACTER)) return "more values than characters";
    uint32_t word = 0;
    if (!in->Read(width, &word)) return "stream cut in a value";
    if (word != 1u << (width - 1)) {
      // A difference in two's complement.
      int32_t difference = int32_t(word << (32 - width)) >> (32 - width);
      value += difference;
      out.push_back(value);
      continue;
    }
    uint32_t code = 0;
    if (!in->Read(2 * width, &code)) return "stream cut in an escape";
    if (code == QUOR_GLYPH_END) break;
    if (code == QUOR_GLYPH_WIDER) {
      if (++width > QUOR_GLYPH_MAX_WIDTH) return "wider than 16 bits";
      ++font->widenings;
    } else if (code == QUOR_GLYPH_NARROWER) {
      return "narrower code";
    } else {
      uint32_t count = code;
      if (code == QUOR_GLYPH_LONG_REPEAT && !in->Read(QUOR_GLYPH_LONG_REPEAT_BITS, &count))
        return "stream cut in a long repeat";
      out.insert(out.end(), count, value);
    }
  }
  in->Align();
  if (out.size() != size_t(QUOR_FONT_LAST_CHARACTER)) return "values for " + std::to_string(out.size()) + " characters";
  return "";
}

// Every font block after the digest. An empty string, or what is wrong.
inline std::string DecodeFontData(const std::string& bytes, uint32_t indexSize, std::vector<DecodedFont>* fonts) {
  if (bytes.size() < QUOR_FONT_DIGEST_SIZE) return "shorter than the digest";
  BitReader in(bytes, QUOR_FONT_DIGEST_SIZE);
  while (in.byte() < bytes.size()) {
    DecodedFont font;
    uint32_t index = 0, ascent = 0, descent = 0;
    if (!in.Read(8 * indexSize, &index) || !in.Read(8, &ascent) || !in.Read(8, &descent)) return "block head cut";
    font.index = uint16_t(index);
    font.ascent = uint8_t(ascent);
    font.descent = uint8_t(descent);
    std::string error = DecodeGlyphStream(&in, &font);
    if (!error.empty()) return "font " + std::to_string(index) + ": " + error;
    fonts->push_back(std::move(font));
  }
  return "";
}

}  // namespace quor_test
