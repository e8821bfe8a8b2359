// Fills, palette drawing and the scaler, against references written from their rules.
#include "runtime/graphics/pixels/nvx_blit.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

// Three-byte pixels are read with the first byte highest, the other sizes with the first byte
// lowest: bytes 0x10 0x20 0x30 give 0x102030, while 0x10 0x20 0x30 0xFF give 0xFF302010. The
// expected values in these tests are written in this form.
uint32_t ReadNative(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    default: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
}
// Inverse of ReadNative. Bits of v above the pixel's size are dropped, so a three-byte write
// ignores the top byte.
void WriteNative(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
    case 1: p[0] = uint8_t(v); break;
    case 2:
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      break;
    case 3:
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
      break;
    default:
      for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
      break;
  }
}

// A buffer of rows with padding between them, so that rows are never merged and writes
// past a row's end show.
struct Area {
  // Members are initialised in declaration order: bytes must stay ahead of stride and both ahead
  // of data, because each later size is computed from the earlier ones.
  int format, width, height, bytes, stride;
  std::vector<uint8_t> data;
  // The data starts out as zeroes. With the default padding a 5-pixel row of a four-byte format
  // has a stride of 5 * 4 + 3 = 23, so row starts are not multiples of the pixel size either.
  Area(int f, int w, int h, int pad = 3)
      : format(f),
        width(w),
        height(h),
        bytes(NvxPixelFormat_bytesPerPixel(f)),
        stride(w * bytes + pad),
        data(size_t(stride) * size_t(h)) {}
  // No bounds check: x and y must lie inside the area for the result to be dereferenced.
  uint8_t* at(int x, int y) { return data.data() + size_t(y) * size_t(stride) + size_t(x) * size_t(bytes); }
  uint32_t value(int x, int y) { return ReadNative(at(x, y), bytes); }
  // Fills the padding as well, so a stray write there changes a byte whose earlier value the test
  // has kept.
  void randomise(std::mt19937& rng) {
    for (auto& b : data) b = uint8_t(rng());
  }
  // Valid pixels: premultiplied formats need colour at most alpha.
  void randomisePixels(std::mt19937& rng) {
    // Gives the padding its random bytes; the loop below then overwrites just the pixels.
    randomise(rng);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t argb = rng();
        // A random alpha is 255 only once in 256 draws, so about a quarter of the pixels are
        // forced opaque to exercise that branch too.
        if (rng() % 4 == 0) argb |= 0xFF000000;
        // Conversion works on big-endian values, while a native value may be little-endian. The
        // twin format describes the native value's layout, so converting to the twin yields what
        // WriteNative can store.
        WriteNative(at(x, y), bytes, NvxColor_convert(argb, 0, NvxPixelFormat_twin(format)));
      }
  }
};

// A solid fill stores the colour without blending, even at alpha 0x80 or 0. The expected value is
// one conversion from format 0, compared at each pixel of three rows.
TEST(FillTest, SolidFillStoresTheConvertedColourInEveryFormat) {
  for (int format = 0; format < 32; ++format) {
    // The colours yield values with equal and with unequal bytes. In a four-byte premultiplied
    // format 0x80FFFFFF becomes 0x80808080, since 255 * 129 >> 8 is 0x80, while 0xFF123456 keeps
    // differing bytes.
    for (uint32_t colour : {0xFF336699u, 0xFF123456u, 0x80FFFFFFu, 0x00000000u}) {
      for (int width : {1, 2, 3, 7, 33}) {
        Area a(format, width, 3);
        std::mt19937 rng(format);
        a.randomise(rng);
        // Keeps the random padding so that the loop over k can show the fill stopped at the row's
        // end.
        std::vector<uint8_t> before = a.data;
        NvxBlit_fillSolid(a.at(0, 0), a.stride, format, width, 3, colour);
        uint32_t expected = NvxColor_convert(colour, 0, NvxPixelFormat_twin(format));
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < width; ++x) ASSERT_EQ(a.value(x, y), expected) << format << " " << x;
          for (int k = width * a.bytes; k < a.stride; ++k)
            ASSERT_EQ(a.data[size_t(y) * a.stride + k], before[size_t(y) * a.stride + k]);
        }
      }
    }
  }
}

