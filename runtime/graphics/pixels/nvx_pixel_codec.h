// Reading and writing single pixels of every format: the field layouts of
// nvx_pixel_format.h as compile-time tables, so that a loop instantiated for one format
// compiles to plain shifts and masks. Used by the colour conversion and the row functions.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace nvx_pixel {

// These mark the cases that field positions and widths alone cannot express. Unpack applies the
// limit to alpha and Pack applies the single alpha bit.
enum Special : uint8_t {
  kPlain = 0,
  kLimitToAlpha = 1,  // 13, 14: premultiplied colour never exceeds the alpha
  kAlphaBit = 2,      // 27, 28: alpha 0 writes 0, any other alpha sets the bit
  // Colour widths of 0 already give the right result here: Unpack reads 0x80 as 0x80FFFFFF, and
  // Pack keeps only the top byte.
  kAlphaOnly = 3,     // 31
};

// Shifts count from bit 0 of the unswapped value. A width of 0 means the channel is absent, and
// its shift is then ignored.
struct Layout {
  uint8_t aShift, aBits, rShift, rBits, gShift, gBits, bShift, bBits;
  bool swap16;       // the value is the swapped 16-bit value of the base layout
  // Pack starts from these bits; Unpack never looks at them.
  uint16_t setBits;  // bits always written as 1 (before swapping)
  Special special;
};

// Indexed by format code, so the order of rows must follow NvxPixelFormat. Straight and
// premultiplied forms such as 0 and 1 share the same fields, because Unpack and Pack neither
// multiply nor divide by alpha.
inline constexpr Layout kLayouts[NVX_PIXEL_FORMAT_COUNT] = {
    {24, 8, 16, 8, 8, 8, 0, 8, false, 0, kPlain},         // 0
    {24, 8, 16, 8, 8, 8, 0, 8, false, 0, kPlain},         // 1
    {0, 0, 16, 8, 8, 8, 0, 8, false, 0, kPlain},          // 2
    {0, 8, 24, 8, 16, 8, 8, 8, false, 0, kPlain},         // 3
    {0, 8, 24, 8, 16, 8, 8, 8, false, 0, kPlain},         // 4
    {0, 0, 24, 8, 16, 8, 8, 8, false, 0, kPlain},         // 5
    {24, 8, 0, 8, 8, 8, 16, 8, false, 0, kPlain},         // 6
    {24, 8, 0, 8, 8, 8, 16, 8, false, 0, kPlain},         // 7
    {0, 0, 0, 8, 8, 8, 16, 8, false, 0, kPlain},          // 8
    {0, 8, 8, 8, 16, 8, 24, 8, false, 0, kPlain},         // 9
    {0, 8, 8, 8, 16, 8, 24, 8, false, 0, kPlain},         // 10
    {0, 0, 8, 8, 16, 8, 24, 8, false, 0, kPlain},         // 11
    {0, 0, 16, 8, 8, 8, 0, 8, false, 0, kPlain},          // 12
    {16, 8, 11, 5, 5, 6, 0, 5, false, 0, kLimitToAlpha},  // 13
    {16, 8, 11, 5, 6, 5, 1, 5, false, 1, kLimitToAlpha},  // 14
    {18, 6, 12, 6, 6, 6, 0, 6, false, 0, kPlain},         // 15
    {0, 0, 12, 6, 6, 6, 0, 6, false, 0, kPlain},          // 16
    {12, 4, 8, 4, 4, 4, 0, 4, false, 0, kPlain},          // 17
    {0, 0, 8, 4, 4, 4, 0, 4, false, 0, kPlain},           // 18
    {4, 4, 0, 4, 12, 4, 8, 4, false, 0, kPlain},          // 19
    {0, 0, 0, 4, 12, 4, 8, 4, false, 0, kPlain},          // 20
    {0, 4, 12, 4, 8, 4, 4, 4, false, 0, kPlain},          // 21
    {8, 4, 4, 4, 0, 4, 12, 4, false, 0, kPlain},          // 22
    {6, 2, 4, 2, 2, 2, 0, 2, false, 0, kPlain},           // 23
    {0, 0, 4, 2, 2, 2, 0, 2, false, 0, kPlain},           // 24
    {0, 0, 11, 5, 5, 6, 0, 5, false, 0, kPlain},          // 25
    {0, 0, 11, 5, 5, 6, 0, 5, true, 0, kPlain},           // 26
    {0, 1, 11, 5, 6, 5, 1, 5, false, 0, kAlphaBit},       // 27
    {0, 1, 11, 5, 6, 5, 1, 5, true, 0, kAlphaBit},        // 28
    {0, 0, 11, 5, 6, 5, 1, 5, false, 1, kPlain},          // 29
    {0, 0, 11, 5, 6, 5, 1, 5, true, 1, kPlain},           // 30
    {0, 8, 0, 0, 0, 0, 0, 0, false, 0, kAlphaOnly},       // 31
};

