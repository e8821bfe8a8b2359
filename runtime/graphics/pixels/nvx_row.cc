#include "runtime/graphics/pixels/nvx_row.h"

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The rows for eight pixels at a time are built beside the baseline ones on x86-64.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define NVX_WIDE_ROWS 1
#include <immintrin.h>
#else
#define NVX_WIDE_ROWS 0
#endif

#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_codec.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_row_inline.h"

using namespace nvx_pixel;

namespace {

// ---- copying converters ----

void CopyBytes(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  std::memmove(d, s, size_t(n) * size_t(p->sourceBytes));
}

void Swap32(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Store32(d + 4 * i, __builtin_bswap32(Load32(s + 4 * i)));
}

void Copy9To3(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Store32(d + 4 * i, SwapRedBlue(Load32(s + 4 * i)));
}

void Copy9To4(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Store32(d + 4 * i, SwapRedBlue(NvxColor_premultiply(Load32(s + 4 * i))));
}

void Copy12To2(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* px = s + 3 * i;
    Store32(d + 4 * i, uint32_t(px[0]) << 8 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 24);
  }
}

void Copy32To12(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) StoreRgb(d + 3 * i, Load32(s + 4 * i));
}

void Copy9To13(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v = NvxColor_premultiply(Load32(s + 4 * i));
    uint32_t c = ArgbTo565(v);
    uint8_t* px = d + 3 * i;
    px[0] = uint8_t(v >> 24);
    px[1] = uint8_t(c >> 8);
    px[2] = uint8_t(c);
  }
}

void Copy32To26(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i maskR = _mm_set1_epi32(0xF800), maskG = _mm_set1_epi32(0x07E0), maskB = _mm_set1_epi32(0x001F);
  auto narrow = [&](__m128i v) {
    __m128i c = _mm_or_si128(
        _mm_and_si128(_mm_srli_epi32(v, 8), maskR),
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 5), maskG), _mm_and_si128(_mm_srli_epi32(v, 3), maskB)));
    // Sign-extended from 16 bits so that the saturating pack keeps every bit.
    return _mm_srai_epi32(_mm_slli_epi32(c, 16), 16);
  };
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_packs_epi32(narrow(a), narrow(b)));
  }
#endif
  for (; i < n; ++i) Store16(d + 2 * i, ArgbTo565(Load32(s + 4 * i)));
}

void Copy11To30(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Store16(d + 2 * i, ArgbTo5551(Load32(s + 4 * i)));
}

// ---- compositors ----

void Over10To2(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Over10To2Pixel(d + 4 * i, Load32(s + 4 * i));
}

void Over10To12(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  int32_t i = 0;
  while (i < n) {
    uint32_t v = Load32(s + 4 * i);
    uint32_t a = v >> 24;
    // Runs of fully opaque pixels are common in pictures; store them without blending.
    while (a == 255) {
      StoreRgb(d + 3 * i, v);
      if (++i == n) return;
      v = Load32(s + 4 * i);
      a = v >> 24;
    }
    if (a != 0) Over10To12Pixel(d + 3 * i, v);
    ++i;
  }
}

void White31To2(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 4 * i;
    Store32(px, a == 255 ? 0xFFFFFFFFu : a * 0x01010101u + ScaleChannels(Load32(px), 256 - a));
  }
}

void White31To12(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 3 * i;
    if (a == 255) {
      px[0] = px[1] = px[2] = 255;
      continue;
    }
    uint32_t inv = 256 - a;
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(a + ((px[c] * inv) >> 8));
  }
}

// Straight 0xAARRGGBB over a native RGB565 word.
inline void StraightOver565(uint8_t* px, uint32_t v) {
  uint32_t a = v >> 24;
  if (a == 0) return;
  if (a == 255) {
    Store16(px, ArgbTo565(v));
    return;
  }
  uint32_t dst = Expand565(Load16(px));
  uint32_t inv = 256 - a, sa = a + 1;
  uint32_t r = (((v >> 16) & 0xFF) * sa + ((dst >> 16) & 0xFF) * inv) >> 8;
  uint32_t g = (((v >> 8) & 0xFF) * sa + ((dst >> 8) & 0xFF) * inv) >> 8;
  uint32_t b = ((v & 0xFF) * sa + (dst & 0xFF) * inv) >> 8;
  Store16(px, ArgbTo565(r << 16 | g << 8 | b));
}

void Over9To26(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) StraightOver565(d + 2 * i, Load32(s + 4 * i));
}

void Over3To26(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) StraightOver565(d + 2 * i, SwapRedBlue(Load32(s + 4 * i)));
}

void Over4To26(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) PremultipliedOver565(d + 2 * i, SwapRedBlue(Load32(s + 4 * i)));
}

// The ordered-dither offsets, by (row & 3) * 4 + (column & 3).
constexpr uint8_t kDither[16] = {0, 4, 1, 5, 6, 2, 7, 3, 2, 6, 1, 5, 7, 4, 7, 3};