TEST(FillTest, SolidFillOfBottomUpAndMergedAreas) {
  // Bottom-up rows: the pointer is the top row, the stride negative.
  std::vector<uint8_t> buffer(4 * 2 * 5, 0);
  // Offset 32 is the fifth 8-byte row, and the stride of -8 walks back to offset 0. The colour
  // packs to 6 << 11 | 25 << 5 | 19 = 0x3333, which is why each byte can be checked alone.
  NvxBlit_fillSolid(buffer.data() + 4 * 2 * 4, -8, 26, 4, 5, 0xFF336699);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0x33);  // both bytes of the value are 0x33
  // This colour packs to 2 << 11 | 13 << 5 | 10 = 0x11AA, whose bytes differ, so the byte order
  // within each pixel shows.
  NvxBlit_fillSolid(buffer.data() + 4 * 2 * 4, -8, 26, 4, 5, 0xFF123456);
  for (size_t i = 0; i < buffer.size(); i += 2) EXPECT_EQ(ReadNative(&buffer[i], 2), 0x11AAu);
  // Three bytes of one value make a byte fill; others are stored in order.
  std::vector<uint8_t> rgb(3 * 10, 0);
  // The stride of 15 is exactly five three-byte pixels, leaving no gap between the two rows.
  NvxBlit_fillSolid(rgb.data(), 15, 12, 5, 2, 0xFF102030);
  for (size_t i = 0; i < rgb.size(); i += 3) EXPECT_EQ(ReadNative(&rgb[i], 3), 0x102030u);
  // Nothing for empty areas.
  NvxBlit_fillSolid(rgb.data(), 15, 12, 0, 2, 0xFF000000);
  // A negative height counts as empty too. The first byte still holds 0x10 from the earlier fill,
  // whereas either black fill would have cleared it.
  NvxBlit_fillSolid(rgb.data(), 15, 12, 5, -1, 0xFF000000);
  EXPECT_EQ(rgb[0], 0x10);
}

