// Pixel formats, colour conversion and the platform operation defaults.
#include "runtime/graphics/pixels/nvx_color.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

namespace {

// Each format's fields restated from the format table: channel ('A', 'R', 'G', 'B'),
// lowest bit and width in the big-endian value; `set` bits are always written as 1;
// `swapped` formats hold the two bytes of their base layout the other way round.
struct Field {
  char channel;
  int shift, bits;
};
struct FormatCase {
  int format;
  std::vector<Field> fields;
  uint32_t set = 0;
  bool swapped = false;
};

// Built once, on first use, with one entry per format in code order. Formats such as 0 and 1 list
// the same fields, because premultiplication affects colour values and not the bit layout.
const std::vector<FormatCase>& Cases() {
  static const std::vector<FormatCase> cases = {
      {0, {{'A', 24, 8}, {'R', 16, 8}, {'G', 8, 8}, {'B', 0, 8}}},
      {1, {{'A', 24, 8}, {'R', 16, 8}, {'G', 8, 8}, {'B', 0, 8}}},
      {2, {{'R', 16, 8}, {'G', 8, 8}, {'B', 0, 8}}},
      {3, {{'R', 24, 8}, {'G', 16, 8}, {'B', 8, 8}, {'A', 0, 8}}},
      {4, {{'R', 24, 8}, {'G', 16, 8}, {'B', 8, 8}, {'A', 0, 8}}},
      {5, {{'R', 24, 8}, {'G', 16, 8}, {'B', 8, 8}}},
      {6, {{'A', 24, 8}, {'B', 16, 8}, {'G', 8, 8}, {'R', 0, 8}}},
      {7, {{'A', 24, 8}, {'B', 16, 8}, {'G', 8, 8}, {'R', 0, 8}}},
      {8, {{'B', 16, 8}, {'G', 8, 8}, {'R', 0, 8}}},
      {9, {{'B', 24, 8}, {'G', 16, 8}, {'R', 8, 8}, {'A', 0, 8}}},
      {10, {{'B', 24, 8}, {'G', 16, 8}, {'R', 8, 8}, {'A', 0, 8}}},
      {11, {{'B', 24, 8}, {'G', 16, 8}, {'R', 8, 8}}},
      {12, {{'R', 16, 8}, {'G', 8, 8}, {'B', 0, 8}}},
      {13, {{'A', 16, 8}, {'R', 11, 5}, {'G', 5, 6}, {'B', 0, 5}}},
      {14, {{'A', 16, 8}, {'R', 11, 5}, {'G', 6, 5}, {'B', 1, 5}}, 1},
      {15, {{'A', 18, 6}, {'R', 12, 6}, {'G', 6, 6}, {'B', 0, 6}}},
      {16, {{'R', 12, 6}, {'G', 6, 6}, {'B', 0, 6}}},
      {17, {{'A', 12, 4}, {'R', 8, 4}, {'G', 4, 4}, {'B', 0, 4}}},
      {18, {{'R', 8, 4}, {'G', 4, 4}, {'B', 0, 4}}},
      {19, {{'G', 12, 4}, {'B', 8, 4}, {'A', 4, 4}, {'R', 0, 4}}},
      {20, {{'G', 12, 4}, {'B', 8, 4}, {'R', 0, 4}}},
      {21, {{'R', 12, 4}, {'G', 8, 4}, {'B', 4, 4}, {'A', 0, 4}}},
      {22, {{'B', 12, 4}, {'A', 8, 4}, {'R', 4, 4}, {'G', 0, 4}}},
      {23, {{'A', 6, 2}, {'R', 4, 2}, {'G', 2, 2}, {'B', 0, 2}}},
      {24, {{'R', 4, 2}, {'G', 2, 2}, {'B', 0, 2}}},
      {25, {{'R', 11, 5}, {'G', 5, 6}, {'B', 0, 5}}},
      {26, {{'R', 11, 5}, {'G', 5, 6}, {'B', 0, 5}}, 0, true},
      {27, {{'R', 11, 5}, {'G', 6, 5}, {'B', 1, 5}, {'A', 0, 1}}},
      {28, {{'R', 11, 5}, {'G', 6, 5}, {'B', 1, 5}, {'A', 0, 1}}, 0, true},
      {29, {{'R', 11, 5}, {'G', 6, 5}, {'B', 1, 5}}, 1},
      {30, {{'R', 11, 5}, {'G', 6, 5}, {'B', 1, 5}}, 1, true},
      {31, {{'A', 0, 8}}},
  };
  return cases;
}

// Position of a channel in 0xAARRGGBB; any letter other than A, R and G is taken as blue.
int ChannelShift(char c) { return c == 'A' ? 24 : c == 'R' ? 16 : c == 'G' ? 8 : 0; }

// Expects a value of at most 16 bits, since higher bits would survive the right shift. 0xF800
// becomes 0x00F8.
uint32_t Swap16(uint32_t v) { return ((v & 0xFF) << 8) | (v >> 8); }

// Puts the field at the top of a byte and repeats it downwards until eight bits are filled. Five
// bits 0x11 give 0x88 | 0x04 = 0x8C, and two bits 2 give 0xAA.
uint32_t WidenByRepeating(uint32_t c, int bits) {
  uint32_t out = 0;
  for (int filled = 0; filled < 8; filled += bits) out |= (c << (8 - bits)) >> filled;
  return out & 0xFF;
}

// What a colour turns into after narrowing into the format and widening back.
uint32_t ExpectedRoundTrip(const FormatCase& f, uint32_t argb) {
  // Starting from all ones makes a channel without a field read as 255: opaque alpha where none is
  // stored, and white for format 31.
  uint32_t out = 0xFFFFFFFF;
  for (const Field& field : f.fields) {
    int s = ChannelShift(field.channel);
    uint32_t c = (argb >> s) & 0xFF;
    // A one-bit field is set by any nonzero channel, not by its top bit, so alpha 1 comes back as
    // 255.
    uint32_t back = field.bits == 1 ? (c ? 255 : 0) : WidenByRepeating(c >> (8 - field.bits), field.bits);
    out = (out & ~(0xFFu << s)) | back << s;
  }
  // These two formats store alpha 0 as the value 0, so the colour is lost as well and the pixel
  // reads back as 0.
  if (f.format == 27 || f.format == 28) {
    if ((argb >> 24) == 0) out = 0x00000000;
  }
  return out;
}

// Builds the value in the base layout, starting with the fixed bits, and swaps the bytes last,
// because the field positions are given for the unswapped layout.
uint32_t PackByTable(const FormatCase& f, uint32_t argb) {
  uint32_t v = f.set;
  for (const Field& field : f.fields) {
    uint32_t c = (argb >> ChannelShift(field.channel)) & 0xFF;
    v |= (field.bits == 1 ? (c ? 1u : 0u) : c >> (8 - field.bits)) << field.shift;
  }
  if ((f.format == 27 || f.format == 28) && (argb >> 24) == 0) v = 0;
  return f.swapped ? Swap16(v) : v;
}

// Checks the format queries against lists written out here. Taking the twin twice must return the
// same format, and twins must have equal sizes, because native pixel access reads a value by way
// of the twin.
TEST(PixelFormatTest, TableFacts) {
  const int premultiplied[] = {1, 4, 7, 10, 13, 14, 21, 22};
  const int opaque[] = {2, 5, 8, 11, 12, 16, 18, 20, 24, 25, 26, 29, 30};
  for (int f = 0; f < 32; ++f) {
    bool isPre = std::find(std::begin(premultiplied), std::end(premultiplied), f) != std::end(premultiplied);
    bool isOpaque = std::find(std::begin(opaque), std::end(opaque), f) != std::end(opaque);
    EXPECT_EQ(NvxPixelFormat_isPremultiplied(f), isPre) << f;
    EXPECT_EQ(NvxPixelFormat_isOpaque(f), isOpaque) << f;
    EXPECT_EQ(NvxPixelFormat_twin(NvxPixelFormat_twin(f)), f) << f;
    EXPECT_EQ(NvxPixelFormat_bytesPerPixel(NvxPixelFormat_twin(f)), NvxPixelFormat_bytesPerPixel(f));
  }
  EXPECT_EQ(NvxPixelFormat_alphaKind(27), NVX_ALPHA_ONE_BIT);
  int expectedBytes[32] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3,
                           3, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 1};
  for (int f = 0; f < 32; ++f) EXPECT_EQ(NvxPixelFormat_bytesPerPixel(f), expectedBytes[f]) << f;
  // Codes on either side of the valid range have size 0.
  EXPECT_EQ(NvxPixelFormat_bytesPerPixel(32), 0);
  EXPECT_EQ(NvxPixelFormat_bytesPerPixel(-1), 0);
}