void Over10To26Dithered(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const uint8_t* matrixRow = kDither + (p->row & 3) * 4;
  int32_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time; columns start at 0, so lane k is column k of the matrix row.
  // Channels sit in 16-bit lanes b, g, r, a per pixel.
  const __m128i zero = _mm_setzero_si128();
  const int16_t g0 = matrixRow[0], g1 = matrixRow[1], g2 = matrixRow[2], g3 = matrixRow[3];
  const __m128i dither01 = _mm_set_epi16(0, g1, int16_t(g1 >> 1), g1, 0, g0, int16_t(g0 >> 1), g0);
  const __m128i dither23 = _mm_set_epi16(0, g3, int16_t(g3 >> 1), g3, 0, g2, int16_t(g2 >> 1), g2);
  // No offset once red or blue reach 248 or green 252.
  const __m128i limit = _mm_set_epi16(32767, 247, 251, 247, 32767, 247, 251, 247);
  const __m128i w256 = _mm_set1_epi16(256);
  const __m128i redBlue = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
  const __m128i green = _mm_set_epi16(0, 0, -1, 0, 0, 0, -1, 0);
  const __m128i place = _mm_set_epi16(0, 2048, 32, 1, 0, 2048, 32, 1);
  auto blend = [&](__m128i src, __m128i dst, __m128i dither) {
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
    __m128i c = _mm_add_epi16(src, _mm_srli_epi16(_mm_mullo_epi16(dst, _mm_sub_epi16(w256, alpha)), 8));
    c = _mm_add_epi16(c, _mm_andnot_si128(_mm_cmpgt_epi16(c, limit), dither));
    __m128i fields =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 3), redBlue), _mm_and_si128(_mm_srli_epi16(c, 2), green));
    // b + 32 g and 2048 r per pixel, then their sum in the even 32-bit lanes.
    __m128i parts = _mm_madd_epi16(fields, place);
    __m128i sums = _mm_add_epi32(parts, _mm_srli_epi64(parts, 32));
    return _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), zero);
    if (_mm_movemask_epi8(transparent) == 0xFFFF) continue;
    const __m128i dv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 2 * i));
    const __m128i d32 = _mm_unpacklo_epi16(dv, zero);
    const __m128i expanded = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(d32, _mm_set1_epi32(0xF800)), 8),
                                          _mm_or_si128(_mm_slli_epi32(_mm_and_si128(d32, _mm_set1_epi32(0x07E0)), 5),
                                                       _mm_slli_epi32(_mm_and_si128(d32, _mm_set1_epi32(0x001F)), 3)));
    __m128i lo = blend(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(expanded, zero), dither01);
    __m128i hi = blend(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(expanded, zero), dither23);
    __m128i words = _mm_unpacklo_epi64(lo, hi);
    words = _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
    __m128i result = _mm_packs_epi32(words, words);
    const __m128i keep = _mm_packs_epi32(transparent, transparent);
    result = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, result));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * i), result);
  }
#endif
  for (; i < n; ++i) {
    uint32_t v = Load32(s + 4 * i);
    uint32_t a = v >> 24;
    if (a == 0) continue;
    uint8_t* px = d + 2 * i;
    uint32_t c = a == 255 ? v : v + ScaleChannels(Expand565(Load16(px)), 256 - a);
    uint32_t g = matrixRow[i & 3];
    uint32_t r8 = (c >> 16) & 0xFF, g8 = (c >> 8) & 0xFF, b8 = c & 0xFF;
    if (r8 < 248) r8 += g;
    if (b8 < 248) b8 += g;
    if (g8 < 252) g8 += g >> 1;
    Store16(px, ArgbTo565(r8 << 16 | g8 << 8 | b8));
  }
}

void Over13To26(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Over13To26Pixel(d + 2 * i, Load<3>(s + 3 * i));
}

// White coverage over a 16-bit destination: each channel a + (dst * (256 - a) >> 8) on the
// fields widened by position; 255 stores all ones.
template <uint32_t (*Expand)(uint32_t), uint32_t (*Narrow)(uint32_t)>
void White31To16(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 2 * i;
    if (a == 255) {
      Store16(px, 0xFFFF);
      continue;
    }
    Store16(px, Narrow(a * 0x010101u + ScaleChannels(Expand(Load16(px)), 256 - a)));
  }
}

void Over14To30(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Over14To30Pixel(d + 2 * i, Load<3>(s + 3 * i));
}

void Copy28To30(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v = Load16(s + 2 * i);
    if (v != 0) Store16(d + 2 * i, v);
  }
}

// ---- premultiplied and straight BGRA (formats 10 and 9) ----
//
// The generic path's arithmetic on native 0xAARRGGBB words, four pixels at a time. Each
// row gives the same bytes as the working reader and writer would: the sums are 32-bit
// adds of the scaled bytes (so even channels above their alpha carry as they do there),
// and dividing out alpha gives the integer quotients (Unpremultiply4).

// One pixel of a source over 9 or 10, as the working writer's steps.
template <bool kSourceStraight, bool kDestinationStraight>
inline void OverBgraPixel(uint8_t* px, uint32_t s) {
  uint32_t w = kSourceStraight ? NvxColor_premultiply(s) : s;
  uint32_t a = w >> 24;
  if (a == 0) return;
  uint32_t d = Load32(px);
  if (kDestinationStraight) d = NvxColor_premultiply(d);
  uint32_t out = a == 255 ? w : OverPremultiplied(w, d);
  Store32(px, kDestinationStraight ? NvxColor_unpremultiply(out) : out);
}

#if defined(__SSE2__)
// Four pixels' channels are worked on in place, two to a 16-bit lane: masked out (blue and
// red) or shifted down (green and alpha) rather than unpacked, which keeps the shuffle unit
// free for what has to be shuffled.
inline __m128i EvenBytes() { return _mm_set1_epi32(0x00FF00FF); }

// Each pixel's 32-bit lane value in both of its 16-bit halves.
inline __m128i PairLanes(__m128i lanes) { return _mm_or_si128(lanes, _mm_slli_epi32(lanes, 16)); }

// Each pixel's alpha, 0-255 in its 32-bit lane.
inline __m128i Alphas(__m128i v) { return _mm_srli_epi32(v, 24); }

// Bytes times factors, >> 8: fEven for blue and red, fOdd for green and alpha, each factor
// (0-256) in the 16-bit half of the pixel's lane that holds the byte. ScaleChannels on four
// pixels when the factors are PairLanes of one per pixel.
inline __m128i ScaleBytes4(__m128i v, __m128i fEven, __m128i fOdd) {
  const __m128i even = EvenBytes();
  __m128i br = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, even), fEven), 8);
  __m128i ga = _mm_andnot_si128(even, _mm_mullo_epi16(_mm_srli_epi16(v, 8), fOdd));
  return _mm_or_si128(br, ga);
}
inline __m128i ScaleChannels4(__m128i v, __m128i f) { return ScaleBytes4(v, f, f); }

// Four pixels premultiplied: colour channels (c * (A + 1)) >> 8, alpha kept (a factor of 256).
inline __m128i Premultiply4(__m128i v) {
  const __m128i a1 = _mm_add_epi32(Alphas(v), _mm_set1_epi32(1));
  return ScaleBytes4(v, PairLanes(a1), _mm_or_si128(a1, _mm_set1_epi32(256 << 16)));
}

