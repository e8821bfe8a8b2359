// Single-pixel arithmetic shared by the row functions and the scaler, inline so that the
// loops that use it compile to straight-line code. Native words: a 32-bit pixel of format
// 9 or 10 reads as 0xAARRGGBB, an RGB565 pixel of format 26 as the 16-bit 565 value.
#pragma once

#include <cstdint>

#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_pixel_codec.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace nvx_pixel {

// A pixel of n bytes as a native read gives it (the twin format's value): 2 and 4 bytes
// native, 3 bytes big-endian.
template <int N>
inline uint32_t LoadNative(const uint8_t* p) {
  if constexpr (N == 1) return p[0];
  if constexpr (N == 2) return Load16(p);
  if constexpr (N == 3) return Load<3>(p);
  if constexpr (N == 4) return Load32(p);
  return 0;
}
template <int N>
inline void StoreNative(uint8_t* p, uint32_t v) {
  if constexpr (N == 1) p[0] = uint8_t(v);
  if constexpr (N == 2) Store16(p, v);
  if constexpr (N == 3) Store<3>(p, v);
  if constexpr (N == 4) Store32(p, v);
}
inline uint32_t LoadNativeBytes(const uint8_t* p, int n) {
  switch (n) {
    case 1: return LoadNative<1>(p);
    case 2: return LoadNative<2>(p);
    case 3: return LoadNative<3>(p);
    default: return LoadNative<4>(p);
  }
}
inline void StoreNativeBytes(uint8_t* p, int n, uint32_t v) {
  switch (n) {
    case 1: StoreNative<1>(p, v); break;
    case 2: StoreNative<2>(p, v); break;
    case 3: StoreNative<3>(p, v); break;
    default: StoreNative<4>(p, v); break;
  }
}

// A format's big-endian value as the working colour (premultiplied 0xAARRGGBB).
template <int F>
inline uint32_t ToWorking(uint32_t value) {
  uint32_t c = Unpack<F>(value);
  if constexpr (kNvxPixelFormatInfo[F].alphaKind != NVX_ALPHA_PREMULTIPLIED) c = NvxColor_premultiply(c);
  return c;
}

// 0xAARRGGBB and 0xAABBGGRR into each other.
inline uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16); }

// Bytes R, G, B of 0x??RRGGBB.
inline void StoreRgb(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}
inline uint32_t LoadRgb(const uint8_t* p) { return Load<3>(p); }