// An n-bit channel widened to 8 bits by repeating its top bits; a missing channel is 255.
constexpr uint32_t Widen(uint32_t c, int bits) {
  // Needs c below 1 << bits. Repeating the top bits makes a full field reach 255: the 5-bit 31
  // gives 248 | 7, and 17 gives 136 | 4 = 140. A width not listed comes back unwidened.
  switch (bits) {
    case 0: return 255;
    case 1: return c ? 255 : 0;
    case 2: return c * 85;
    case 4: return c * 17;
    case 5: return (c << 3) | (c >> 2);
    case 6: return (c << 2) | (c >> 4);
    default: return c;
  }
}

// Applying it twice gives back the low 16 bits, so Unpack and Pack can share it. Bits above 15 are
// dropped.
constexpr uint32_t Swap16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }

// Returns 0xAARRGGBB. The swap comes first because the shifts describe the unswapped value: 0xF800
// in format 25 and 0x00F8 in format 26 both give 0xFFFF0000.
template <int F>
constexpr uint32_t Unpack(uint32_t v) {
  constexpr Layout L = kLayouts[F];
  if constexpr (L.swap16) v = Swap16(v);
  auto field = [v](int shift, int bits) -> uint32_t {
    return bits ? Widen((v >> shift) & ((1u << bits) - 1), bits) : 255u;
  };
  uint32_t a = field(L.aShift, L.aBits);
  uint32_t r = field(L.rShift, L.rBits);
  uint32_t g = field(L.gShift, L.gBits);
  uint32_t b = field(L.bShift, L.bBits);
  // A widened channel can exceed its alpha: in format 13, alpha 128 with red field 17 gives red
  // 140. Blending that over 255 would add 255 * 128 >> 8 = 127 and reach 267, carrying into the
  // next channel; limited to 128 it ends at 255.
  if constexpr (L.special == kLimitToAlpha) {
    r = r < a ? r : a;
    g = g < a ? g : a;
    b = b < a ? b : a;
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Takes 0xAARRGGBB and truncates without rounding. For format 25, 0xFF8C1234 gives fields 17, 4
// and 6, which make 0x8886.
template <int F>
constexpr uint32_t Pack(uint32_t c) {
  constexpr Layout L = kLayouts[F];
  uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  if constexpr (L.special == kAlphaBit) {
    // Alpha 1 is already enough to set the bit, and Unpack then reads it back as 255.
    if (a == 0) return 0;
    a = 1;
  } else {
    a >>= 8 - L.aBits;
  }
  uint32_t v = L.setBits;
  if constexpr (L.aBits) v |= a << L.aShift;
  if constexpr (L.rBits) v |= (r >> (8 - L.rBits)) << L.rShift;
  if constexpr (L.gBits) v |= (g >> (8 - L.gBits)) << L.gShift;
  if constexpr (L.bBits) v |= (b >> (8 - L.bBits)) << L.bShift;
  // Must come last, since the shifts and setBits above refer to the unswapped value.
  if constexpr (L.swap16) v = Swap16(v);
  return v;
}

// The big-endian value of a pixel of n bytes, and its store.
template <int N>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (N == 1) {
    return p[0];
  } else if constexpr (N == 2) {
    return uint32_t(p[0]) << 8 | p[1];
  } else if constexpr (N == 3) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  } else {
    // Taken for any N other than 1 to 3. memcpy allows an unaligned p, and the byte swap yields
    // the big-endian value on a little-endian processor.
    uint32_t w;
    std::memcpy(&w, p, 4);
    return __builtin_bswap32(w);
  }
}

template <int N>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (N == 1) {
    p[0] = uint8_t(v);
  } else if constexpr (N == 2) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
  } else if constexpr (N == 3) {
    // Writes exactly three bytes, so the pixel that follows is left intact.
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
  } else {
    uint32_t w = __builtin_bswap32(v);
    std::memcpy(p, &w, 4);
  }
}

// Native-endian words.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline void Store32(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }
inline uint32_t Load16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
// Keeps the low 16 bits of w; anything above them is dropped.
inline void Store16(uint8_t* p, uint32_t w) {
  uint16_t h = uint16_t(w);
  std::memcpy(p, &h, 2);
}

}  // namespace nvx_pixel
