#include "runtime/graphics/codec/nvx_png_decoder.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/graphics/codec/nvx_png_format.h"
#include "runtime/graphics/codec/testing/nvx_codec_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  int status = -1;
  int32_t width = 0, height = 0, alphaKind = -2;
  std::vector<uint32_t> pixels;  // what the calls handed out, placed by row
};

// Feeds the file in pieces cut at `cuts`, gathering the rows each call hands out.
Decoded DecodeInPieces(const Bytes& file, const std::vector<size_t>& cuts) {
  Decoded d;
  NvxPngInput input = {};
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  std::vector<size_t> ends = cuts;
  ends.push_back(file.size());
  size_t from = 0;
  for (size_t end : ends) {
    input.bytes = file.data() + from;
    input.length = int32_t(end - from);
    from = end;
    d.status = NvxPngDecoder_decode(&input, &output);
    d.width = output.width;
    d.height = output.height;
    if (output.pixels) {
      d.pixels.resize(size_t(d.width) * size_t(d.height));
      std::memcpy(&d.pixels[size_t(output.firstRow) * size_t(d.width)], output.pixels,
                  size_t(output.rowCount) * size_t(d.width) * 4);
      d.alphaKind = output.alphaKind;
    }
    NvxPngOutput_reset(&output);
    if (d.status != 1) break;
  }
  NvxPngDecoder_free(&input.state);
  EXPECT_EQ(input.state, nullptr);
  return d;
}

Decoded Decode(const Bytes& file) { return DecodeInPieces(file, {}); }

uint32_t ChannelsOf(int colourType) {
  return colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
}

// A tRNS chunk for the image: a partial alpha table for palettes, else the key of a
// colour the image holds (the first pixel of its third row), so that some pixels match.
Bytes TransparencyFor(const nvx_test::PngImage& image) {
  if (image.colourType == PNG_COLOR_TYPE_PALETTE) {
    Bytes alpha;
    for (size_t i = 0; i < image.palette.size() / 3 && i < 5; ++i) alpha.push_back(uint8_t(i * 60));
    return alpha;
  }
  const Bytes& row = image.rows[image.height > 2 ? 2 : 0];
  Bytes key;
  for (uint32_t c = 0; c < ChannelsOf(image.colourType); ++c) {
    uint32_t v;
    if (image.depth == 16) {
      v = uint32_t(row[2 * c]) << 8 | row[2 * c + 1];
    } else if (image.depth == 8) {
      v = row[c];
    } else {
      v = uint32_t(row[0] >> (8 - image.depth));
    }
    key.push_back(uint8_t(v >> 8));
    key.push_back(uint8_t(v));
  }
  return key;
}

struct Kind {
  int colourType, depth;
};

const Kind kKinds[] = {
    {PNG_COLOR_TYPE_GRAY, 1},    {PNG_COLOR_TYPE_GRAY, 2},    {PNG_COLOR_TYPE_GRAY, 4},    {PNG_COLOR_TYPE_GRAY, 8},
    {PNG_COLOR_TYPE_GRAY, 16},   {PNG_COLOR_TYPE_RGB, 8},     {PNG_COLOR_TYPE_RGB, 16},    {PNG_COLOR_TYPE_PALETTE, 1},
    {PNG_COLOR_TYPE_PALETTE, 2}, {PNG_COLOR_TYPE_PALETTE, 4}, {PNG_COLOR_TYPE_PALETTE, 8}, {PNG_COLOR_TYPE_GA, 8},
    {PNG_COLOR_TYPE_GA, 16},     {PNG_COLOR_TYPE_RGBA, 8},    {PNG_COLOR_TYPE_RGBA, 16},
};

class NvxPngDifferentialTest : public testing::TestWithParam<Kind> {};