// Recomputes the blend for each pixel by one of three rules chosen by format, then compares whole
// buffers, padding included. The four alphas lie strictly between 0 and 255; the ends of the range
// are covered by BlendFillEdgeAlphas.
TEST(FillTest, BlendFill) {
  std::mt19937 rng(125);
  for (int format = 0; format < 32; ++format) {
    for (uint32_t colour : {0x80FFFFFFu, 0x40336699u, 0xFE102030u, 0x01FFFFFFu}) {
      Area a(format, 9, 3);
      a.randomise(rng);
      // Copied before the fill, so the reference blends over the same destination bytes and holds
      // the same padding.
      Area expected = a;
      const uint32_t alpha = colour >> 24;
      const int twin = NvxPixelFormat_twin(format);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) {
          uint8_t* p = expected.at(x, y);
          uint32_t c[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
          if (format == 26) {
            uint32_t v = ReadNative(p, 2);
            // The 565 fields are moved to the top of a byte with their low bits left zero, not
            // widened by repetition, so full red reads as 0xF8. Widening here would change the
            // rounding of the result.
            uint32_t d[3] = {(v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8};
            uint32_t o[3];
            // The weights alpha + 1 and 256 - alpha add up to 257. At alpha 0x80, white over full
            // red gives (255 * 129 + 248 * 128) >> 8 = 252, which narrows to 31 again.
            for (int k = 0; k < 3; ++k) o[k] = (c[k] * (alpha + 1) + d[k] * (256 - alpha)) >> 8;
            WriteNative(p, 2, (o[0] >> 3) << 11 | (o[1] >> 2) << 5 | (o[2] >> 3));
          } else if (format == 2) {
            // Byte 0 of the pixel is left as it was; only the three colour bytes are blended. The
            // largest sum is 255 * 257 = 65535, so the shifted result still fits a byte.
            for (int k = 0; k < 3; ++k) p[1 + k] = uint8_t((c[k] * (alpha + 1) + p[1 + k] * (256 - alpha)) >> 8);
          } else {
            // The remaining formats blend in straight 0xAARRGGBB, and the result is written back
            // as opaque whatever alpha the destination had.
            uint32_t d = NvxColor_convert(ReadNative(p, a.bytes), twin, 0);
            uint32_t o = 0xFF000000;
            // Here the weights add up to 255, one part less than the divisor, so white over white
            // gives 255 * 255 >> 8 = 254. The weight 254 - alpha is unsigned and needs an alpha of
            // at most 254.
            for (int k = 0; k < 3; ++k)
              o |= ((c[k] * (alpha + 1) + ((d >> (16 - 8 * k)) & 0xFF) * (254 - alpha)) >> 8) << (16 - 8 * k);
            WriteNative(p, a.bytes, NvxColor_convert(o, 0, twin));
          }
        }
      NvxBlit_fillBlend(a.at(0, 0), a.stride, format, 9, 3, colour);
      ASSERT_EQ(a.data, expected.data) << "format " << format << " colour " << std::hex << colour;
    }
  }
}

// Pins the rounding of the two kinds of rule on white, then alpha 0, which leaves the pixel alone,
// and alpha 255, which stores the colour as it is.
TEST(FillTest, BlendFillEdgeAlphas) {
  uint8_t white9[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  NvxBlit_fillBlend(white9, 4, 9, 1, 1, 0x80FFFFFF);
  // Each channel is 255 * (129 + 126) >> 8 = 0xFE: blending white onto white darkens it by one
  // step in this format.
  EXPECT_EQ(ReadNative(white9, 4), 0xFFFEFEFEu);
  uint8_t white26[2] = {0xFF, 0xFF};
  NvxBlit_fillBlend(white26, 2, 26, 1, 1, 0x80FFFFFF);
  // Green gives (255 * 129 + 252 * 128) >> 8 = 254 and narrows to 63, so a white 565 pixel stays
  // white.
  EXPECT_EQ(ReadNative(white26, 2), 0xFFFFu);
  uint8_t p[3] = {1, 2, 3};
  NvxBlit_fillBlend(p, 3, 12, 1, 1, 0x00FFFFFF);
  EXPECT_EQ(ReadNative(p, 3), 0x010203u);
  NvxBlit_fillBlend(p, 3, 12, 1, 1, 0xFF0A0B0C);
  EXPECT_EQ(ReadNative(p, 3), 0x0A0B0Cu);
}

TEST(PaletteTest, IndicesAreReadMostSignificantFirst) {
  // Palette of four format-0 entries; destination format 0 copies them.
  const uint8_t palette[4 * 4] = {0xFF, 0, 0, 0, 0xFF, 1, 1, 1, 0xFF, 2, 2, 2, 0xFF, 3, 3, 3};
  // Draws one row and returns a character per pixel: the entry number, read from the second byte
  // because entry n is stored as 0xFF, n, n, n, or a dash where nothing was drawn. The first
  // column counts pixels, not bytes.
  auto draw = [&](const std::vector<uint8_t>& indices, int firstColumn, int bits, int width, int count = 4) {
    // The entries used here start with 0xFF, so a first byte of 0xEE means that the pixel was not
    // written.
    std::vector<uint8_t> out(size_t(width) * 4, 0xEE);
    NvxBlit_palette(indices.data(), firstColumn, int32_t(indices.size()), bits, palette, count, 0, out.data(),
                    width * 4, 0, width, 1, 1, NVX_BLIT_NO_COLOUR);
    std::string drawn;
    for (int x = 0; x < width; ++x) drawn += out[size_t(x) * 4] == 0xEE ? '-' : char('0' + out[size_t(x) * 4 + 1]);
    return drawn;
  };
  EXPECT_EQ(draw({0x12, 0x30}, 1, 4, 3), "230");  // first pixel from the low nibble
  EXPECT_EQ(draw({0x12, 0x30}, 0, 4, 3), "123");
  // The bit pairs from the top are 10, 11, 00 and 01, hence entries 2, 3, 0 and 1.
  EXPECT_EQ(draw({0b10110001}, 0, 2, 4), "2301");
  EXPECT_EQ(draw({0b10110001}, 3, 2, 1), "1");
  // Starts at bit 6 of the first byte and runs into the second one, whose top bit supplies the
  // final 1.
  EXPECT_EQ(draw({0b10100000, 0x80}, 6, 1, 3), "001");
  EXPECT_EQ(draw({3, 0, 2}, 1, 8, 2), "02");
  EXPECT_EQ(draw({0x12, 0x30}, 0, 3, 3), "---");     // unsupported index width
  EXPECT_EQ(draw({0x13, 0x20}, 0, 4, 3, 3), "1-2");  // index 3 is beyond the three entries
}

// ---- scaler ----

TEST(ScaleTest, EqualSizesCopyTheClippedPart) {
  // With equal sizes nothing is interpolated, even in mode 4: columns 1 to 6 of rows 2 to 4 must
  // arrive byte for byte, and the rest of the destination must stay unchanged.
  std::mt19937 rng(1);
  Area src(12, 8, 6), dst(12, 8, 6), expected(12, 8, 6);
  src.randomise(rng);
  dst.randomise(rng);
  expected.data = dst.data;
  for (int y = 2; y < 5; ++y)
    for (int x = 1; x < 7; ++x) std::memcpy(expected.at(x, y), src.at(x, y), 3);
  // The source pointer names the whole image's corner, but the destination pointer names the
  // clip's corner, here (1, 2). The sizes before the clip are those of the full scaled image.
  NvxBlit_scaled(src.at(0, 0), src.stride, 12, 8, 6, dst.at(1, 2), dst.stride, 12, 8, 6, 1, 2, 6, 3, 1,
                 NVX_BLIT_NO_COLOUR, 4);
  EXPECT_EQ(dst.data, expected.data);
}

// A single source pixel has no neighbours to interpolate with, so mode 4 must repeat it over the
// entire area.
TEST(ScaleTest, OnePixelFillsTheArea) {
  uint8_t px[4] = {0x10, 0x20, 0x30, 0xFF};
  Area dst(9, 10, 10);
  NvxBlit_scaled(px, 4, 9, 1, 1, dst.at(0, 0), dst.stride, 9, 10, 10, 0, 0, 10, 10, 1, NVX_BLIT_NO_COLOUR, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.value(x, y), 0xFF302010u);
}

TEST(ScaleTest, EmptySourcesAndClipsDrawNothing) {
  std::vector<uint8_t> src(16, 0x55);
  Area dst(9, 4, 4);
  std::vector<uint8_t> before = dst.data;
  // Zero and negative source sizes are tried in a nearest (1) and a bilinear (4) mode.
  for (auto [sw, sh] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 2}})
    for (int mode : {1, 4})
      NvxBlit_scaled(src.data(), 8, 9, sw, sh, dst.at(0, 0), dst.stride, 9, 4, 4, 0, 0, 4, 4, 1, NVX_BLIT_NO_COLOUR,
                     mode);
  // A clip starting at column 4 of a 4-wide destination covers no pixel, and in the next call a
  // scaled width of 0 leaves nothing to cover.
  NvxBlit_scaled(src.data(), 8, 9, 2, 2, dst.at(0, 0), dst.stride, 9, 4, 4, 4, 0, 4, 4, 1, NVX_BLIT_NO_COLOUR, 4);
  NvxBlit_scaled(src.data(), 8, 9, 2, 2, dst.at(0, 0), dst.stride, 9, 0, 4, 0, 0, 4, 4, 1, NVX_BLIT_NO_COLOUR, 4);
  EXPECT_EQ(dst.data, before);
}