// Packs each colour, compares it with the table's result, unpacks it and compares again, so an
// error that cancels out between packing and unpacking still shows.
TEST(ColorTest, EveryFormatPacksAndUnpacksByItsTable) {
  std::mt19937 rng(20);
  const uint32_t extremes[4] = {0, 0xFFFFFFFF, 0xFF000000, 0x00FFFFFF};
  for (const FormatCase& f : Cases()) {
    for (int i = 0; i < 4000; ++i) {
      // The four extremes come first because 4000 random draws are unlikely to hit them.
      uint32_t argb = i < 4 ? extremes[i] : uint32_t(rng());
      uint32_t packed = NvxColor_pack(argb, f.format);
      ASSERT_EQ(packed, PackByTable(f, argb)) << "format " << f.format << " colour " << std::hex << argb;
      uint32_t back = NvxColor_unpack(packed, f.format);
      uint32_t expected = ExpectedRoundTrip(f, argb);
      // Formats 13 and 14 keep more alpha bits than colour bits, so widening can lift a colour
      // above its alpha. For 0x80808080, red is stored as 0x10 and widens to 0x84, which is then
      // cut to 0x80.
      const bool limited = f.format == 13 || f.format == 14;
      // Kept from before the limit is applied, to tell whether the limit changed anything. Only an
      // unchanged colour is sure to pack to the same value again.
      const uint32_t unlimited = expected;
      if (limited) {
        // Premultiplied colour is limited to the alpha on reading.
        uint32_t a = expected >> 24;
        for (int s = 0; s < 24; s += 8)
          if (((expected >> s) & 0xFF) > a) expected = (expected & ~(0xFFu << s)) | a << s;
      }
      ASSERT_EQ(back, expected) << "format " << f.format << " colour " << std::hex << argb;
      // A value read and written again is the same value (for the premultiplied 13 and
      // 14, when its colour does not exceed its alpha).
      if (!limited || back == unlimited) {
        ASSERT_EQ(NvxColor_pack(back, f.format), packed) << "format " << f.format;
      }
    }
  }
}