// 0x??RRGGBB narrowed to RGB565 and to 5-5-5 with bit 0 set (truncating).
inline uint32_t ArgbTo565(uint32_t v) { return ((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F); }
inline uint32_t ArgbTo5551(uint32_t v) { return ((v >> 8) & 0xF800) | ((v >> 5) & 0x07C0) | ((v >> 2) & 0x003E) | 1; }
// The fields widened by their position into 0x00RRGGBB (shifted, not repeated).
inline uint32_t Expand565(uint32_t v) { return ((v & 0xF800) << 8) | ((v & 0x07E0) << 5) | ((v & 0x001F) << 3); }
inline uint32_t Expand5551(uint32_t v) { return ((v & 0xF800) << 8) | ((v & 0x07C0) << 5) | ((v & 0x003E) << 2); }

// Each byte of v times f (0-256), >> 8.
inline uint32_t ScaleChannels(uint32_t v, uint32_t f) {
  uint32_t rb = (((v & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
  uint32_t ag = (((v >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
  return rb | ag;
}
// Each byte: (c * cf + d * df) >> 8, for weights whose sum is at most 256.
inline uint32_t MixChannels(uint32_t c, uint32_t cf, uint32_t d, uint32_t df) {
  uint32_t rb = ((((c & 0x00FF00FFu) * cf) + ((d & 0x00FF00FFu) * df)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((((c >> 8) & 0x00FF00FFu) * cf) + (((d >> 8) & 0x00FF00FFu) * df)) & 0xFF00FF00u;
  return rb | ag;
}
// Per channel, alpha included: v_c * (m_c + 1) >> 8.
inline uint32_t ModulateChannels(uint32_t v, uint32_t m) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((v >> shift) & 0xFF) * (((m >> shift) & 0xFF) + 1)) >> 8) << shift;
  return out;
}
// Premultiplied source over destination, all four channels.
inline uint32_t OverPremultiplied(uint32_t s, uint32_t d) { return s + ScaleChannels(d, 256 - (s >> 24)); }

// Premultiplied native 0xAARRGGBB over the bytes X, R, G, B (X written as 0).
inline void Over10To2Pixel(uint8_t* px, uint32_t v) {
  uint32_t a = v >> 24;
  if (a == 0) return;
  if (a != 255) v += ScaleChannels(__builtin_bswap32(Load32(px)), 256 - a);
  Store32(px, __builtin_bswap32(v & 0x00FFFFFFu));
}

// Premultiplied native 0xAARRGGBB of alpha 1-254 over bytes R, G, B.
inline void Over10To12Pixel(uint8_t* px, uint32_t v) {
  uint32_t inv = 256 - (v >> 24);
  px[0] = uint8_t(((v >> 16) & 0xFF) + ((px[0] * inv) >> 8));
  px[1] = uint8_t(((v >> 8) & 0xFF) + ((px[1] * inv) >> 8));
  px[2] = uint8_t((v & 0xFF) + ((px[2] * inv) >> 8));
}

// The value A << 16 | premultiplied 565 over a native RGB565 word.
inline void Over13To26Pixel(uint8_t* px, uint32_t v) {
  uint32_t a = v >> 16;
  if (a == 0) return;
  uint32_t c = v & 0xFFFF;
  if (a != 255) {
    uint32_t d = Load16(px), inv = 256 - a;
    c = (((c >> 11) + (((d >> 11) * inv) >> 8)) << 11) | ((((c >> 5) & 0x3F) + ((((d >> 5) & 0x3F) * inv) >> 8)) << 5) |
        ((c & 0x1F) + (((d & 0x1F) * inv) >> 8));
  }
  Store16(px, c);
}

// The value A << 16 | premultiplied 5-5-5-1 over a native 5-5-5 word, bit 0 kept 1.
inline void Over14To30Pixel(uint8_t* px, uint32_t v) {
  uint32_t a = v >> 16;
  if (a == 0) return;
  uint32_t c = v & 0xFFFE;
  if (a != 255) {
    uint32_t d = Load16(px), inv = 256 - a;
    c = (((c >> 11) + (((d >> 11) * inv) >> 8)) << 11) | ((((c >> 6) & 0x1F) + ((((d >> 6) & 0x1F) * inv) >> 8)) << 6) |
        ((((c >> 1) & 0x1F) + ((((d >> 1) & 0x1F) * inv) >> 8)) << 1);
  }
  Store16(px, c | 1);
}

// Premultiplied 0xAARRGGBB over a native RGB565 word, without dithering.
inline void PremultipliedOver565(uint8_t* px, uint32_t v) {
  uint32_t a = v >> 24;
  if (a == 0) return;
  if (a == 255) {
    Store16(px, ArgbTo565(v));
    return;
  }
  Store16(px, ArgbTo565(v + ScaleChannels(Expand565(Load16(px)), 256 - a)));
}

// RGB565 source values multiplied by a premultiplied colour, channel by channel
// ((C channel + 1) >> 8), and put over the destination with the colour's alpha.
struct Tint565 {
  uint32_t inv, mr, mg, mb;
  explicit Tint565(uint32_t premultiplied)
      : inv(256 - (premultiplied >> 24)),
        mr(((premultiplied >> 16) & 0xFF) + 1),
        mg(((premultiplied >> 8) & 0xFF) + 1),
        mb((premultiplied & 0xFF) + 1) {}
  void apply(uint8_t* px, uint32_t sv) const {
    uint32_t dv = Load16(px);
    uint32_t r = ((sv >> 11) * mr >> 8) + (((dv >> 11) * inv) >> 8);
    uint32_t g = (((sv >> 5) & 0x3F) * mg >> 8) + ((((dv >> 5) & 0x3F) * inv) >> 8);
    uint32_t b = ((sv & 0x1F) * mb >> 8) + (((dv & 0x1F) * inv) >> 8);
    Store16(px, r << 11 | g << 5 | b);
  }
};

}  // namespace nvx_pixel