TEST(ScaleTest, VerticalGradient) {
  // Two rows 0 and 255 (blue of format 9) stretched to five rows.
  uint8_t src[2 * 4] = {0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF};
  Area dst(9, 1, 5);
  NvxBlit_scaled(src, 4, 9, 1, 2, dst.at(0, 0), dst.stride, 9, 1, 5, 0, 0, 1, 5, 1, NVX_BLIT_NO_COLOUR, 4);
  // Row y holds 255 * y / 4 rounded down, so the first and last rows equal the source rows. The
  // weights of BilinearMatchesTheReference would give 64 in row 1, so equal widths with two source
  // rows have a rounding of their own.
  const uint32_t blue[5] = {0, 63, 127, 191, 255};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(dst.value(0, y), 0xFF000000u | blue[y]) << y;
  // A height of 1 takes the first row; nearest-neighbour modes do not make gradients.
  Area one(9, 1, 1);
  NvxBlit_scaled(src, 4, 9, 1, 2, one.at(0, 0), one.stride, 9, 1, 1, 0, 0, 1, 1, 1, NVX_BLIT_NO_COLOUR, 4);
  EXPECT_EQ(one.value(0, 0), 0xFF000000u);
  NvxBlit_scaled(src, 4, 9, 1, 2, dst.at(0, 0), dst.stride, 9, 1, 5, 0, 0, 1, 5, 1, NVX_BLIT_NO_COLOUR, 1);
  // Nearest picks source row 2 * y / 5: row 2 gives 0 and row 3 gives 1, so the colour jumps
  // between them.
  EXPECT_EQ(dst.value(0, 2), 0xFF000000u);
  EXPECT_EQ(dst.value(0, 3), 0xFF0000FFu);
}