TEST(ColorTest, UnusedBitsAndFixedBits) {
  // Opaque formats read alpha 255 whatever their unused bits hold.
  struct {
    // For 16, 18, 20 and 24 the values set just the bits that no field uses: 0xF000 lies above the
    // three fields of 18, and 0x00F0 sits between blue and red in 20. Reading these bits as alpha
    // or colour would be an error.
    int format;
    uint32_t value;
  } rows[] = {
      {2, 0x12345678},  {5, 0x12345678}, {8, 0x12345678}, {11, 0x12345678}, {12, 0xAB123456},
      {16, 0x00FC0000}, {18, 0xF000},    {20, 0x00F0},    {24, 0xC0},       {25, 0x0000},
      {26, 0x0000},     {29, 0x0000},    {30, 0x0000},
  };
  for (auto& r : rows) EXPECT_EQ(NvxColor_unpack(r.value, r.format) >> 24, 0xFFu) << r.format;
  // Format 31: white with the stored alpha; writing keeps the alpha byte.
  EXPECT_EQ(NvxColor_unpack(0x40, 31), 0x40FFFFFFu);
  EXPECT_EQ(NvxColor_pack(0x80123456, 31), 0x80u);
  // 27 and 28: alpha 0 stores 0, alpha 1 already sets the bit.
  EXPECT_EQ(NvxColor_pack(0x00FFFFFF, 27), 0u);
  EXPECT_EQ(NvxColor_pack(0x00FFFFFF, 28), 0u);
  EXPECT_EQ(NvxColor_pack(0x01000000, 27), 1u);
  // Format 28 holds the layout of 27 with its bytes swapped, so the alpha bit 0x0001 appears as
  // 0x0100.
  EXPECT_EQ(NvxColor_pack(0x01000000, 28), 0x100u);
  // 14, 29 and 30 always write their spare bit.
  EXPECT_EQ(NvxColor_pack(0, 29), 1u);
  EXPECT_EQ(NvxColor_pack(0, 30), 0x100u);
  EXPECT_EQ(NvxColor_pack(0, 14), 1u);
  // The spare bit is ignored on reading: the pixel is opaque black and blue does not pick the bit
  // up.
  EXPECT_EQ(NvxColor_unpack(0x0001, 29), 0xFF000000u);
  // Channel widening by repetition.
  EXPECT_EQ(NvxColor_unpack(0x0A00, 18), 0xFFAA0000u);    // 4 bits 0xA
  EXPECT_EQ(NvxColor_unpack(0x20, 24), 0xFFAA0000u);      // 2 bits 2
  EXPECT_EQ(NvxColor_unpack(0xF800, 25), 0xFFFF0000u);    // 5 bits 0x1F
  // A six-bit 1 sits at bit 2 of the byte, and its repetition is shifted out entirely, leaving 4.
  EXPECT_EQ(NvxColor_unpack(0x0020, 25), 0xFF000400u);    // 6 bits 1 -> 4
  EXPECT_EQ(NvxColor_unpack(0xFF07E0, 13), 0xFF00FF00u);  // 13's green: 6 bits
}

