// The row converters, compositors and coverage fills, each against a slow reference
// written here from the arithmetic the blitters promise, over random rows.
#include "runtime/graphics/pixels/nvx_row.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// A pixel's value as a native read gives it (the twin's value) and its store.
uint32_t ReadNative(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return Le16(p);
    case 3: return Be24(p);
    default: return Le32(p);
  }
}
void WriteNative(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
    case 1: p[0] = uint8_t(v); break;
    case 2: PutLe16(p, v); break;
    case 3:
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
      break;
    default:
      PutLe16(p, v);
      PutLe16(p + 2, v >> 16);
      break;
  }
}

uint32_t PremultipliedOver(uint32_t s, uint32_t a, uint32_t d) { return s + ((d * (256 - a)) >> 8); }
uint32_t StraightOver(uint32_t s, uint32_t a, uint32_t d) { return (s * (a + 1) + d * (256 - a)) >> 8; }

// RGB565 fields of a native word, and channels widened by their position.
struct Rgb {
  uint32_t r, g, b;
};
Rgb Fields565(uint32_t v) { return {v >> 11, (v >> 5) & 0x3F, v & 0x1F}; }
Rgb Fields555(uint32_t v) { return {v >> 11, (v >> 6) & 0x1F, (v >> 1) & 0x1F}; }
uint32_t Make565(uint32_t r8, uint32_t g8, uint32_t b8) { return (r8 >> 3) << 11 | (g8 >> 2) << 5 | (b8 >> 3); }
uint32_t Make555(uint32_t r8, uint32_t g8, uint32_t b8) {
  return (r8 >> 3) << 11 | (g8 >> 3) << 6 | (b8 >> 3) << 1 | 1;
}

// Source bytes as straight channels: a, r, g, b read from memory by format.
struct Px {
  uint32_t a, r, g, b;
};
Px Bgra(const uint8_t* p) { return {p[3], p[2], p[1], p[0]}; }
Px Rgba(const uint8_t* p) { return {p[3], p[0], p[1], p[2]}; }

using Reference = std::function<void(const uint8_t* s, uint8_t* d, int column, int row)>;

struct RowCase {
  std::string name;
  int source, destination, copy;
  uint32_t colour;
  Reference reference;
};

const uint8_t kDither[4][4] = {{0, 4, 1, 5}, {6, 2, 7, 3}, {2, 6, 1, 5}, {7, 4, 7, 3}};