TEST(ScaleTest, Rgb565GradientIsDithered) {
  // A 4 by 4 grid of fractions of 0x10000, added before the fraction is cut off. A channel at 10.5
  // has the fraction 0x8000, and the eight entries of at least 0x8000 lift it to 11, so half of
  // the grid rounds up.
  const uint32_t thresholds[16] = {0x0F0F, 0x8788, 0x2D2D, 0xA5A6, 0xC3C4, 0x4B4B, 0xE1E2, 0x6969,
                                   0x3C3C, 0xB4B5, 0x1E1E, 0x9697, 0xF0F1, 0x7878, 0xD2D3, 0x5A5A};
  std::mt19937 rng(3);
  const int width = 7, height = 23;
  Area src(26, width, 2);
  src.randomise(rng);
  Area dst(26, width, height);
  const int clipX = 2, clipY = 5, clipW = 4, clipH = 15;
  NvxBlit_scaled(src.at(0, 0), src.stride, 26, width, 2, dst.at(clipX, clipY), dst.stride, 26, width, height, clipX,
                 clipY, clipW, clipH, 1, NVX_BLIT_NO_COLOUR, 5);
  for (int j = 0; j < clipH; ++j)
    for (int i = 0; i < clipW; ++i) {
      // The native value of format 26 has red at bit 11, green at bit 5 and blue at bit 0, which
      // the shifts and masks below rely on.
      uint32_t p0 = src.value(clipX + i, 0), p1 = src.value(clipX + i, 1);
      int shifts[3] = {11, 5, 0};
      uint32_t masks[3] = {31, 63, 31};
      uint32_t expected = 0;
      for (int k = 0; k < 3; ++k) {
        // Signed, because a falling channel has a negative difference that would wrap in unsigned
        // arithmetic.
        int64_t a = (p0 >> shifts[k]) & masks[k], b = (p1 >> shifts[k]) & masks[k];
        // The division truncates toward zero, so a falling channel never drops below 0. From 31 to
        // 0 over 22 steps the step is -92346, and 22 of them leave 4 of the starting 2031616.
        int64_t step = ((b - a) << 16) / (height - 1);
        // The gradient position counts rows of the full scaled image, while the threshold grid
        // starts at the clip's corner. Indexing both the same way would shift the pattern when the
        // clip moves.
        int64_t v = ((a << 16) + (clipY + j) * step + thresholds[(j & 3) * 4 + (i & 3)]) >> 16;
        expected |= uint32_t(std::min<int64_t>(v, masks[k])) << shifts[k];
      }
      ASSERT_EQ(dst.value(clipX + i, clipY + j), expected) << i << "," << j;
    }
}

// The step is (4 << 12) / 2, two whole columns, and sampling starts at column 0. It takes the left
// column of each pair, 10 and 12, without averaging or centring.
TEST(ScaleTest, NearestTakesTheSpecifiedColumns) {
  uint8_t src[4] = {10, 11, 12, 13};
  uint8_t out[2] = {0, 0};
  NvxBlit_scaled(src, 4, 31, 4, 1, out, 2, 31, 2, 1, 0, 0, 2, 1, 1, NVX_BLIT_NO_COLOUR, 1);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 12);
}

// What the generic pixel writer does with a working colour (premultiplied 0xAARRGGBB).
void WorkingWrite(uint8_t* d, int format, uint32_t w, int copy, uint32_t colour) {
  // The twin is needed because ReadNative and WriteNative deal in native values, while the
  // conversion expects big-endian ones.
  int bytes = NvxPixelFormat_bytesPerPixel(format), twin = NvxPixelFormat_twin(format);
  if (colour != NVX_BLIT_NO_COLOUR) {
    // The tint is premultiplied first and then scales all four channels, alpha included, so the
    // working colour stays premultiplied.
    uint32_t p = NvxColor_premultiply(colour), out = 0;
    for (int k = 0; k < 32; k += 8) out |= ((((w >> k) & 0xFF) * (((p >> k) & 0xFF) + 1)) >> 8) << k;
    w = out;
  }
  uint32_t a = w >> 24;
  // A tint that is not opaque turns a copy into a blend, as in the 26 to 26 case tinted
  // 0x80C08040.
  copy = copy && (colour >> 24) == 255;
  // A fully transparent source leaves the stored bytes alone; converting the destination to a
  // working colour and back could round them.
  if (!copy && a == 0) return;
  if (!copy && a < 255) {
    uint32_t dw = NvxColor_convert(ReadNative(d, bytes), twin, 1), out = 0;
    // Source over destination. A premultiplied channel is at most a and the scaled destination at
    // most 255 - a, so the sum fits eight bits and cannot carry into the next channel.
    for (int k = 0; k < 32; k += 8) out |= (((w >> k) & 0xFF) + ((((dw >> k) & 0xFF) * (256 - a)) >> 8)) << k;
    w = out;
  }
  WriteNative(d, bytes, NvxColor_convert(w, 1, twin));
}

// How a scaler test pair computes its samples and puts them down.
enum class Sample {
  kRawBytes,   // each byte of the stored pixel, then the pair's row function on that pixel
  kWorking,    // working colours, then the generic writer
  kFields565,  // RGB565 fields, then the pair's row function
  kFields555,  // 5-5-5 fields with bit 0 set, then the pair's row function
  kAlpha5551,  // alpha byte and 5-5-5 fields with bit 0 set, then the pair's row function
};

// One source and destination pair with its blending arguments, plus the way the reference has to
// compute samples for mode 4 and for mode 1.
struct ScaleCase {
  int source, destination, copy;
  uint32_t colour;
  Sample bilinear;
  Sample nearest;  // kRawBytes: the pair's row function; kWorking: the generic writer
};