// Every colour type and depth, interlaced and not, every filter, with and without tRNS
// where the type allows one, and the image data cut into one-byte IDAT chunks: the pixels
// equal libpng's.
TEST_P(NvxPngDifferentialTest, EqualsLibpngExactly) {
  const Kind k = GetParam();
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                         PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  const bool canKey = k.colourType != PNG_COLOR_TYPE_GA && k.colourType != PNG_COLOR_TYPE_RGBA;
  // Narrow and short images leave some Adam7 passes empty.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 7}, {3, 2}, {5, 1}, {7, 9}, {9, 5}, {33, 17}};
  int files = 0;
  for (auto [w, h] : sizes) {
    for (bool interlaced : {false, true}) {
      for (int filter : filters) {
        for (bool key : {false, true}) {
          if (key && !canKey) continue;
          nvx_test::PngImage image = nvx_test::SyntheticPng(w, h, k.colourType, k.depth, uint32_t(w * 7 + h + filter));
          image.interlaced = interlaced;
          image.filters = filter;
          if (key) image.transparency = TransparencyFor(image);
          Bytes file = nvx_test::WritePng(image);
          ASSERT_FALSE(file.empty());
          const std::string what = std::to_string(w) + "x" + std::to_string(h) + (interlaced ? " interlaced" : "") +
                                   " filters " + std::to_string(filter) + (key ? " tRNS" : "");
          std::vector<uint32_t> expected = nvx_test::ReferencePng(file);
          ASSERT_EQ(expected.size(), size_t(w) * size_t(h)) << what;
          for (size_t piece : {size_t(0), size_t(1)}) {
            Decoded d = Decode(piece ? nvx_test::RechunkImageData(file, piece) : file);
            ASSERT_EQ(d.status, 0) << what << " piece " << piece;
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
            EXPECT_EQ(d.alphaKind, key || !canKey ? 1 : 0) << what;
            ASSERT_EQ(d.pixels, expected) << what << " piece " << piece;
          }
          ++files;
        }
      }
    }
  }
  EXPECT_GT(files, 0);
}

// Images whose data is many times the decoder's working window, among them rows wider
// than its least size: the window is refilled mid-row and mid-pass, and rows are handed
// out as they arrive, whole and fed in pieces.
TEST_P(NvxPngDifferentialTest, ImagesLargerThanTheWindowEqualLibpng) {
  const Kind k = GetParam();
  const uint32_t bits = ChannelsOf(k.colourType) * uint32_t(k.depth);
  const struct {
    int width;
    size_t dataBytes;  // about how much image data, or
    int height;        // the height
  } shapes[] = {{701, 160 << 10, 0}, {9001, 0, 8}};
  for (const auto& shape : shapes) {
    const size_t rowBytes = (size_t(shape.width) * bits + 7) / 8 + 1;
    const int height = shape.height ? shape.height : int((shape.dataBytes + rowBytes - 1) / rowBytes);
    for (bool interlaced : {false, true}) {
      nvx_test::PngImage image = nvx_test::SyntheticPng(shape.width, height, k.colourType, k.depth, 11);
      image.interlaced = interlaced;
      Bytes file = nvx_test::WritePng(image);
      const std::string what =
          std::to_string(shape.width) + "x" + std::to_string(height) + (interlaced ? " interlaced" : "");
      const std::vector<uint32_t> expected = nvx_test::ReferencePng(file);
      ASSERT_EQ(expected.size(), size_t(shape.width) * size_t(height)) << what;
      std::vector<size_t> cuts;
      for (size_t at = 1000; at < file.size(); at += 40009) cuts.push_back(at);
      for (bool pieces : {false, true}) {
        Decoded d = DecodeInPieces(file, pieces ? cuts : std::vector<size_t>{});
        ASSERT_EQ(d.status, 0) << what;
        ASSERT_TRUE(d.pixels == expected) << what << (pieces ? " in pieces" : "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NvxPngDifferentialTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return "type" + std::to_string(info.param.colourType) + "_depth" +
                                  std::to_string(info.param.depth);
                         });

// ---- Crafted files ----

void Chunk(Bytes& file, const char* type, const Bytes& data, bool goodCrc = true) {
  uint32_t n = uint32_t(data.size());
  Bytes head = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),  uint8_t(n),
                uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
  file.insert(file.end(), head.begin(), head.end());
  file.insert(file.end(), data.begin(), data.end());
  uLong crc = crc32(crc32(0, head.data() + 4, 4), data.data(), uInt(data.size()));
  if (!goodCrc) crc ^= 0x5A5A5A5A;
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(crc >> shift));
}

Bytes Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
  return {uint8_t(w >> 24),
          uint8_t(w >> 16),
          uint8_t(w >> 8),
          uint8_t(w),
          uint8_t(h >> 24),
          uint8_t(h >> 16),
          uint8_t(h >> 8),
          uint8_t(h),
          depth,
          colourType,
          0,
          0,
          interlace};
}