// The table of rows, long because it is a table: one place lists every case the row
// converters are held to.
std::vector<RowCase> Cases() {
  std::vector<RowCase> cases;
  // The specialised converters behave as the colour conversion of one pixel.
  // clang-format off
  const int converters[][2] = {{9, 10}, {9, 3}, {9, 4}, {12, 2}, {9, 12}, {11, 12},
                               {9, 13}, {9, 26}, {11, 26}, {11, 30}, {0, 9}, {10, 1},
                               {4, 7}, {12, 12}, {26, 26}, {31, 31},
                               // and pairs of the generic converting path
                               {17, 9}, {0, 25}, {15, 12}, {23, 27}, {13, 10}, {21, 0}};
  // clang-format on
  for (auto& pair : converters) {
    int s = pair[0], d = pair[1];
    cases.push_back(
        {"convert " + std::to_string(s) + " to " + std::to_string(d), s, d, 1, NVX_BLIT_NO_COLOUR,
         [s, d](const uint8_t* sp, uint8_t* dp, int, int) {
           int sb = NvxPixelFormat_bytesPerPixel(s), db = NvxPixelFormat_bytesPerPixel(d);
           WriteNative(dp, db, NvxColor_convert(ReadNative(sp, sb), NvxPixelFormat_twin(s), NvxPixelFormat_twin(d)));
         }});
  }
  // 9 to 5 swaps red and blue in the word and so keeps the alpha byte in the unused one.
  cases.push_back({"convert 9 to 5", 9, 5, 1, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     d[0] = s[2];
                     d[1] = s[1];
                     d[2] = s[0];
                     d[3] = s[3];
                   }});
  cases.push_back({"10 over 2", 10, 2, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     Px p = Bgra(s);
                     if (p.a == 0) return;
                     d[0] = 0;
                     d[1] = uint8_t(PremultipliedOver(p.r, p.a, d[1]));
                     d[2] = uint8_t(PremultipliedOver(p.g, p.a, d[2]));
                     d[3] = uint8_t(PremultipliedOver(p.b, p.a, d[3]));
                   }});
  cases.push_back({"31 over 2", 31, 2, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     if (s[0] == 0) return;
                     for (int c = 0; c < 4; ++c) d[c] = uint8_t(PremultipliedOver(s[0], s[0], d[c]));
                   }});
  cases.push_back({"10 over 12", 10, 12, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     Px p = Bgra(s);
                     if (p.a == 0) return;
                     d[0] = uint8_t(PremultipliedOver(p.r, p.a, d[0]));
                     d[1] = uint8_t(PremultipliedOver(p.g, p.a, d[1]));
                     d[2] = uint8_t(PremultipliedOver(p.b, p.a, d[2]));
                   }});
  cases.push_back({"31 over 12", 31, 12, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     if (s[0] == 0) return;
                     for (int c = 0; c < 3; ++c) d[c] = uint8_t(PremultipliedOver(s[0], s[0], d[c]));
                   }});
  auto straightOver565 = [](Px p, uint8_t* d) {
    if (p.a == 0) return;
    Rgb f = Fields565(Le16(d));
    if (p.a == 255) {
      PutLe16(d, Make565(p.r, p.g, p.b));
      return;
    }
    PutLe16(d, Make565(StraightOver(p.r, p.a, f.r << 3), StraightOver(p.g, p.a, f.g << 2),
                       StraightOver(p.b, p.a, f.b << 3)));
  };
  auto premultipliedOver565 = [](Px p, uint8_t* d) {
    if (p.a == 0) return;
    Rgb f = Fields565(Le16(d));
    PutLe16(d, Make565(PremultipliedOver(p.r, p.a, f.r << 3), PremultipliedOver(p.g, p.a, f.g << 2),
                       PremultipliedOver(p.b, p.a, f.b << 3)));
  };
  cases.push_back({"9 over 26", 9, 26, 0, NVX_BLIT_NO_COLOUR,
                   [=](const uint8_t* s, uint8_t* d, int, int) { straightOver565(Bgra(s), d); }});
  cases.push_back({"3 over 26", 3, 26, 0, NVX_BLIT_NO_COLOUR,
                   [=](const uint8_t* s, uint8_t* d, int, int) { straightOver565(Rgba(s), d); }});
  cases.push_back({"4 over 26", 4, 26, 0, NVX_BLIT_NO_COLOUR,
                   [=](const uint8_t* s, uint8_t* d, int, int) { premultipliedOver565(Rgba(s), d); }});
  cases.push_back(
      {"10 over 26, dithered", 10, 26, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int column, int row) {
         Px p = Bgra(s);
         if (p.a == 0) return;
         Rgb f = Fields565(Le16(d));
         uint32_t r = PremultipliedOver(p.r, p.a, f.r << 3);
         uint32_t g = PremultipliedOver(p.g, p.a, f.g << 2);
         uint32_t b = PremultipliedOver(p.b, p.a, f.b << 3);
         uint32_t k = kDither[row & 3][column & 3];
         if (r < 248) r += k;
         if (b < 248) b += k;
         if (g < 252) g += k / 2;
         PutLe16(d, Make565(r, g, b));
       }});
  cases.push_back({"13 over 26", 13, 26, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     uint32_t a = s[0];
                     if (a == 0) return;
                     Rgb sf = Fields565(uint32_t(s[1]) << 8 | s[2]), df = Fields565(Le16(d));
                     PutLe16(d, PremultipliedOver(sf.r, a, df.r) << 11 | PremultipliedOver(sf.g, a, df.g) << 5 |
                                    PremultipliedOver(sf.b, a, df.b));
                   }});
  cases.push_back({"31 over 26", 31, 26, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     uint32_t a = s[0];
                     if (a == 0) return;
                     Rgb f = Fields565(Le16(d));
                     PutLe16(d, Make565(PremultipliedOver(a, a, f.r << 3), PremultipliedOver(a, a, f.g << 2),
                                        PremultipliedOver(a, a, f.b << 3)));
                   }});
  cases.push_back({"14 over 30", 14, 30, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     uint32_t a = s[0];
                     if (a == 0) return;
                     Rgb sf = Fields555(uint32_t(s[1]) << 8 | s[2]), df = Fields555(Le16(d));
                     PutLe16(d, PremultipliedOver(sf.r, a, df.r) << 11 | PremultipliedOver(sf.g, a, df.g) << 6 |
                                    PremultipliedOver(sf.b, a, df.b) << 1 | 1);
                   }});
  cases.push_back({"28 over 30", 28, 30, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     if (Le16(s) != 0) PutLe16(d, Le16(s));
                   }});
  cases.push_back({"31 over 30", 31, 30, 0, NVX_BLIT_NO_COLOUR, [](const uint8_t* s, uint8_t* d, int, int) {
                     uint32_t a = s[0];
                     if (a == 0) return;
                     Rgb f = Fields555(Le16(d));
                     PutLe16(d, Make555(PremultipliedOver(a, a, f.r << 3), PremultipliedOver(a, a, f.g << 3),
                                        PremultipliedOver(a, a, f.b << 3)));
                   }});
  // Coverage in an opaque colour, and the black variants.
  for (uint32_t colour : {0xFF3366CCu, 0xFF000000u, 0xFF070307u, 0xFF040404u}) {
    std::string hex = std::to_string(colour & 0xFFFFFF);
    cases.push_back(
        {"coverage onto 2, colour " + hex, 31, 2, 0, colour, [colour](const uint8_t* s, uint8_t* d, int, int) {
           uint32_t a = s[0];
           if (a == 0) return;
           const uint8_t c[4] = {uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
           bool black = (colour & 0xFFFFFF) == 0;
           for (int k = 0; k < 4; ++k)
             d[k] = black ? (a == 255 ? 0 : uint8_t((d[k] * (256 - a)) >> 8))
                          : uint8_t((c[k] * a + d[k] * (256 - a)) >> 8);
         }});
    cases.push_back(
        {"coverage onto 12, colour " + hex, 31, 12, 0, colour, [colour](const uint8_t* s, uint8_t* d, int, int) {
           uint32_t a = s[0];
           if (a == 0) return;
           const uint8_t c[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
           for (int k = 0; k < 3; ++k) d[k] = uint8_t((c[k] * a + d[k] * (256 - a)) >> 8);
         }});
    cases.push_back(
        {"coverage onto 26, colour " + hex, 31, 26, 0, colour, [colour](const uint8_t* s, uint8_t* d, int, int) {
           uint32_t a = s[0];
           if (a == 0) return;
           Rgb f = Fields565(Le16(d));
           if ((colour & 0xF8FCF8) == 0) {
             PutLe16(d, a == 255 ? 0
                                 : ((f.r * (256 - a)) >> 8) << 11 | ((f.g * (256 - a)) >> 8) << 5 |
                                       ((f.b * (256 - a)) >> 8));
             return;
           }
           Rgb c = Fields565(Make565((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
           PutLe16(d, StraightOver(c.r, a, f.r) << 11 | StraightOver(c.g, a, f.g) << 5 | StraightOver(c.b, a, f.b));
         }});
    cases.push_back(
        {"coverage onto 30, colour " + hex, 31, 30, 0, colour, [colour](const uint8_t* s, uint8_t* d, int, int) {
           uint32_t a = s[0];
           if (a == 0) return;
           Rgb f = Fields555(Le16(d));
           if ((colour & 0xF8F8F8) == 0) {
             PutLe16(d, a == 255 ? 1
                                 : ((f.r * (256 - a)) >> 8) << 11 | ((f.g * (256 - a)) >> 8) << 6 |
                                       ((f.b * (256 - a)) >> 8) << 1 | 1);
             return;
           }
           Rgb c = Fields555(Make555((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
           PutLe16(d, StraightOver(c.r, a, f.r) << 11 | StraightOver(c.g, a, f.g) << 6 |
                          StraightOver(c.b, a, f.b) << 1 | 1);
         }});
  }
  // RGB565 tinted by a translucent colour.
  const uint32_t tint = 0x80C08040;
  cases.push_back({"tinted 26 onto 26", 26, 26, 1, tint, [tint](const uint8_t* s, uint8_t* d, int, int) {
                     uint32_t p = NvxColor_premultiply(tint), a = tint >> 24;
                     Rgb sf = Fields565(Le16(s)), df = Fields565(Le16(d));
                     uint32_t r = ((sf.r * (((p >> 16) & 0xFF) + 1)) >> 8) + ((df.r * (256 - a)) >> 8);
                     uint32_t g = ((sf.g * (((p >> 8) & 0xFF) + 1)) >> 8) + ((df.g * (256 - a)) >> 8);
                     uint32_t b = ((sf.b * ((p & 0xFF) + 1)) >> 8) + ((df.b * (256 - a)) >> 8);
                     PutLe16(d, r << 11 | g << 5 | b);
                   }});
  // The generic path with and without a colour: the working colour (premultiplied
  // 0xAARRGGBB), tinted by the premultiplied colour, stored or put over the destination.
  struct Generic {
    int s, d, copy;
    uint32_t colour;
  };
  for (Generic g :
       {Generic{0, 9, 0, NVX_BLIT_NO_COLOUR}, Generic{17, 12, 0, NVX_BLIT_NO_COLOUR}, Generic{9, 9, 0, 0x80FF8040},
        Generic{9, 17, 1, 0xC0FFFFFF}, Generic{31, 9, 0, 0xFF3366CC}, Generic{31, 12, 0, 0x80FFFFFF},
        Generic{10, 25, 0, NVX_BLIT_NO_COLOUR}, Generic{12, 26, 0, 0xFF808080}}) {
    cases.push_back(
        {"generic " + std::to_string(g.s) + " onto " + std::to_string(g.d) + " copy " + std::to_string(g.copy), g.s,
         g.d, g.copy, g.colour, [g](const uint8_t* s, uint8_t* d, int, int) {
           int sb = NvxPixelFormat_bytesPerPixel(g.s), db = NvxPixelFormat_bytesPerPixel(g.d);
           int st = NvxPixelFormat_twin(g.s), dt = NvxPixelFormat_twin(g.d);
           uint32_t w = NvxColor_convert(ReadNative(s, sb), st, 1);
           if (g.colour != NVX_BLIT_NO_COLOUR) {
             uint32_t p = NvxColor_premultiply(g.colour), out = 0;
             for (int k = 0; k < 32; k += 8) out |= ((((w >> k) & 0xFF) * (((p >> k) & 0xFF) + 1)) >> 8) << k;
             w = out;
           }
           bool copy = (g.copy || NvxPixelFormat_isOpaque(g.s)) && (g.colour >> 24) == 255;
           uint32_t a = w >> 24;
           if (!copy && a == 0) return;
           if (!copy && a < 255) {
             uint32_t dw = NvxColor_convert(ReadNative(d, db), dt, 1), out = 0;
             for (int k = 0; k < 32; k += 8) out |= PremultipliedOver((w >> k) & 0xFF, a, (dw >> k) & 0xFF) << k;
             w = out;
           }
           WriteNative(d, db, NvxColor_convert(w, 1, dt));
         }});
  }
  return cases;
}

// A random source pixel that is valid for its format: 1 in 4 transparent, 1 in 4 opaque.
void RandomSourcePixel(std::mt19937& rng, int format, uint8_t* p) {
  uint32_t argb = rng();
  switch (rng() % 4) {
    case 0: argb &= 0x00FFFFFF; break;
    case 1: argb |= 0xFF000000; break;
    default: break;
  }
  int twin = NvxPixelFormat_twin(format);
  WriteNative(p, NvxPixelFormat_bytesPerPixel(format), NvxColor_convert(argb, 0, twin));
}

class RowFunctionTest : public ::testing::TestWithParam<bool> {};

TEST_P(RowFunctionTest, EachPairMatchesItsReference) {
  const bool contiguous = GetParam();
  std::mt19937 rng(142);
  const int width = 37, height = 5;
  for (const RowCase& c : Cases()) {
    const int sb = NvxPixelFormat_bytesPerPixel(c.source), db = NvxPixelFormat_bytesPerPixel(c.destination);
    const int sStride = width * sb + (contiguous ? 0 : 5), dStride = width * db + (contiguous ? 0 : 3);
    std::vector<uint8_t> src(size_t(sStride) * height), dst(size_t(dStride) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) RandomSourcePixel(rng, c.source, &src[size_t(y) * sStride + x * sb]);
    for (auto& b : dst) b = uint8_t(rng());
    std::vector<uint8_t> expected = dst;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // One merged row when the strides allow: columns run on across rows.
        int column = contiguous ? y * width + x : x, row = contiguous ? 0 : y;
        c.reference(&src[size_t(y) * sStride + x * sb], &expected[size_t(y) * dStride + x * db], column, row);
      }
    EXPECT_EQ(NvxBlit_copy(src.data(), sStride, c.source, dst.data(), dStride, c.destination, width, height, c.copy,
                           c.colour),
              height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(0,
                  std::memcmp(&dst[size_t(y) * dStride + x * db], &expected[size_t(y) * dStride + x * db], size_t(db)))
            << c.name << " at " << x << "," << y;
    // Padding between rows is never touched.
    for (int y = 0; y < height; ++y)
      for (int k = width * db; k < dStride; ++k)
        ASSERT_EQ(dst[size_t(y) * dStride + k], expected[size_t(y) * dStride + k]) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowFunctionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "MergedRows" : "SeparateRows");
                         });

// A pixel of the format whose alpha is one at the edges of the arithmetic (0, 1, 254,
// 255) or a random one, with random channels, half the time no greater than the alpha.
uint32_t EdgePixel(std::mt19937& rng, int format) {
  static const uint32_t kAlphas[] = {0, 1, 254, 255};
  const uint32_t pick = rng() % 5;
  const uint32_t a = pick < 4 ? kAlphas[pick] : rng() & 0xFF;
  if (format == NVX_PIXEL_A8) return a;
  uint32_t v = a << 24 | (rng() & 0xFFFFFF);
  if (rng() & 1) v = NvxColor_premultiply(v);
  return format == NVX_PIXEL_RGB ? v & 0xFFFFFF : v;
}

void CheckBgraRowsAgainstGeneric();

// Limits the rows chosen during its lifetime to those of at most `pixels` at a time (16,
// 8 or 4) whatever the processor, and says which are chosen.
struct RowWidthLimit {
  explicit RowWidthLimit(int pixels) {
    NvxRow_setWideRowsEnabled(pixels >= 8);
    NvxRow_setSixteenPixelRowsEnabled(pixels >= 16);
  }
  ~RowWidthLimit() {
    NvxRow_setWideRowsEnabled(true);
    NvxRow_setSixteenPixelRowsEnabled(true);
  }
  static std::string chosen() {
    return NvxRow_sixteenPixelRowsAvailable() ? "sixteen-pixel rows"
           : NvxRow_wideRowsAvailable()       ? "eight-pixel rows"
                                              : "four-pixel rows";
  }
};

// The rows that specialise formats 9 and 10 stand for the generic path: the same bytes
// over tables that meet every alpha with every other, with channels at, below and above
// their alpha (pixels no premultiplied writer makes, which must still come out the same),
// and over random rows of every length up to 33 at odd places, so that every split
// between sixteen-, eight-, four-pixel and single-pixel steps meets its neighbours. The
// sixteen- and eight-pixel rows (where the processor has them) and the four-pixel rows
// are checked.
TEST(RowFunctionTest, BgraRowsGiveTheGenericPathsBytes) {
  for (int pixels : {16, 8, 4}) {
    RowWidthLimit limit(pixels);
    SCOPED_TRACE(RowWidthLimit::chosen());
    CheckBgraRowsAgainstGeneric();
  }
}

void CheckBgraRowsAgainstGeneric() {
  struct Pair {
    int source, destination, copy;
    uint32_t colour;
  };
  const Pair pairs[] = {
      {10, 10, 0, NVX_BLIT_NO_COLOUR}, {9, 10, 0, NVX_BLIT_NO_COLOUR},  {10, 9, 0, NVX_BLIT_NO_COLOUR},
      {9, 9, 0, NVX_BLIT_NO_COLOUR},   {31, 10, 0, NVX_BLIT_NO_COLOUR}, {31, 9, 0, NVX_BLIT_NO_COLOUR},
      {31, 10, 0, 0xFF3366CC},         {31, 9, 0, 0xFF3366CC},          {31, 10, 0, 0xFF000000},
      {31, 10, 1, 0xFF102030},         {31, 9, 1, 0xFFF0E0D0},          {9, 10, 1, NVX_BLIT_NO_COLOUR},
      {10, 9, 1, NVX_BLIT_NO_COLOUR},  {11, 10, 1, NVX_BLIT_NO_COLOUR}, {11, 9, 1, NVX_BLIT_NO_COLOUR},
      {12, 10, 1, NVX_BLIT_NO_COLOUR}, {12, 9, 1, NVX_BLIT_NO_COLOUR},
  };
  // Every alpha with sixteen sets of channels: zero, the alpha itself, one above it, full,
  // and random.
  std::mt19937 rng(51);
  auto table = [&rng](int format) {
    const int bytes = NvxPixelFormat_bytesPerPixel(format);
    std::vector<uint8_t> pixels(size_t(256 * 16 * bytes));
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t k = 0; k < 16; ++k) {
        uint8_t* p = &pixels[size_t((a * 16 + k) * bytes)];
        if (format == NVX_PIXEL_A8) {
          p[0] = uint8_t(a);
          continue;
        }
        uint32_t channel = k == 0 ? 0 : k == 1 ? a : k == 2 ? std::min(a + 1, 255u) : k == 3 ? 255 : rng() & 0xFF;
        uint32_t argb = a << 24 | channel << 16 | (k < 4 ? channel : rng() & 0xFF) << 8 | (rng() & 0xFF);
        WriteNative(p, bytes, format == NVX_PIXEL_RGB ? argb & 0xFFFFFF : argb);
      }
    }
    return pixels;
  };
  for (const Pair& pair : pairs) {
    const std::string name = std::to_string(pair.source) + " onto " + std::to_string(pair.destination) +
                             (pair.copy ? " copy" : "") + " colour " + std::to_string(pair.colour);
    NvxBlitParams params;
    NvxRowFunction row = NvxBlit_selectRowFunction(pair.source, pair.destination, pair.copy, pair.colour, &params);
    ASSERT_NE(row, &NvxRow_generic) << name;
    ASSERT_NE(row, &NvxRow_convert) << name;
    NvxBlitParams slow;
    NvxBlitParams_init(&slow, pair.source, pair.destination, pair.copy, pair.colour);
    NvxRowFunction generic = NvxRow_convert;
    if (!(pair.copy && pair.colour == NVX_BLIT_NO_COLOUR)) {
      slow.reader = NvxPixel_workingReader(pair.source);
      slow.writer = NvxPixel_workingWriter();
      generic = NvxRow_generic;
    }
    const int sb = NvxPixelFormat_bytesPerPixel(pair.source), db = NvxPixelFormat_bytesPerPixel(pair.destination);
    const std::vector<uint8_t> src = table(pair.source), dstTable = table(pair.destination);
    const int count = 256 * 16;
    // The destination turned against the source so that each source pixel meets several.
    for (int turn : {0, 1, 257, 1031}) {
      std::vector<uint8_t> fast(dstTable.size());
      for (int i = 0; i < count; ++i)
        std::memcpy(&fast[size_t(i * db)], &dstTable[size_t(((i + turn) % count) * db)], size_t(db));
      std::vector<uint8_t> expected = fast;
      row(src.data(), fast.data(), count, &params);
      generic(src.data(), expected.data(), count, &slow);
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(0, std::memcmp(&fast[size_t(i * db)], &expected[size_t(i * db)], size_t(db)))
            << name << ", turn " << turn << ", pixel " << i;
    }
    // Short rows at odd places: the tails. The destination holds the longest row at its
    // place (33 pixels from pixel 33), so that a row never writes past its buffer.
    for (int length = 0; length <= 33; ++length) {
      std::vector<uint8_t> fast(dstTable.begin(), dstTable.begin() + 2 * 33 * db), expected = fast;
      row(src.data() + 13 * length * sb, fast.data() + length * db, length, &params);
      generic(src.data() + 13 * length * sb, expected.data() + length * db, length, &slow);
      ASSERT_EQ(fast, expected) << name << ", row of " << length;
    }
    // Random rows of the alphas at the edges of the arithmetic, with random channels,
    // started one pixel in so that pixels on either side show any stray store.
    for (int length = 0; length <= 33; ++length) {
      for (int trial = 0; trial < 8; ++trial) {
        const int padded = length + 2;
        std::vector<uint8_t> rowSource(size_t(padded * sb)), fast(size_t(padded * db));
        for (int i = 0; i < padded; ++i) {
          WriteNative(&rowSource[size_t(i * sb)], sb, EdgePixel(rng, pair.source));
          WriteNative(&fast[size_t(i * db)], db, EdgePixel(rng, pair.destination));
        }
        std::vector<uint8_t> expected = fast;
        row(rowSource.data() + sb, fast.data() + db, length, &params);
        generic(rowSource.data() + sb, expected.data() + db, length, &slow);
        ASSERT_EQ(fast, expected) << name << ", random row of " << length;
      }
    }
  }
}

// Copying and putting over a transparent 9 divide every channel value out under every
// alpha, and give the integer quotient each time.
TEST(RowFunctionTest, DividingOutEveryChannelUnderEveryAlpha) {
  std::vector<uint32_t> premultiplied(256 * 256);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) premultiplied[a * 256 + c] = a << 24 | c << 16 | (255 - c) << 8 | (c * 7 & 0xFF);
  for (int pixels : {16, 8, 4}) {
    RowWidthLimit limit(pixels);
    for (int copy : {1, 0}) {
      // A transparent straight pixel premultiplies to 0 whatever its channels, so the
      // source over it is the source divided out.
      std::vector<uint32_t> straight(premultiplied.size(), 0x00FF7F01u);
      NvxBlit_copy(reinterpret_cast<const uint8_t*>(premultiplied.data()), 256 * 4, 10,
                   reinterpret_cast<uint8_t*>(straight.data()), 256 * 4, 9, 256, 256, copy, NVX_BLIT_NO_COLOUR);
      for (size_t i = 0; i < premultiplied.size(); ++i) {
        const uint32_t expected =
            premultiplied[i] >> 24 == 0 && !copy ? 0x00FF7F01u : NvxColor_unpremultiply(premultiplied[i]);
        ASSERT_EQ(straight[i], expected) << std::hex << premultiplied[i] << (copy ? " copied" : " over") << ", "
                                         << RowWidthLimit::chosen();
      }
    }
  }
}

TEST(RowFunctionTest, HandChecked) {
  // 9 to 26 truncates.
  uint8_t s[4] = {0x0F, 0x0F, 0x0F, 0xFF}, d[2] = {0, 0};
  NvxBlit_copy(s, 4, 9, d, 2, 26, 1, 1, 1, NVX_BLIT_NO_COLOUR);
  EXPECT_EQ(Le16(d), 0x0861u);
  // Coverage 255: white stores 0xFFFF over 565, black stores 0x0001 over format 30.
  uint8_t cov = 255;
  NvxBlit_copy(&cov, 1, 31, d, 2, 26, 1, 1, 0, NVX_BLIT_NO_COLOUR);
  EXPECT_EQ(Le16(d), 0xFFFFu);
  NvxBlit_copy(&cov, 1, 31, d, 2, 30, 1, 1, 0, 0xFF000000);
  EXPECT_EQ(Le16(d), 0x0001u);
  // A colour whose bits all fall outside 0xF8FCF8 draws as black over 565.
  uint8_t half[2] = {128, 255}, black[4], dark[4];
  for (uint8_t* out : {black, dark}) {
    PutLe16(out, 0xFFFF);
    PutLe16(out + 2, 0x7BEF);
  }
  NvxBlit_copy(half, 2, 31, black, 4, 26, 2, 1, 0, 0xFF000000);
  NvxBlit_copy(half, 2, 31, dark, 4, 26, 2, 1, 0, 0xFF070307);
  EXPECT_EQ(0, std::memcmp(black, dark, 4));
  EXPECT_EQ(Le16(black), 0x7BEFu);  // each field halved: 31 * 128 >> 8, 63 * 128 >> 8
  EXPECT_EQ(Le16(black + 2), 0u);
  // A transparent premultiplied pixel leaves 565 untouched, also with dithering.
  uint8_t clear[4] = {0x00, 0x00, 0x00, 0x00};
  PutLe16(d, 0x1234);
  NvxBlit_copy(clear, 4, 10, d, 2, 26, 1, 1, 0, NVX_BLIT_NO_COLOUR);
  EXPECT_EQ(Le16(d), 0x1234u);
}

TEST(RowFunctionTest, SpreadErrorAndFormatChoice) {
  EXPECT_EQ(NvxPixel_spreadError(0x80402010, 0, 0, 0), 0x80402010u);
  // Divided out (0x40 * 256 / 129 = 127), raised by 10 and premultiplied again.
  EXPECT_EQ(NvxPixel_spreadError(0x80400000, 10, 0, 0) & 0x00FF0000, uint32_t((137 * 129) >> 8) << 16);
  // Clamped at 255 and at 0.
  EXPECT_EQ(NvxPixel_spreadError(0xFFFF0000, 50, -50, 0), 0xFFFF0000u);
  const uint8_t opaque[8] = {0, 0, 0, 0xFF, 1, 2, 3, 0xFF}, partial[8] = {0, 0, 0, 0x80, 0, 0, 0, 0xFF},
                cut[8] = {0, 0, 0, 0, 0, 0, 0, 0xFF};
  EXPECT_EQ(NvxPixelFormat_choose(9, opaque, 8, 2, 1, 26), 12);
  EXPECT_EQ(NvxPixelFormat_choose(9, partial, 8, 2, 1, 26), 10);
  EXPECT_EQ(NvxPixelFormat_choose(9, cut, 8, 2, 1, 26), 10);
  EXPECT_EQ(NvxPixelFormat_choose(31, partial, 8, 8, 1, 26), 31);
  EXPECT_EQ(NvxPixelFormat_choose(26, opaque, 8, 4, 1, 12), 12);
  EXPECT_EQ(NvxPixelFormat_choose(25, opaque, 8, 4, 1, 26), 26);
  EXPECT_EQ(NvxPixelFormat_choose(2, opaque, 8, 2, 1, 26), 12);
  EXPECT_EQ(NvxPixelFormat_choose(40, opaque, 8, 2, 1, 26), 26);
}

}  // namespace