// Four pixels divided out as NvxColor_unpremultiply: alpha 0 gives 0, alpha 255 the
// pixel, any other alpha floor(c * 255 / A) per colour channel, at most 255. One division
// for the four, in single precision, with 255 raised by 2^-9: for c <= A the product then
// lies above the exact quotient (the raise exceeds the two roundings of 2^-24 each) and
// less than 255 * 2^-17 + 2^-22 above it, while a quotient that is not whole lies at least
// 1/A below the next integer, so truncating gives the integer quotient.
inline __m128i Unpremultiply4(__m128i v) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i a = Alphas(v);
  const __m128 ratio = _mm_div_ps(_mm_set1_ps(255.0f + 1.0f / 512), _mm_cvtepi32_ps(a));
  const __m128 most = _mm_set1_ps(255.0f);
  auto divide = [&](int shift) {
    __m128 c = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, shift), byte));
    return _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(c, ratio), most)), shift);
  };
  __m128i out = _mm_or_si128(_mm_slli_epi32(a, 24), _mm_or_si128(divide(16), _mm_or_si128(divide(8), divide(0))));
  const __m128i transparent = _mm_cmpeq_epi32(a, _mm_setzero_si128());
  return _mm_andnot_si128(transparent, out);
}

inline bool AllAlpha(__m128i v, uint32_t alpha) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(Alphas(v), _mm_set1_epi32(int32_t(alpha)))) == 0xFFFF;
}
#endif

// Source over 9 or 10, the source premultiplied (10) or straight (9).
template <bool kSourceStraight, bool kDestinationStraight>
void OverBgra(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), w256 = _mm_set1_epi32(256);
  for (; i + 4 <= n; i += 4) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    if (AllAlpha(w, 0)) continue;
    if (kSourceStraight) w = Premultiply4(w);
    // Runs of opaque pixels are common in pictures: stored as they are.
    if (AllAlpha(w, 255)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), w);
      continue;
    }
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    __m128i dp = kDestinationStraight ? Premultiply4(dv) : dv;
    __m128i out = _mm_add_epi32(w, ScaleChannels4(dp, PairLanes(_mm_sub_epi32(w256, Alphas(w)))));
    if (kDestinationStraight) out = Unpremultiply4(out);
    // A pixel of alpha 0 leaves its destination as it was (even with colour in it, or
    // where dividing out what was multiplied in would not give the bytes back).
    __m128i untouched = _mm_cmpeq_epi32(Alphas(w), zero);
    out = _mm_or_si128(_mm_and_si128(untouched, dv), _mm_andnot_si128(untouched, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), out);
  }
#endif
  for (; i < n; ++i) OverBgraPixel<kSourceStraight, kDestinationStraight>(d + 4 * i, Load32(s + 4 * i));
}

// Coverage (format 31) in a colour onto 9 or 10, as the working writer does it: the
// coverage as white premultiplied, tinted by the premultiplied colour (c * (C + 1) >> 8 per
// channel, alpha included), and stored when copying in an opaque colour, else put over.
template <bool kDestinationStraight>
void CoverBgra(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const uint32_t tint = p->premultipliedColour;  // all ones without a colour: no tint
  const bool replace = p->copy && (p->colour >> 24) == 255;
  auto pixel = [&](uint8_t* px, uint32_t a) {
    uint32_t w = ModulateChannels(a * 0x01010101u, tint);
    uint32_t wa = w >> 24;
    if (!replace) {
      if (wa == 0) return;
      if (wa < 255) {
        uint32_t dv = Load32(px);
        w = OverPremultiplied(w, kDestinationStraight ? NvxColor_premultiply(dv) : dv);
      }
    }
    Store32(px, kDestinationStraight ? NvxColor_unpremultiply(w) : w);
  };
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), w256 = _mm_set1_epi32(256), ones = _mm_set1_epi8(-1);
  // The tint's factors, channel + 1, for blue and red and for green and alpha.
  auto factors = [tint](int low, int high) {
    return _mm_set1_epi32(int32_t((((tint >> low) & 0xFF) + 1) | (((tint >> high) & 0xFF) + 1) << 16));
  };
  const __m128i tintEven = factors(0, 16), tintOdd = factors(8, 24);
  // What full coverage stores when it covers what was there: the tint itself, opaque.
  uint32_t full = ModulateChannels(0xFFFFFFFFu, tint);
  if (kDestinationStraight) full = NvxColor_unpremultiply(full);
  const bool fullCovers = (full >> 24) == 255 || replace;
  const __m128i fullPixels = _mm_set1_epi32(int32_t(full));
  auto four = [&](uint32_t coverage, uint8_t* px) {
    if (coverage == 0 && !replace) return;
    if (coverage == 0xFFFFFFFFu && fullCovers) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(px), fullPixels);
      return;
    }
    __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(coverage)), zero);
    a = PairLanes(_mm_unpacklo_epi16(a, zero));
    __m128i out = _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(a, tintEven), 8),
                               _mm_andnot_si128(EvenBytes(), _mm_mullo_epi16(a, tintOdd)));
    if (!replace) {
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
      __m128i dp = kDestinationStraight ? Premultiply4(dv) : dv;
      __m128i wa = Alphas(out);
      out = _mm_add_epi32(out, ScaleChannels4(dp, PairLanes(_mm_sub_epi32(w256, wa))));
      // A tinted coverage of alpha 0 is 0 in every channel (the tint is premultiplied),
      // so over 10 it leaves the pixel as it was by itself; over 9 the pixel must be kept
      // from the round trip through premultiplying. Dividing out every time costs less
      // than a guess, often wrong, at which pixels came out opaque.
      if (kDestinationStraight) {
        __m128i untouched = _mm_cmpeq_epi32(wa, zero);
        out = _mm_or_si128(_mm_and_si128(untouched, dv), _mm_andnot_si128(untouched, Unpremultiply4(out)));
      }
    } else if (kDestinationStraight) {
      out = Unpremultiply4(out);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), out);
  };
  // Text masks are mostly empty or fully covered, sixteen pixels at a time.
  for (; i + 16 <= n; i += 16) {
    const __m128i coverage = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (!replace && _mm_movemask_epi8(_mm_cmpeq_epi8(coverage, zero)) == 0xFFFF) continue;
    uint8_t* px = d + 4 * i;
    if (fullCovers && _mm_movemask_epi8(_mm_cmpeq_epi8(coverage, ones)) == 0xFFFF) {
      for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 16 * k), fullPixels);
      continue;
    }
    for (int k = 0; k < 4; ++k) four(Load32(s + i + 4 * k), px + 16 * k);
  }
  for (; i + 4 <= n; i += 4) four(Load32(s + i), d + 4 * i);