// Fixed examples for the step between unpacking and packing; ConvertMatchesUnpackReconcilePack
// covers the pairs of formats with random values.
TEST(ColorTest, ConvertReconcilesPremultiplication) {
  EXPECT_EQ(NvxColor_convert(0x80402010, 0, 1), 0x80201008u);
  // Going back does not restore the first colour: 0x40 became 64 * 129 >> 8 = 0x20, and 32 * 255 /
  // 128 = 63 is 0x3F. Both directions round down.
  EXPECT_EQ(NvxColor_convert(0x80201008, 1, 0), 0x803F1F0Fu);
  // A premultiplied pixel of alpha 0 is 0 in every straight or opaque format.
  for (int to : {0, 2, 3, 9, 12, 17, 23, 25, 26, 27, 31}) {
    EXPECT_EQ(NvxColor_convert(0x00000000, 1, to), NvxColor_pack(0, to)) << to;
    // Colour under alpha 0 must be dropped, not carried over, so this gives the same result as the
    // all-zero value.
    EXPECT_EQ(NvxColor_convert(0x00FFFFFF, 1, to), NvxColor_pack(0, to)) << to;
  }
  // Opaque formats read alpha 255, so premultiplying them changes nothing.
  EXPECT_EQ(NvxColor_convert(0x00123456, 2, 1), 0xFF123456u);
  // Alpha 255 divides nothing out.
  EXPECT_EQ(NvxColor_convert(0xFF123456, 1, 0), 0xFF123456u);
  // Byte-order twins reorder bytes.
  EXPECT_EQ(NvxColor_convert(0x11223344, 0, 9), 0x44332211u);
  // Red packs to 0xF800, which format 26 holds with its bytes swapped.
  EXPECT_EQ(NvxColor_convert(0xFFFF0000, 0, 26), 0x00F8u);
  // Codes above 31.
  EXPECT_EQ(NvxColor_convert(0x1234, 40, 40), 0x1234u);
  // Two different codes with one of them out of range give 0, whichever side it is on, while the
  // equal pair above passes its value through.
  EXPECT_EQ(NvxColor_convert(0x1234, 40, 0), 0u);
  EXPECT_EQ(NvxColor_convert(0xFF123456, 0, 40), 0u);
}

