// The client's font data as the page server reads it: parameter 6 (the font data) and
// parameter 28 (the font table). Big-endian; the glyph streams are bit streams written
// most significant bit first.
//
// Parameter 6:
//   digest (32)        SHA-256 of 0x01, 0x02 and the platform version string
//   then, only when the server asks for the full description, for each font id of the
//   collection that holds a font, in id order:
//     font index (1 or 2)   the id; 2 bytes when parameter 0 is 16 or more (it is 16)
//     ascent (1)            the font's ascent and descent in whole pixels at scale 1 (as
//     descent (1)           its metrics object gives them); a value above 255 is stored
//                           as 255, one below 0 as 0
//     glyph stream          the glyph numbers of characters 1 to 0xFFFF, coded below,
//                           ended by the end code and zero bits to a byte boundary
//
// Glyph stream: a width w (4 at the start of each font), the last value v (0), the last
// difference d (none) and a repeat count r (0). The escape word of width w is 2^(w-1).
//   - a value x: when x - v is 0 and d was 0, r grows; otherwise the pending repeats go
//     out, the width grows while |x - v| does not fit below 2^(w-1) (escape word, then 1
//     in 2w bits; w + 1, never above 16), then x - v in w bits (two's complement)
//     becomes d and x becomes v;
//   - pending repeats: up to 3 are the last difference written r times in w bits; more
//     are the escape word and r in 2w bits, or, when r does not fit below 2^(2w-1), the
//     escape word, 2 in 2w bits and r in 16 bits;
//   - end of a font: the pending repeats, the escape word and 3 in 2w bits, zero bits to
//     the byte boundary.
// Escape codes in 2w bits: 0 narrower (never written), 1 wider, 2 long repeat, 3 end of
// font, 4 and up a repeat count.
//
// Characters of a font: each skip range below is one run of the glyph number of its
// first character; a character the font covers has its glyph number; a run of characters
// it does not cover, up to the next covered character or skip range, has the glyph the
// font gives the character just before that next covered one (0 when unknown).
//
// Parameter 28, for each family run of the collection: first font index and number of
// fonts (2 bytes each with 2-byte indexes, else 1 each), style bits (((flags >> 12) & 3)
// << 2 | ((flags >> 9) & 3)), name length (1), name.
#pragma once

#include <cstdint>

constexpr uint32_t QUOR_FONT_DIGEST_SIZE = 32;
constexpr uint8_t QUOR_FONT_DIGEST_PREFIX[2] = {0x01, 0x02};
constexpr uint32_t QUOR_GLYPH_START_WIDTH = 4;
constexpr uint32_t QUOR_GLYPH_MAX_WIDTH = 16;
constexpr uint32_t QUOR_GLYPH_LONG_REPEAT_BITS = 16;
constexpr int32_t QUOR_FONT_FIRST_CHARACTER = 1;
constexpr int32_t QUOR_FONT_LAST_CHARACTER = 0xFFFF;
constexpr int32_t QUOR_FONT_METRIC_MAX = 255;

enum QuorGlyphEscape : uint32_t {
  QUOR_GLYPH_NARROWER = 0,
  QUOR_GLYPH_WIDER = 1,
  QUOR_GLYPH_LONG_REPEAT = 2,
  QUOR_GLYPH_END = 3,
  QUOR_GLYPH_REPEAT_MIN = 4,
};

struct QuorSkipRange {
  int32_t first, last;  // inclusive
};
constexpr QuorSkipRange QUOR_FONT_SKIP_RANGES[] = {
    {0x0001, 0x001F}, {0x07FB, 0x08FF}, {0x1B7D, 0x1CFF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FBF}, {0xA4C7, 0xA6FF}, {0xAC00, 0xD7A3}, {0xD800, 0xFAFF},
};