#endif
  for (; i < n; ++i) pixel(d + 4 * i, s[i]);
}

#if NVX_WIDE_ROWS
// ---- eight pixels at a time (AVX2) onto format 9 ----
//
// The same arithmetic as the four-pixel rows on twice the pixels, chosen at run time where
// the processor has AVX2; only these functions are compiled for it. Single-precision
// operations round the same at any width, so the bytes are those of the four-pixel rows.
// Each 128-bit half of a register holds four pixels, and every shuffle stays in its half.
#define NVX_AVX2 __attribute__((target("avx2")))

NVX_AVX2 inline __m256i Alphas8(__m256i v) { return _mm256_srli_epi32(v, 24); }
NVX_AVX2 inline __m256i PairLanes8(__m256i lanes) { return _mm256_or_si256(lanes, _mm256_slli_epi32(lanes, 16)); }

NVX_AVX2 inline __m256i ScaleBytes8(__m256i v, __m256i fEven, __m256i fOdd) {
  const __m256i even = _mm256_set1_epi32(0x00FF00FF);
  __m256i br = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(v, even), fEven), 8);
  __m256i ga = _mm256_andnot_si256(even, _mm256_mullo_epi16(_mm256_srli_epi16(v, 8), fOdd));
  return _mm256_or_si256(br, ga);
}

NVX_AVX2 inline __m256i Premultiply8(__m256i v) {
  const __m256i a1 = _mm256_add_epi32(Alphas8(v), _mm256_set1_epi32(1));
  return ScaleBytes8(v, PairLanes8(a1), _mm256_or_si256(a1, _mm256_set1_epi32(256 << 16)));
}

NVX_AVX2 inline __m256i TruncatedProduct8(__m256i channel, __m256 ratio) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(channel), ratio));
}

// Unpremultiply4's quotients. Each channel is moved into its own 32-bit lane by a byte
// shuffle, and the quotients come back together through saturating packs, which also
// limit them to 255, and one more shuffle that interleaves the channels again.
NVX_AVX2 inline __m256i Unpremultiply8(__m256i v) {
  const __m256i a = Alphas8(v);
  const __m256 ratio = _mm256_div_ps(_mm256_set1_ps(255.0f + 1.0f / 512), _mm256_cvtepi32_ps(a));
  const __m256i greens = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5,
                                          -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
  const __m256i reds = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6,
                                        -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                              9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i b = TruncatedProduct8(_mm256_and_si256(v, _mm256_set1_epi32(0xFF)), ratio);
  const __m256i g = TruncatedProduct8(_mm256_shuffle_epi8(v, greens), ratio);
  const __m256i r = TruncatedProduct8(_mm256_shuffle_epi8(v, reds), ratio);
  const __m256i planes = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, a));
  const __m256i out = _mm256_shuffle_epi8(planes, interleave);
  return _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), out);
}

NVX_AVX2 inline bool AllAlpha8(__m256i v, uint32_t alpha) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(Alphas8(v), _mm256_set1_epi32(int32_t(alpha)))) == -1;
}

// OverBgra<kSourceStraight, true>, eight pixels at a time; the rest of the row by it.
template <bool kSourceStraight>
NVX_AVX2 void OverOntoBgraWide(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const __m256i zero = _mm256_setzero_si256(), w256 = _mm256_set1_epi32(256);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    if (AllAlpha8(w, 0)) continue;
    if (kSourceStraight) w = Premultiply8(w);
    if (AllAlpha8(w, 255)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), w);
      continue;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i f = PairLanes8(_mm256_sub_epi32(w256, Alphas8(w)));
    __m256i out = Unpremultiply8(_mm256_add_epi32(w, ScaleBytes8(Premultiply8(dv), f, f)));
    out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(Alphas8(w), zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), out);
  }
  OverBgra<kSourceStraight, true>(s + 4 * i, d + 4 * i, n - i, p);
}

// Eight pixels of CoverBgra<true>: coverage holds their eight coverage bytes.
struct CoverOntoBgraWide {
  __m256i tintEven, tintOdd, fullPixels;
  bool replace, fullCovers;

  NVX_AVX2 void eight(uint64_t coverage, uint8_t* px) const {
    if (coverage == 0 && !replace) return;
    if (coverage == ~uint64_t(0) && fullCovers) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), fullPixels);
      return;
    }
    const __m256i a = PairLanes8(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(coverage))));
    __m256i out = _mm256_or_si256(_mm256_srli_epi16(_mm256_mullo_epi16(a, tintEven), 8),
                                  _mm256_andnot_si256(_mm256_set1_epi32(0x00FF00FF), _mm256_mullo_epi16(a, tintOdd)));
    if (replace) {
      out = Unpremultiply8(out);
    } else {
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
      const __m256i wa = Alphas8(out);
      const __m256i f = PairLanes8(_mm256_sub_epi32(_mm256_set1_epi32(256), wa));
      out = Unpremultiply8(_mm256_add_epi32(out, ScaleBytes8(Premultiply8(dv), f, f)));
      out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(wa, _mm256_setzero_si256()));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), out);
  }

  NVX_AVX2 static void row(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
    const uint32_t tint = p->premultipliedColour;
    auto factors = [tint](int low, int high) {
      return int32_t((((tint >> low) & 0xFF) + 1) | (((tint >> high) & 0xFF) + 1) << 16);
    };
    CoverOntoBgraWide c;
    c.tintEven = _mm256_set1_epi32(factors(0, 16));
    c.tintOdd = _mm256_set1_epi32(factors(8, 24));
    c.replace = p->copy && (p->colour >> 24) == 255;
    const uint32_t full = NvxColor_unpremultiply(ModulateChannels(0xFFFFFFFFu, tint));
    c.fullCovers = (full >> 24) == 255 || c.replace;
    c.fullPixels = _mm256_set1_epi32(int32_t(full));
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i coverage = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (!c.replace && _mm_movemask_epi8(_mm_cmpeq_epi8(coverage, zero)) == 0xFFFF) continue;
      uint8_t* px = d + 4 * i;
      if (c.fullCovers && _mm_movemask_epi8(_mm_cmpeq_epi8(coverage, ones)) == 0xFFFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), c.fullPixels);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 32), c.fullPixels);
        continue;
      }
      c.eight(uint64_t(_mm_cvtsi128_si64(coverage)), px);
      c.eight(uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(coverage, coverage))), px + 32);
    }
    CoverBgra<true>(s + i, d + 4 * i, n - i, p);
  }
};