Bytes Zlib(const Bytes& raw, int level = 6) {
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), level), Z_OK);
  out.resize(n);
  return out;
}

// A PNG of the given header whose image data is `raw` (filter bytes included), with the
// chunks of `before` ahead of the image data.
Bytes Build(const Bytes& header, const Bytes& raw, const std::vector<std::pair<const char*, Bytes>>& before = {},
            bool goodCrc = true, int level = 6) {
  Bytes file(kNvxPngSignature, kNvxPngSignature + 8);
  Chunk(file, "IHDR", header, goodCrc);
  for (const auto& [type, data] : before) Chunk(file, type, data, goodCrc);
  Chunk(file, "IDAT", Zlib(raw, level), goodCrc);
  Chunk(file, "IEND", {}, goodCrc);
  return file;
}

TEST(NvxPngHeaderTest, ShortAndMalformedHeadersAreTold) {
  const Bytes good = Build(Header(2, 1, 8, NVX_PNG_GREY), {0, 10, 20});
  EXPECT_EQ(Decode(Bytes(good.begin(), good.begin() + 40)).status, 1);
  EXPECT_EQ(Decode(good).status, 0);
  Bytes badSignature = good;
  badSignature[1] = 'Q';
  EXPECT_EQ(Decode(badSignature).status, 3);
  Bytes longHeader = good;
  longHeader[11] = 14;  // IHDR length 14
  EXPECT_EQ(Decode(longHeader).status, 3);
  Bytes notHeader = good;
  memcpy(&notHeader[12], "IDAT", 4);
  EXPECT_EQ(Decode(notHeader).status, 3);

  struct Case {
    const char* name;
    Bytes header;
    int status;
  };
  const Case cases[] = {
      {"grey depth 3", Header(2, 2, 3, 0), 3},
      {"grey depth 32", Header(2, 2, 32, 0), 3},
      {"RGB depth 4", Header(2, 2, 4, 2), 3},
      {"palette depth 16", Header(2, 2, 16, 3), 3},
      {"grey-alpha depth 4", Header(2, 2, 4, 4), 3},
      {"RGBA depth 1", Header(2, 2, 1, 6), 3},
      {"colour type 1", Header(2, 2, 8, 1), 3},
      {"colour type 5", Header(2, 2, 8, 5), 3},
      {"colour type 7", Header(2, 2, 8, 7), 3},
      {"interlace 2", Header(2, 2, 8, 0, 2), 3},
      {"width 0", Header(0, 2, 8, 0), 3},
      {"height 2^31", Header(2, 0x80000000u, 8, 0), 3},
      {"beyond the pixel budget", Header(20000, 20000, 8, 0), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(Build(c.header, Bytes(64, 0))).status, c.status) << c.name;
}

TEST(NvxPngChunkTest, MissingPartsWaitForMoreData) {
  // A palette image without a palette, and a file without image data.
  EXPECT_EQ(Decode(Build(Header(2, 1, 8, NVX_PNG_PALETTE), {0, 1, 0})).status, 1);
  Bytes noData(kNvxPngSignature, kNvxPngSignature + 8);
  Chunk(noData, "IHDR", Header(2, 1, 8, 0));
  Chunk(noData, "tEXt", Bytes(40, 'x'));
  Chunk(noData, "IEND", {});
  Decoded d = Decode(noData);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.width, 2);  // the size is known from the header
  // Rows still missing: the image data ends early.
  EXPECT_EQ(Decode(Build(Header(4, 3, 8, NVX_PNG_GREY), {0, 1, 2, 3, 4})).status, 1);
}