// The expected method depends on more than the two formats: 10 to 10 uses working colours when
// blending but stored bytes when copying, and a tint moves 26 to 26 in nearest mode from the row
// function to the generic writer.
const ScaleCase kScaleCases[] = {
    {12, 12, 1, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {9, 9, 1, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {10, 10, 0, NVX_BLIT_NO_COLOUR, Sample::kWorking, Sample::kWorking},
    {10, 10, 1, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {4, 4, 1, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {12, 2, 1, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {10, 12, 0, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {10, 2, 0, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {4, 26, 0, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kWorking},
    {26, 26, 1, NVX_BLIT_NO_COLOUR, Sample::kFields565, Sample::kRawBytes},
    {26, 26, 1, 0x80C08040, Sample::kFields565, Sample::kWorking},
    {30, 30, 1, NVX_BLIT_NO_COLOUR, Sample::kFields555, Sample::kRawBytes},
    {14, 14, 1, NVX_BLIT_NO_COLOUR, Sample::kAlpha5551, Sample::kRawBytes},
    {14, 30, 0, NVX_BLIT_NO_COLOUR, Sample::kAlpha5551, Sample::kRawBytes},
    {9, 17, 1, NVX_BLIT_NO_COLOUR, Sample::kRawBytes, Sample::kRawBytes},
    {17, 9, 1, NVX_BLIT_NO_COLOUR, Sample::kWorking, Sample::kRawBytes},
    {0, 12, 0, NVX_BLIT_NO_COLOUR, Sample::kWorking, Sample::kWorking},
    {9, 26, 0, NVX_BLIT_NO_COLOUR, Sample::kWorking, Sample::kWorking},
    {31, 12, 0, 0xFF3366CC, Sample::kWorking, Sample::kWorking},
    {12, 9, 0, 0x80FFFFFF, Sample::kWorking, Sample::kWorking},
    {13, 26, 0, NVX_BLIT_NO_COLOUR, Sample::kWorking, Sample::kRawBytes},
};

// fx and fy run from 1 to 256, and the four weights add up to 65536, so the result never exceeds
// the largest input. With 0 on the left, 255 on the right and fx = 129, both rows give 32895 and
// the result is 128.
uint32_t Mix(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t fx, uint32_t fy) {
  uint32_t upper = tl * (256 - fx) + tr * fx, lower = bl * (256 - fx) + br * fx;
  return (upper * (256 - fy) + lower * fy) >> 16;
}

// Mixes the fields (shift, width) of four values.
uint32_t MixFields(const uint32_t (&v)[4], uint32_t fx, uint32_t fy,
                   std::initializer_list<std::pair<int, int>> fields) {
  // Each field is mixed on its own so that no rounding carries into a neighbour. Bits outside the
  // listed fields come out as 0, and callers set a fixed bit themselves.
  uint32_t out = 0;
  for (auto [shift, bits] : fields) {
    uint32_t m = (1u << bits) - 1;
    out |= Mix((v[0] >> shift) & m, (v[1] >> shift) & m, (v[2] >> shift) & m, (v[3] >> shift) & m, fx, fy) << shift;
  }
  return out;
}

// Puts one sampled source value (native, of the source format) down as the pair does.
void PutSample(const ScaleCase& c, Sample how, uint32_t value, uint8_t* d) {
  // In this case the value is already a premultiplied working colour. An opaque source counts as a
  // copy, since there is nothing to blend.
  if (how == Sample::kWorking) {
    WorkingWrite(d, c.destination, value, c.copy || NvxPixelFormat_isOpaque(c.source), c.colour);
    return;
  }
  // Otherwise the sample becomes a one-pixel image that goes through the converting copy, which
  // ties the scaler's output to NvxBlit_copy for the same pair, copy flag and colour.
  uint8_t px[4];
  int sb = NvxPixelFormat_bytesPerPixel(c.source);
  WriteNative(px, sb, value);
  NvxBlit_copy(px, sb, c.source, d, NvxPixelFormat_bytesPerPixel(c.destination), c.destination, 1, 1, c.copy, c.colour);
}

class ScaleCaseTest : public ::testing::TestWithParam<ScaleCase> {};

// Builds the expected image pixel by pixel from 12-bit fixed-point positions, lets PutSample store
// each sample, and compares it with mode 4. Only clip pixels are touched in the reference, so
// writes outside the clip show up as differences.
TEST_P(ScaleCaseTest, BilinearMatchesTheReference) {
  const ScaleCase& c = GetParam();
  std::mt19937 rng(4125);
  struct Size {
    int sw, sh, dw, dh, cx, cy, cw, ch;
  };
  // The sizes cover enlarging, shrinking, a single destination row or column, clips inside the
  // image and equal widths. None has a two-row source, whose rounding at equal widths is pinned by
  // the gradient tests.
  for (Size s : {Size{5, 4, 13, 11, 0, 0, 13, 11}, Size{9, 7, 4, 3, 0, 0, 4, 3}, Size{6, 5, 17, 1, 3, 0, 9, 1},
                 Size{7, 6, 1, 9, 0, 2, 1, 5}, Size{3, 3, 40, 37, 11, 9, 20, 17}, Size{8, 3, 8, 12, 1, 1, 6, 9}}) {
    Area src(c.source, s.sw, s.sh);
    src.randomisePixels(rng);
    Area dst(c.destination, s.dw, s.dh);
    dst.randomise(rng);
    Area expected = dst;
    int sb = src.bytes;
    // The first and last destination pixels map to the first and last source pixels. From 5 to 13
    // columns the step is 16384 / 12 = 1365, so column 12 lands at 16380: source column 3 with
    // weight 256, which is all of column 4. A single destination column would divide by zero and
    // uses step 0.
    int64_t xStep = s.dw > 1 ? (int64_t(s.sw - 1) << 12) / (s.dw - 1) : 0;
    int64_t yStep = s.dh > 1 ? (int64_t(s.sh - 1) << 12) / (s.dh - 1) : 0;
    for (int j = 0; j < s.ch; ++j)
      for (int i = 0; i < s.cw; ++i) {
        int64_t X = (s.cx + i) * xStep, Y = (s.cy + j) * yStep;
        int x0 = int(X >> 12), y0 = int(Y >> 12);
        // At the last column or row the neighbour is the pixel itself, so nothing beyond the
        // source is read.
        int x1 = x0 + 1 < s.sw ? x0 + 1 : x0, y1 = y0 + 1 < s.sh ? y0 + 1 : y0;
        uint32_t fx = uint32_t((X >> 4) & 0xFF) + 1, fy = uint32_t((Y >> 4) & 0xFF) + 1;
        uint32_t v[4] = {src.value(x0, y0), src.value(x1, y0), src.value(x0, y1), src.value(x1, y1)};
        uint32_t sample = 0;
        switch (c.bilinear) {
          // All bytes get the same weights, so the order of the channels does not matter. For
          // pixels under four bytes the upper bytes are 0 and stay 0.
          case Sample::kRawBytes: sample = MixFields(v, fx, fy, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}); break;
          case Sample::kWorking:
            // Converted before mixing, so the interpolation works on premultiplied channels.
            for (auto& w : v) w = NvxColor_convert(w, NvxPixelFormat_twin(c.source), 1);
            sample = MixFields(v, fx, fy, {{0, 8}, {8, 8}, {16, 8}, {24, 8}});
            break;
          case Sample::kFields565: sample = MixFields(v, fx, fy, {{11, 5}, {5, 6}, {0, 5}}); break;
          // Bit 0 belongs to no mixed field and would come out as 0, whereas this layout stores it
          // as 1.
          case Sample::kFields555: sample = MixFields(v, fx, fy, {{11, 5}, {6, 5}, {1, 5}}) | 1; break;
          case Sample::kAlpha5551: sample = MixFields(v, fx, fy, {{16, 8}, {11, 5}, {6, 5}, {1, 5}}) | 1; break;
        }
        if (c.bilinear == Sample::kRawBytes && c.source == 12) sample &= 0xFFFFFF;
        (void)sb;
        // The field kinds differ only in how the sample is mixed; once mixed, they are stored
        // through the same row function as kRawBytes.
        PutSample(c, c.bilinear == Sample::kWorking ? Sample::kWorking : Sample::kRawBytes, sample,
                  expected.at(s.cx + i, s.cy + j));
      }
    NvxBlit_scaled(src.at(0, 0), src.stride, c.source, s.sw, s.sh, dst.at(s.cx, s.cy), dst.stride, c.destination, s.dw,
                   s.dh, s.cx, s.cy, s.cw, s.ch, c.copy, c.colour, 4);
    // Pixels are compared first so that a failure names its position; the comparison of the whole
    // data then covers the padding.
    for (int y = 0; y < s.dh; ++y)
      for (int x = 0; x < s.dw; ++x)
        ASSERT_EQ(dst.value(x, y), expected.value(x, y))
            << c.source << " to " << c.destination << " size " << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh
            << " at " << x << "," << y;
    ASSERT_EQ(dst.data, expected.data);
  }
}

// The mode 1 counterpart, with two ways to pick source positions: exact division for rows when the
// widths are equal, and truncated fixed-point steps otherwise.
TEST_P(ScaleCaseTest, NearestMatchesTheReference) {
  const ScaleCase& c = GetParam();
  std::mt19937 rng(4126);
  struct Size {
    int sw, sh, dw, dh, cx, cy, cw, ch;
  };
  for (Size s : {Size{5, 4, 13, 11, 0, 0, 13, 11}, Size{9, 7, 4, 3, 1, 1, 3, 2}, Size{6, 5, 6, 13, 2, 3, 4, 9},
                 Size{3, 3, 40, 37, 11, 9, 20, 17}, Size{4, 1, 2, 1, 0, 0, 2, 1}}) {
    Area src(c.source, s.sw, s.sh);
    src.randomisePixels(rng);
    Area dst(c.destination, s.dw, s.dh);
    dst.randomise(rng);
    Area expected = dst;
    const bool sameWidth = s.sw == s.dw;
    int64_t xStep = (int64_t(s.sw) << 12) / s.dw, yStep = (int64_t(s.sh) << 12) / s.dh;
    for (int j = 0; j < s.ch; ++j)
      for (int i = 0; i < s.cw; ++i) {
        // The two formulas can disagree. For 2 rows scaled to 6, row 3 is 2 * 3 / 6 = 1 by
        // division, but 3 * 1365 >> 12 = 0 by steps.
        int y = sameWidth ? int(int64_t(s.sh) * (s.cy + j) / s.dh) : int(((s.cy + j) * yStep) >> 12);
        // The clip's first column is found by division and cut to a whole column before the steps
        // are added, so a clip can shift the sampling. From 3 to 40 columns with a clip at 11,
        // column 14 reads 0 + (3 * 307 >> 12) = 0, although 14 * 3 / 40 is 1.
        int x = sameWidth ? s.cx + i : int(int64_t(s.cx) * s.sw / s.dw + ((i * xStep) >> 12));
        uint32_t v = src.value(x, y);
        // Equal widths convert whole rows with the converting copy's row function.
        Sample how = sameWidth ? Sample::kRawBytes : c.nearest;
        if (how == Sample::kWorking) v = NvxColor_convert(v, NvxPixelFormat_twin(c.source), 1);
        PutSample(c, how, v, expected.at(s.cx + i, s.cy + j));
      }
    NvxBlit_scaled(src.at(0, 0), src.stride, c.source, s.sw, s.sh, dst.at(s.cx, s.cy), dst.stride, c.destination, s.dw,
                   s.dh, s.cx, s.cy, s.cw, s.ch, c.copy, c.colour, 1);
    ASSERT_EQ(dst.data, expected.data) << c.source << " to " << c.destination << " size " << s.sw << "x" << s.sh
                                       << " to " << s.dw << "x" << s.dh;
  }
}

// Test names must be unique within the suite. Pairs that occur twice are told apart by the copy
// flag, as for 10 to 10, or by the tint, as for 26 to 26.
INSTANTIATE_TEST_SUITE_P(Pairs, ScaleCaseTest, ::testing::ValuesIn(kScaleCases),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                           const ScaleCase& c = info.param;
                           return std::to_string(c.source) + "_to_" + std::to_string(c.destination) +
                                  (c.copy ? "_copy" : "_over") + (c.colour == NVX_BLIT_NO_COLOUR ? "" : "_tinted");
                         });

TEST(ScaleTest, ClipOutsideTheScaledDestinationIsCut) {
  std::mt19937 rng(9);
  Area src(9, 4, 4);
  src.randomisePixels(rng);
  Area whole(9, 8, 8), cut(9, 8, 8);
  whole.randomise(rng);
  // Both areas start from the same bytes, so the final comparison can include the padding.
  cut.data = whole.data;
  NvxBlit_scaled(src.at(0, 0), src.stride, 9, 4, 4, whole.at(0, 0), whole.stride, 9, 8, 8, 0, 0, 8, 8, 1,
                 NVX_BLIT_NO_COLOUR, 4);
  // A clip hanging over the top left: the destination pointer names its (outside) corner.
  NvxBlit_scaled(src.at(0, 0), src.stride, 9, 4, 4, cut.at(0, 0) - 2 * cut.stride - 3 * 4, cut.stride, 9, 8, 8, -3, -2,
                 20, 20, 1, NVX_BLIT_NO_COLOUR, 4);
  // The clip spans columns -3 to 16 and rows -2 to 17, which covers the 8 by 8 image. Once cut, it
  // must sample exactly like the call with the full clip.
  EXPECT_EQ(cut.data, whole.data);
}

}  // namespace