bool HasWideRows() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// ---- sixteen pixels at a time (AVX-512) onto format 9 ----
//
// Where the processor has AVX-512 with byte and word operations, the rows onto 9 take
// sixteen pixels at a time: dividing out alpha, most of what these rows cost, then takes
// half the instructions per pixel. The arithmetic is that of the eight-pixel rows; each
// 128-bit quarter of a register holds four pixels and every shuffle stays in its quarter.
#define NVX_AVX512 __attribute__((target("avx512f,avx512bw")))

// GCC 12's own AVX-512 header gives the unmasked operations a pass-through operand that it
// leaves undefined on purpose (`__m512i __Y = __Y;`, ignored by the instruction); once
// inlined here, -Wmaybe-uninitialized reports each such operand, dozens of false reports
// in a header this file cannot change. Only that warning, and only over these rows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

NVX_AVX512 inline __m512i Alphas16(__m512i v) { return _mm512_srli_epi32(v, 24); }
NVX_AVX512 inline __m512i PairLanes16(__m512i lanes) { return _mm512_or_si512(lanes, _mm512_slli_epi32(lanes, 16)); }

NVX_AVX512 inline __m512i ScaleBytes16(__m512i v, __m512i fEven, __m512i fOdd) {
  const __m512i even = _mm512_set1_epi32(0x00FF00FF);
  __m512i br = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_and_si512(v, even), fEven), 8);
  __m512i ga = _mm512_andnot_si512(even, _mm512_mullo_epi16(_mm512_srli_epi16(v, 8), fOdd));
  return _mm512_or_si512(br, ga);
}

NVX_AVX512 inline __m512i Premultiply16(__m512i v) {
  const __m512i a1 = _mm512_add_epi32(Alphas16(v), _mm512_set1_epi32(1));
  return ScaleBytes16(v, PairLanes16(a1), _mm512_or_si512(a1, _mm512_set1_epi32(256 << 16)));
}

NVX_AVX512 inline __m512i TruncatedProduct16(__m512i channel, __m512 ratio) {
  return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(channel), ratio));
}

// Unpremultiply8 on sixteen pixels.
NVX_AVX512 inline __m512i Unpremultiply16(__m512i v) {
  const __m512i a = Alphas16(v);
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512 ratio = _mm512_div_ps(_mm512_set1_ps(255.0f + 1.0f / 512), _mm512_cvtepi32_ps(a));
  const __m512i b = TruncatedProduct16(_mm512_and_si512(v, byte), ratio);
  const __m512i g = TruncatedProduct16(_mm512_and_si512(_mm512_srli_epi32(v, 8), byte), ratio);
  const __m512i r = TruncatedProduct16(_mm512_and_si512(_mm512_srli_epi32(v, 16), byte), ratio);
  const __m512i planes = _mm512_packus_epi16(_mm512_packs_epi32(b, g), _mm512_packs_epi32(r, a));
  const __m512i interleave = _mm512_set4_epi32(0x0F0B0703, 0x0E0A0602, 0x0D090501, 0x0C080400);
  return _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(a, a), _mm512_shuffle_epi8(planes, interleave));
}

// OverBgra<kSourceStraight, true>, sixteen pixels at a time; the rest of the row by the
// eight-pixel row.
template <bool kSourceStraight>
NVX_AVX512 void OverOntoBgraSixteen(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const __m512i w256 = _mm512_set1_epi32(256), alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m512i w = _mm512_loadu_si512(s + 4 * i);
    if (_mm512_test_epi32_mask(w, alpha) == 0) continue;
    if (kSourceStraight) w = Premultiply16(w);
    const __m512i wa = Alphas16(w);
    if (_mm512_cmpeq_epi32_mask(wa, _mm512_set1_epi32(255)) == 0xFFFF) {
      _mm512_storeu_si512(d + 4 * i, w);
      continue;
    }
    const __m512i dv = _mm512_loadu_si512(d + 4 * i);
    const __m512i f = PairLanes16(_mm512_sub_epi32(w256, wa));
    const __m512i out = Unpremultiply16(_mm512_add_epi32(w, ScaleBytes16(Premultiply16(dv), f, f)));
    // Pixels of alpha 0 leave their destination as it was.
    _mm512_storeu_si512(d + 4 * i, _mm512_mask_blend_epi32(_mm512_test_epi32_mask(wa, wa), dv, out));
  }
  OverOntoBgraWide<kSourceStraight>(s + 4 * i, d + 4 * i, n - i, p);
}

// CoverBgra<true>, sixteen pixels at a time.
NVX_AVX512 void CoverOntoBgraSixteen(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const uint32_t tint = p->premultipliedColour;
  auto factors = [tint](int low, int high) {
    return int32_t((((tint >> low) & 0xFF) + 1) | (((tint >> high) & 0xFF) + 1) << 16);
  };
  const __m512i tintEven = _mm512_set1_epi32(factors(0, 16)), tintOdd = _mm512_set1_epi32(factors(8, 24));
  const __m512i even = _mm512_set1_epi32(0x00FF00FF), w256 = _mm512_set1_epi32(256);
  const bool replace = p->copy && (p->colour >> 24) == 255;
  const uint32_t full = NvxColor_unpremultiply(ModulateChannels(0xFFFFFFFFu, tint));
  const bool fullCovers = (full >> 24) == 255 || replace;
  const __m512i fullPixels = _mm512_set1_epi32(int32_t(full));
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i coverage = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (!replace && _mm_movemask_epi8(_mm_cmpeq_epi8(coverage, zero)) == 0xFFFF) continue;
    uint8_t* px = d + 4 * i;
    if (fullCovers && _mm_movemask_epi8(_mm_cmpeq_epi8(coverage, ones)) == 0xFFFF) {
      _mm512_storeu_si512(px, fullPixels);
      continue;
    }
    const __m512i a = PairLanes16(_mm512_cvtepu8_epi32(coverage));
    __m512i out = _mm512_or_si512(_mm512_srli_epi16(_mm512_mullo_epi16(a, tintEven), 8),
                                  _mm512_andnot_si512(even, _mm512_mullo_epi16(a, tintOdd)));
    if (replace) {
      out = Unpremultiply16(out);
    } else {
      const __m512i dv = _mm512_loadu_si512(px);
      const __m512i wa = Alphas16(out);
      const __m512i f = PairLanes16(_mm512_sub_epi32(w256, wa));
      out = Unpremultiply16(_mm512_add_epi32(out, ScaleBytes16(Premultiply16(dv), f, f)));
      out = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(wa, wa), dv, out);
    }
    _mm512_storeu_si512(px, out);
  }
  CoverBgra<true>(s + i, d + 4 * i, n - i, p);
}
#pragma GCC diagnostic pop