// Repeats the conversion from the separate unpack and pack functions for each ordered pair of
// different formats, with the premultiplication step written out here.
TEST(ColorTest, ConvertMatchesUnpackReconcilePack) {
  std::mt19937 rng(7);
  for (int from = 0; from < 32; ++from) {
    for (int to = 0; to < 32; ++to) {
      // Equal formats return the value untouched and skip the steps this test recomputes.
      if (from == to) continue;
      for (int i = 0; i < 200; ++i) {
        // Packing the unpacked random value first yields one the format can really store, with
        // unused bits cleared and fixed bits set.
        const uint32_t v = NvxColor_pack(NvxColor_unpack(rng(), from), from);
        const uint32_t c = NvxColor_unpack(v, from);
        uint32_t a = c >> 24;
        bool fromPre = NvxPixelFormat_isPremultiplied(from), toPre = NvxPixelFormat_isPremultiplied(to);
        uint32_t expected = c;
        if (fromPre && !toPre) {
          if (a == 0) {
            expected = 0;
          } else if (a != 255) {
            expected = a << 24;
            // The cap matters because random premultiplied values can hold a channel above their
            // alpha: 255 at alpha 128 would give 508.
            for (int s = 0; s < 24; s += 8) expected |= std::min(255u, ((c >> s) & 0xFF) * 255 / a) << s;
          }
        } else if (!fromPre && toPre) {
          expected = a << 24;
          // Multiplying by a + 1 keeps a channel unchanged at alpha 255, as c * 256 >> 8 is c.
          for (int s = 0; s < 24; s += 8) expected |= ((((c >> s) & 0xFF) * (a + 1)) >> 8) << s;
        }
        ASSERT_EQ(NvxColor_convert(v, from, to), NvxColor_pack(expected, to))
            << from << " -> " << to << " value " << std::hex << v;
      }
    }
  }
}

TEST(ColorTest, Modulate) {
  // Opaque white as the second argument changes nothing: (127 + 1) * 255 >> 8 is 127.
  EXPECT_EQ(NvxColor_modulate(0x7F7F7F7F, 0xFFFFFFFF), 0x7F7F7F7Fu);
  EXPECT_EQ(NvxColor_modulate(0xFFFFFFFF, 0x12345678), 0x12345678u);
  EXPECT_EQ(NvxColor_modulate(0x00000000, 0xFFFFFFFF), 0u);
  // (128 + 1) * 64 >> 8 is 32, in the alpha channel like in the others.
  EXPECT_EQ(NvxColor_modulate(0x80808080, 0x40404040), 0x20202020u);
}

TEST(PlatformOpsTest, DefaultsDoNothingAndAnswerZero) {
  NvxPlatformOps ops;
  // Starting from zeroes means that an operation setDefaults did not fill in would be a null
  // pointer, and calling it below would fail.
  std::memset(&ops, 0, sizeof(ops));
  ASSERT_EQ(NvxGraphicsPlatform_setDefaults(&ops), &ops);
  int32_t a = 7, d = 7, h = 7, l = 7;
  // The last output pointer is null here, so the default has to cope with it; the other three
  // outputs are set to 0.
  ops.fontMetrics(nullptr, nullptr, &a, &d, &h, nullptr);
  EXPECT_EQ(a + d + h, 0);
  EXPECT_EQ(l, 7);
  a = 7;
  ops.fontMetricsScaled(nullptr, nullptr, &a, &d, &h, &l, 1, 2);
  // Unlike the unscaled default, this one leaves its outputs as they were, so callers must
  // initialise them.
  EXPECT_EQ(a, 7);
  EXPECT_EQ(ops.stringWidth(nullptr, nullptr, "text", 4, 0), 0);
  EXPECT_EQ(ops.stringWidthScaled(nullptr, nullptr, "text", 4, 0, 1, 2), 0);
  ops.drawText(nullptr, "text", 4, 0, 0, 0, nullptr, 0);
  ops.drawTextDirected(nullptr, "text", 4, 2, 0, 0, 0, nullptr, 0);
  ops.drawTextScaled(nullptr, "text", 4, 0, 0, 0, 1, 2, nullptr, 0);
  int32_t status = 99;
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(ops.decodeImage(nullptr, bytes, 3, 0, &status), nullptr);
  // The decoder's default returns no image and does not write a status, so the 99 set above
  // remains.
  EXPECT_EQ(status, 99);
  EXPECT_EQ(ops.inflateCreate(bytes, 3), nullptr);
  int32_t length = 3;
  uint8_t out[3];
  // Called with the null stream that inflateCreate returned, this has to answer false, and
  // inflateDestroy has to accept null as well.
  EXPECT_FALSE(ops.inflateStep(nullptr, out, &length));
  ops.inflateDestroy(nullptr);
  EXPECT_FALSE(ops.supportsHebrew());
  EXPECT_FALSE(ops.supportsArabic());
}

}  // namespace