TEST(NvxPngChunkTest, PaletteAndTransparencyAfterTheImageDataAreSkipped) {
  // Rows are converted as the data arrives, so chunks the format puts before the image
  // data count only there, and the result does not depend on how the bytes are cut.
  const Bytes raw = {0, 0, 1, 0, 0, 1, 1, 0};
  Bytes late(kNvxPngSignature, kNvxPngSignature + 8);
  Chunk(late, "IHDR", Header(3, 2, 8, NVX_PNG_GREY));
  Chunk(late, "IDAT", Zlib(raw));
  Chunk(late, "tRNS", {0, 1});
  Chunk(late, "IEND", {});
  Decoded grey = Decode(late);
  ASSERT_EQ(grey.status, 0);
  EXPECT_EQ(grey.alphaKind, 0);
  EXPECT_EQ(grey.pixels,
            (std::vector<uint32_t>{0xFF000000u, 0xFF010101u, 0xFF000000u, 0xFF010101u, 0xFF010101u, 0xFF000000u}));

  Bytes palette(kNvxPngSignature, kNvxPngSignature + 8);
  Chunk(palette, "IHDR", Header(3, 2, 8, NVX_PNG_PALETTE));
  Chunk(palette, "IDAT", Zlib(raw));
  Chunk(palette, "PLTE", {1, 2, 3, 4, 5, 6});
  Chunk(palette, "IEND", {});
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < palette.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(Decode(palette).status, 1);  // no palette before the data: the image cannot be made
  EXPECT_EQ(DecodeInPieces(palette, everyByte).status, 1);
}

TEST(NvxPngChunkTest, ChecksumsAreNotChecked) {
  const Bytes raw = {1, 10, 20, 30, 40, 0, 50, 60, 70, 80};  // Sub, then None
  Decoded good = Decode(Build(Header(4, 2, 8, NVX_PNG_GREY), raw));
  Decoded bad = Decode(Build(Header(4, 2, 8, NVX_PNG_GREY), raw, {}, false));
  ASSERT_EQ(good.status, 0);
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.pixels, good.pixels);
  EXPECT_EQ(good.pixels[3], 0xFF000000u | 100u * 0x010101u);  // 10 + 20 + 30 + 40
}

TEST(NvxPngChunkTest, BadZlibStreamsAreBadData) {
  const Bytes raw = {0, 1, 2, 3};
  Bytes file = Build(Header(3, 1, 8, NVX_PNG_GREY), raw);
  size_t data = 8 + 25 + 8;  // the first byte of the image data
  Bytes badHeader = file;
  badHeader[data] = 0x79;  // not deflate
  EXPECT_EQ(Decode(badHeader).status, 3);
  Bytes dictionary = file;
  dictionary[data + 1] |= 0x20;
  EXPECT_EQ(Decode(dictionary).status, 3);
  Bytes corrupt = Build(Header(64, 64, 8, NVX_PNG_GREY), Bytes(65 * 64, 9));
  for (size_t i = data + 2; i < data + 8; ++i) corrupt[i] = 0xFF;
  EXPECT_EQ(Decode(corrupt).status, 3);
}

TEST(NvxPngChunkTest, DamageAfterTheLastRowIsNotLookedAtHoweverTheDataIsCut) {
  // A stored block holding both rows, then a block of the reserved type; after the image
  // data a chunk whose length is out of range.
  const Bytes raw = {0, 10, 20, 2, 1, 1};
  Bytes stream = {0x78, 0x01, 0x00, uint8_t(raw.size()), 0, uint8_t(~raw.size()), 0xFF};
  stream.insert(stream.end(), raw.begin(), raw.end());
  stream.insert(stream.end(), {0x07, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes file(kNvxPngSignature, kNvxPngSignature + 8);
  Chunk(file, "IHDR", Header(2, 2, 8, NVX_PNG_GREY));
  Chunk(file, "IDAT", stream);
  file.insert(file.end(), {0xA3, 0, 0, 0, 'I', 'E', 'N', 'D'});
  const Decoded whole = Decode(file);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.pixels, (std::vector<uint32_t>{0xFF0A0A0Au, 0xFF141414u, 0xFF0B0B0Bu, 0xFF151515u}));
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < file.size(); ++i) everyByte.push_back(i);
  const Decoded pieces = DecodeInPieces(file, everyByte);
  EXPECT_EQ(pieces.status, 0);
  EXPECT_EQ(pieces.pixels, whole.pixels);
}