bool HasSixteenPixelRows() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}
#endif

void Copy9To10(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                     Premultiply4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i))));
#endif
  for (; i < n; ++i) Store32(d + 4 * i, NvxColor_premultiply(Load32(s + 4 * i)));
}

void Copy10To9(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), AllAlpha(v, 255) ? v : Unpremultiply4(v));
  }
#endif
  for (; i < n; ++i) Store32(d + 4 * i, NvxColor_unpremultiply(Load32(s + 4 * i)));
}

// Opaque sources onto 9 or 10 take alpha 255 and their colour as it is.
void Copy11To10(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), alpha));
#endif
  for (; i < n; ++i) Store32(d + 4 * i, Load32(s + 4 * i) | 0xFF000000u);
}

void Copy12To10(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) Store32(d + 4 * i, 0xFF000000u | LoadRgb(s + 3 * i));
}

// ---- coverage fills in an opaque colour ----

void Cover31To2(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  uint32_t colour = __builtin_bswap32(p->colour);  // the bytes A R G B as a native word
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 4 * i;
    Store32(px, MixChannels(colour, a, Load32(px), 256 - a));
  }
}

void Black31To2(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 4 * i;
    Store32(px, a == 255 ? 0 : ScaleChannels(Load32(px), 256 - a));
  }
}

void Cover31To12(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const uint32_t cr = (p->colour >> 16) & 0xFF, cg = (p->colour >> 8) & 0xFF, cb = p->colour & 0xFF;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 3 * i;
    uint32_t inv = 256 - a;
    px[0] = uint8_t((cr * a + px[0] * inv) >> 8);
    px[1] = uint8_t((cg * a + px[1] * inv) >> 8);
    px[2] = uint8_t((cb * a + px[2] * inv) >> 8);
  }
}

void Black31To12(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams*) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 3 * i;
    uint32_t inv = 256 - a;
    for (int c = 0; c < 3; ++c) px[c] = a == 255 ? 0 : uint8_t((px[c] * inv) >> 8);
  }
}

// Fields of a 16-bit destination: (shift, mask) of red, green and blue.
struct Fields16 {
  uint32_t rShift, gShift, bShift, rMask, gMask, bMask, setBits;
};
constexpr Fields16 k565 = {11, 5, 0, 0x1F, 0x3F, 0x1F, 0};
constexpr Fields16 k5551 = {11, 6, 1, 0x1F, 0x1F, 0x1F, 1};

// Coverage in an opaque colour over a 16-bit destination, per field
// (colour * (a + 1) + dst * (256 - a)) >> 8. A colour none of whose bits survive in the
// destination has zero fields, and the same arithmetic is then the black variant,
// dst * (256 - a) >> 8, with coverage 255 storing only the fixed bits.
template <const Fields16& F>
void CoverFields(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const uint32_t c = p->colour;
  const uint32_t cr = ((c >> 16) & 0xFF) >> (F.rMask == 0x3F ? 2 : 3);
  const uint32_t cg = ((c >> 8) & 0xFF) >> (F.gMask == 0x3F ? 2 : 3);
  const uint32_t cb = (c & 0xFF) >> 3;
  int32_t i = 0;
#if defined(__SSE2__)
  // Eight pixels at a time; every product fits 16 bits (at most 63 * 256 per term).
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), w256 = _mm_set1_epi16(256);
  const __m128i colourR = _mm_set1_epi16(int16_t(cr)), colourG = _mm_set1_epi16(int16_t(cg)),
                colourB = _mm_set1_epi16(int16_t(cb));
  const __m128i maskR = _mm_set1_epi16(int16_t(F.rMask)), maskG = _mm_set1_epi16(int16_t(F.gMask)),
                maskB = _mm_set1_epi16(int16_t(F.bMask)), fixed = _mm_set1_epi16(int16_t(F.setBits));
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)), zero);
    const __m128i untouched = _mm_cmpeq_epi16(a, zero);
    if (_mm_movemask_epi8(untouched) == 0xFFFF) continue;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 2 * i));
    const __m128i ca = _mm_add_epi16(a, one), inv = _mm_sub_epi16(w256, a);
    auto field = [&](__m128i colour, int shift, __m128i mask) {
      __m128i f = _mm_and_si128(_mm_srli_epi16(v, shift), mask);
      f = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(colour, ca), _mm_mullo_epi16(f, inv)), 8);
      return _mm_slli_epi16(f, shift);
    };
    __m128i out = _mm_or_si128(_mm_or_si128(field(colourR, F.rShift, maskR), field(colourG, F.gShift, maskG)),
                               _mm_or_si128(field(colourB, F.bShift, maskB), fixed));
    out = _mm_or_si128(_mm_and_si128(untouched, v), _mm_andnot_si128(untouched, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), out);
  }
#endif
  for (; i < n; ++i) {
    uint32_t a = s[i];
    if (a == 0) continue;
    uint8_t* px = d + 2 * i;
    uint32_t v = Load16(px);
    uint32_t inv = 256 - a, ca = a + 1;
    uint32_t r = (cr * ca + ((v >> F.rShift) & F.rMask) * inv) >> 8;
    uint32_t g = (cg * ca + ((v >> F.gShift) & F.gMask) * inv) >> 8;
    uint32_t b = (cb * ca + ((v >> F.bShift) & F.bMask) * inv) >> 8;
    Store16(px, r << F.rShift | g << F.gShift | b << F.bShift | F.setBits);
  }
}

// ---- readers and writers ----

template <int N>
uint32_t RawReader(const uint8_t* s, const NvxBlitParams*) {
  return LoadNative<N>(s);
}

uint32_t RgbReader(const uint8_t* s, const NvxBlitParams*) { return 0xFF000000u | Load<3>(s); }

template <int F>
uint32_t WorkingReader(const uint8_t* s, const NvxBlitParams*) {
  return ToWorking<F>(Load<kNvxPixelFormatInfo[F].bytesPerPixel>(s));
}

template <int N>
void RawWriter(uint8_t* d, uint32_t v, const NvxBlitParams*) {
  StoreNative<N>(d, v);
}

uint32_t ReadWorking(const uint8_t* d, const NvxBlitParams* p) {
  return NvxColor_convert(LoadNativeBytes(d, p->destinationBytes), p->destinationFormat, NVX_PIXEL_ARGB_PRE);
}

void WriteWorking(uint8_t* d, uint32_t w, const NvxBlitParams* p) {
  StoreNativeBytes(d, p->destinationBytes, NvxColor_convert(w, NVX_PIXEL_ARGB_PRE, p->destinationFormat));
}

// Replaces only for a copy in an opaque colour: a translucent colour blends (it would
// otherwise punch translucent holes into the destination), and so does compositing.
void WorkingWriter(uint8_t* d, uint32_t w, const NvxBlitParams* p) {
  if (p->colour != 0xFFFFFFFFu) w = ModulateChannels(w, p->premultipliedColour);
  if (p->copy && (p->colour >> 24) == 255) {
    WriteWorking(d, w, p);
    return;
  }
  uint32_t a = w >> 24;
  if (a == 0) return;
  if (a < 255) w = OverPremultiplied(w, ReadWorking(d, p));
  WriteWorking(d, w, p);
}

void ConvertWriter(uint8_t* d, uint32_t v, const NvxBlitParams* p) {
  StoreNativeBytes(d, p->destinationBytes, NvxColor_convert(v, p->sourceFormat, p->destinationFormat));
}

void Over10To2Writer(uint8_t* d, uint32_t v, const NvxBlitParams*) { Over10To2Pixel(d, v); }
void Over10To12Writer(uint8_t* d, uint32_t v, const NvxBlitParams*) {
  uint32_t a = v >> 24;
  if (a == 255) {
    StoreRgb(d, v);
  } else if (a != 0) {
    Over10To12Pixel(d, v);
  }
}
void Over13To26Writer(uint8_t* d, uint32_t v, const NvxBlitParams*) { Over13To26Pixel(d, v); }
void Over14To30Writer(uint8_t* d, uint32_t v, const NvxBlitParams*) { Over14To30Pixel(d, v); }

template <size_t... F>
constexpr auto MakeWorkingReaders(std::index_sequence<F...>) {
  return std::array<NvxPixelReader, sizeof...(F)>{&WorkingReader<int(F)>...};
}
constexpr auto kWorkingReaders = MakeWorkingReaders(std::make_index_sequence<NVX_PIXEL_FORMAT_COUNT>());

struct PairEntry {
  int8_t source, destination;
  NvxRowFunction function;
};

constexpr PairEntry kConverters[] = {
    {9, 10, Copy9To10},   {10, 9, Copy10To9},  {11, 10, Copy11To10}, {11, 9, Copy11To10},
    {12, 10, Copy12To10}, {12, 9, Copy12To10}, {9, 3, Copy9To3},     {9, 5, Copy9To3},
    {9, 4, Copy9To4},     {12, 2, Copy12To2},  {9, 12, Copy32To12},  {11, 12, Copy32To12},
    {9, 13, Copy9To13},   {9, 26, Copy32To26}, {11, 26, Copy32To26}, {11, 30, Copy11To30},
};

constexpr PairEntry kCompositors[] = {
    {10, 10, OverBgra<false, false>},
    {9, 10, OverBgra<true, false>},
    {10, 9, OverBgra<false, true>},
    {9, 9, OverBgra<true, true>},
    {31, 10, CoverBgra<false>},
    {31, 9, CoverBgra<true>},
    {10, 2, Over10To2},
    {31, 2, White31To2},
    {10, 12, Over10To12},
    {31, 12, White31To12},
    {9, 26, Over9To26},
    {10, 26, Over10To26Dithered},
    {3, 26, Over3To26},
    {4, 26, Over4To26},
    {13, 26, Over13To26},
    {31, 26, White31To16<Expand565, ArgbTo565>},
    {14, 30, Over14To30},
    {28, 30, Copy28To30},
    {31, 30, White31To16<Expand5551, ArgbTo5551>},
};

template <size_t N>
NvxRowFunction Find(const PairEntry (&table)[N], int32_t source, int32_t destination) {
  for (const PairEntry& e : table) {
    if (e.source == source && e.destination == destination) return e.function;
  }
  return nullptr;
}

std::atomic<bool> gWideRowsEnabled{true};
std::atomic<bool> gSixteenPixelRowsEnabled{true};