TEST(NvxPngRowTest, FiltersOfTheFirstRowSeeZerosAboveAndUnknownTypesLeaveTheRow) {
  // One grey row per filter type, each the first row of its own image: a row of 2, 4, 6.
  const uint8_t bytes[] = {2, 4, 6};
  const struct {
    uint8_t filter;
    uint8_t stored[3];
  } cases[] = {
      {0, {2, 4, 6}},   {1, {2, 2, 2}},  // Sub: left byte
      {2, {2, 4, 6}},                    // Up: zero above
      {3, {2, 3, 4}},                    // Average: left / 2
      {4, {2, 2, 2}},                    // Paeth: predictor is the left byte
      {5, {2, 4, 6}},                    // not a filter: left as it is
      {200, {2, 4, 6}},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(Build(Header(3, 1, 8, NVX_PNG_GREY), {c.filter, c.stored[0], c.stored[1], c.stored[2]}));
    ASSERT_EQ(d.status, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.pixels[i] & 0xFF, c.filter >= 5 ? c.stored[i] : bytes[i]) << int(c.filter);
  }
}

TEST(NvxPngRowTest, PaletteEntriesBeyondThePaletteAreOpaqueBlack) {
  // Two entries, depth 2: indices 2 and 3 have no entry; tRNS gives entry 0 alpha 0x10,
  // entry 1 alpha 0x20.
  const Bytes palette = {255, 0, 0, 0, 0, 255};
  Decoded d =
      Decode(Build(Header(4, 1, 2, NVX_PNG_PALETTE), {0, 0b00011011}, {{"PLTE", palette}, {"tRNS", {0x10, 0x20}}}));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.alphaKind, 1);
  EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0x10FF0000u, 0x200000FFu, 0xFF000000u, 0xFF000000u}));
}

TEST(NvxPngRowTest, ATwoEntryTransparencyTableLeavesTheOtherEntriesOpaque) {
  Bytes palette;
  for (int i = 0; i < 4; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
  Decoded d = Decode(Build(Header(4, 1, 8, NVX_PNG_PALETTE), {0, 0, 1, 2, 3}, {{"PLTE", palette}, {"tRNS", {0, 128}}}));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0x00000000u, 0x80010203u, 0xFF020406u, 0xFF030609u}));
}