bool UseWideRows() {
#if NVX_WIDE_ROWS
  return HasWideRows() && gWideRowsEnabled.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

bool UseSixteenPixelRows() {
#if NVX_WIDE_ROWS
  return UseWideRows() && HasSixteenPixelRows() && gSixteenPixelRowsEnabled.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace

bool NvxRow_wideRowsAvailable(void) { return UseWideRows(); }

void NvxRow_setWideRowsEnabled(bool enabled) { gWideRowsEnabled.store(enabled, std::memory_order_relaxed); }

bool NvxRow_sixteenPixelRowsAvailable(void) { return UseSixteenPixelRows(); }

void NvxRow_setSixteenPixelRowsEnabled(bool enabled) {
  gSixteenPixelRowsEnabled.store(enabled, std::memory_order_relaxed);
}

void NvxBlitParams_init(NvxBlitParams* p, int32_t sourceFormat, int32_t destinationFormat, int32_t copy,
                        uint32_t colour) {
  p->sourceFormat = NvxPixelFormat_twin(sourceFormat);
  p->destinationFormat = NvxPixelFormat_twin(destinationFormat);
  p->sourceBytes = NvxPixelFormat_bytesPerPixel(sourceFormat);
  p->destinationBytes = NvxPixelFormat_bytesPerPixel(destinationFormat);
  p->colour = colour;
  p->premultipliedColour = NvxColor_premultiply(colour);
  p->reader = nullptr;
  p->writer = nullptr;
  p->row = 0;
  p->copy = copy;
}

NvxRowFunction NvxRow_findConverter(int32_t source, int32_t destination) {
  if (!NvxPixelFormat_isValid(source) || !NvxPixelFormat_isValid(destination)) return nullptr;
  if (source == destination) return CopyBytes;
  if (NvxPixelFormat_bytesPerPixel(source) == 4 && NvxPixelFormat_twin(source) == destination) return Swap32;
  return Find(kConverters, source, destination);
}

NvxRowFunction NvxRow_findCompositor(int32_t source, int32_t destination) {
#if NVX_WIDE_ROWS
  if (UseSixteenPixelRows() && destination == NVX_PIXEL_BGRA) {
    if (source == NVX_PIXEL_BGRA_PRE) return OverOntoBgraSixteen<false>;
    if (source == NVX_PIXEL_BGRA) return OverOntoBgraSixteen<true>;
    if (source == NVX_PIXEL_A8) return CoverOntoBgraSixteen;
  }
  if (UseWideRows() && destination == NVX_PIXEL_BGRA) {
    if (source == NVX_PIXEL_BGRA_PRE) return OverOntoBgraWide<false>;
    if (source == NVX_PIXEL_BGRA) return OverOntoBgraWide<true>;
    if (source == NVX_PIXEL_A8) return CoverOntoBgraWide::row;
  }
#endif
  return Find(kCompositors, source, destination);
}

NvxRowFunction NvxRow_findCoverageFill(int32_t destination, uint32_t colour) {
  switch (destination) {
    case NVX_PIXEL_XRGB: return (colour & 0xFFFFFF) == 0 ? Black31To2 : Cover31To2;
    case NVX_PIXEL_RGB: return (colour & 0xFFFFFF) == 0 ? Black31To12 : Cover31To12;
    case NVX_PIXEL_RGB565_LE: return CoverFields<k565>;
    case NVX_PIXEL_RGBX5551_LE: return CoverFields<k5551>;
    case NVX_PIXEL_BGRA:
#if NVX_WIDE_ROWS
      if (UseSixteenPixelRows()) return CoverOntoBgraSixteen;
      if (UseWideRows()) return CoverOntoBgraWide::row;
#endif
      return CoverBgra<true>;
    case NVX_PIXEL_BGRA_PRE: return CoverBgra<false>;
    default: return nullptr;
  }
}

void NvxRow_tintedCopy565(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const Tint565 tint(p->premultipliedColour);
  for (int32_t i = 0; i < n; ++i) tint.apply(d + 2 * i, Load16(s + 2 * i));
}

void NvxRow_convert(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const int32_t sb = p->sourceBytes, db = p->destinationBytes;
  const int32_t from = p->sourceFormat, to = p->destinationFormat;
  for (int32_t i = 0; i < n; ++i)
    StoreNativeBytes(d + i * db, db, NvxColor_convert(LoadNativeBytes(s + i * sb, sb), from, to));
}

void NvxRow_generic(const uint8_t* s, uint8_t* d, int32_t n, const NvxBlitParams* p) {
  const NvxPixelReader read = p->reader;
  const NvxPixelWriter write = p->writer;
  const int32_t sb = p->sourceBytes, db = p->destinationBytes;
  for (int32_t i = 0; i < n; ++i) write(d + i * db, read(s + i * sb, p), p);
}

NvxPixelReader NvxPixel_rawReader(int32_t format) {
  switch (NvxPixelFormat_bytesPerPixel(format)) {
    case 1: return RawReader<1>;
    case 2: return RawReader<2>;
    case 3: return format == NVX_PIXEL_RGB ? RgbReader : RawReader<3>;
    case 4: return RawReader<4>;
    default: return nullptr;
  }
}

NvxPixelReader NvxPixel_workingReader(int32_t format) {
  return NvxPixelFormat_isValid(format) ? kWorkingReaders[size_t(format)] : nullptr;
}

NvxPixelWriter NvxPixel_rawWriter(int32_t format) {
  switch (NvxPixelFormat_bytesPerPixel(format)) {
    case 1: return RawWriter<1>;
    case 2: return RawWriter<2>;
    case 3: return RawWriter<3>;
    case 4: return RawWriter<4>;
    default: return nullptr;
  }
}

NvxPixelWriter NvxPixel_workingWriter(void) { return WorkingWriter; }

NvxPixelWriter NvxPixel_convertWriter(void) { return ConvertWriter; }

NvxPixelWriter NvxPixel_findCompositor(int32_t source, int32_t destination) {
  if (source == NVX_PIXEL_BGRA_PRE && destination == NVX_PIXEL_XRGB) return Over10To2Writer;
  if (source == NVX_PIXEL_BGRA_PRE && destination == NVX_PIXEL_RGB) return Over10To12Writer;
  if (source == NVX_PIXEL_A_RGB565_PRE && destination == NVX_PIXEL_RGB565_LE) return Over13To26Writer;
  if (source == NVX_PIXEL_A_RGB5551_PRE && destination == NVX_PIXEL_RGBX5551_LE) return Over14To30Writer;
  return nullptr;
}

uint32_t NvxPixel_spreadError(uint32_t pixel, int32_t delta2, int32_t delta1, int32_t delta0) {
  if (delta2 == 0 && delta1 == 0 && delta0 == 0) return pixel;
  uint32_t a = pixel >> 24;
  uint32_t out = pixel & 0xFF000000u;
  const int32_t deltas[3] = {delta0, delta1, delta2};
  for (int c = 0; c < 3; ++c) {
    int32_t v = int32_t((((pixel >> (8 * c)) & 0xFF) * 256 / (a + 1)) & 0xFF) + deltas[c];
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    out |= ((uint32_t(v) * (a + 1)) >> 8) << (8 * c);
  }
  return out;
}

int32_t NvxPixelFormat_choose(int32_t format, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                              int32_t contextFormat) {
  if (!NvxPixelFormat_isValid(format)) return contextFormat;
  if (!NvxPixelFormat_isOpaque(format) && NvxImage_scanAlpha(pixels, stride, format, width, height) != 0)
    return format == NVX_PIXEL_A8 ? NVX_PIXEL_A8 : NVX_PIXEL_BGRA_PRE;
  return format < NVX_PIXEL_RGB ? NVX_PIXEL_RGB : contextFormat;
}