TEST(NvxPngRowTest, ASixteenBitKeyClearsExactlyTheMatchingPixels) {
  // 16-bit RGB pixels: the key, the key with one low byte changed, and another colour.
  const Bytes raw = {0,    0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x34, 0x56,
                     0x78, 0x9A, 0xBD, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  Decoded d = Decode(Build(Header(3, 1, 16, NVX_PNG_RGB), raw, {{"tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}}));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.alphaKind, 1);
  EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0x0012569Au, 0xFF12569Au, 0xFF010305u}));
}

// ---- Feeding ----

TEST(NvxPngFeedingTest, TwoPartsAtEverySplitPointDecodeAsTheWholeFile) {
  for (bool interlaced : {false, true}) {
    nvx_test::PngImage image = nvx_test::SyntheticPng(13, 11, PNG_COLOR_TYPE_RGB, 8, 5);
    image.interlaced = interlaced;
    image.transparency = TransparencyFor(image);
    Bytes file = nvx_test::RechunkImageData(nvx_test::WritePng(image), 40);
    Decoded whole = Decode(file);
    ASSERT_EQ(whole.status, 0);
    for (size_t cut = 1; cut < file.size(); ++cut) {
      Decoded parts = DecodeInPieces(file, {cut});
      ASSERT_EQ(parts.status, 0) << "cut at " << cut;
      ASSERT_EQ(parts.pixels, whole.pixels) << "cut at " << cut;
    }
  }
}

TEST(NvxPngFeedingTest, OneByteAtATimeDecodesAsTheWholeFile) {
  nvx_test::PngImage image = nvx_test::SyntheticPng(20, 9, PNG_COLOR_TYPE_PALETTE, 4, 2);
  image.transparency = TransparencyFor(image);
  for (bool interlaced : {false, true}) {
    image.interlaced = interlaced;
    Bytes file = nvx_test::WritePng(image);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < file.size(); ++i) cuts.push_back(i);
    Decoded bytes = DecodeInPieces(file, cuts);
    EXPECT_EQ(bytes.status, 0);
    EXPECT_EQ(bytes.pixels, nvx_test::ReferencePng(file));
  }
}

TEST(NvxPngFeedingTest, RowsAreHandedOutAsTheyCompleteKeepingTheLastOneBack) {
  // Ten rows of four grey pixels (stride 5), stored without compression so that the bytes
  // of the image data arrive in order.
  Bytes raw;
  for (int r = 0; r < 10; ++r) raw.insert(raw.end(), {uint8_t(r % 2 ? 2 : 0), uint8_t(r), 1, 2, 3});
  Bytes file = Build(Header(4, 10, 8, NVX_PNG_GREY), raw, {}, true, 0);
  // The stored block's data starts after the 2-byte zlib header and its 5-byte header.
  const size_t data = 8 + 25 + 8 + 2 + 5;
  NvxPngInput input = {nullptr, file.data(), int32_t(data + 5 * 5 + 2)};  // 5 whole rows and a part
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  EXPECT_EQ(NvxPngDecoder_decode(&input, &output), 1);
  EXPECT_EQ(output.firstRow, 0);
  EXPECT_EQ(output.rowCount, 4);  // the fifth row stays for the sixth to be unfiltered against
  NvxPngOutput_reset(&output);
  input.bytes = file.data() + input.length;
  input.length = int32_t(file.size()) - input.length;
  EXPECT_EQ(NvxPngDecoder_decode(&input, &output), 0);
  EXPECT_EQ(output.firstRow, 4);
  EXPECT_EQ(output.rowCount, 6);
  EXPECT_EQ(output.pixels[5 * 4], 0xFF111111u);  // row 9: its 9 over row 8's 8 (Up)
  NvxPngOutput_reset(&output);
  EXPECT_EQ(NvxPngDecoder_decodeRows(input.state, &output, 4, 1), 0);  // nothing left
  NvxPngDecoder_free(&input.state);
  NvxPngDecoder_free(&input.state);
}

TEST(NvxPngFeedingTest, BytesAfterTheLastRowHandOutNothingMore) {
  // The image is complete before the end of its last IDAT chunk (the zlib trailer is still
  // to come); the call with the rest must not hand out a second image.
  for (bool interlaced : {false, true}) {
    nvx_test::PngImage image = nvx_test::SyntheticPng(9, 7, PNG_COLOR_TYPE_RGB, 8, 3);
    image.interlaced = interlaced;
    const Bytes file = nvx_test::WritePng(image);
    const size_t cut = file.size() - 12 - 4 - 2;  // IEND, the IDAT's CRC, half the trailer
    NvxPngInput input = {nullptr, file.data(), int32_t(cut)};
    NvxPngOutput output;
    NvxPngOutput_init(&output);
    ASSERT_EQ(NvxPngDecoder_decode(&input, &output), 0);
    EXPECT_EQ(output.rowCount, 7);
    NvxPngOutput_reset(&output);
    input.bytes = file.data() + cut;
    input.length = int32_t(file.size() - cut);
    const int status = NvxPngDecoder_decode(&input, &output);
    EXPECT_TRUE(status == 0 || status == 1) << status;
    EXPECT_EQ(output.pixels, nullptr) << (interlaced ? "interlaced" : "");
    EXPECT_EQ(output.rowCount, 0);
    NvxPngOutput_reset(&output);
    NvxPngDecoder_free(&input.state);
  }
}

TEST(NvxPngFeedingTest, ArgumentsAndRecordsAreChecked) {
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  EXPECT_EQ(NvxPngDecoder_decode(nullptr, &output), NVX_INVALID_ARGUMENT);
  NvxPngInput input = {nullptr, nullptr, 5};
  EXPECT_EQ(NvxPngDecoder_decode(&input, &output), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxPngDecoder_decodeRows(nullptr, &output, 1, 1), 0);
  // Pixels marked as not owned are left to their owner.
  uint32_t pixel = 7;
  output.pixels = &pixel;
  output.notOwned = true;
  NvxPngOutput_reset(&output);
  EXPECT_EQ(output.pixels, nullptr);
  EXPECT_EQ(pixel, 7u);
  NvxPngOutput_reset(nullptr);
}

}  // namespace
