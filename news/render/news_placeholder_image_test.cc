/*
 * Checks the placeholder PNGs by taking the URLs apart again, from Base64 to PNG chunks to the
 * symbols of the deflate block, and by giving whole files to libpng and to the pngcheck tool,
 * which must be installed. Further tests cover the order in which the cache drops sizes and the
 * sizes that are refused. The cache is global to the process, so the tests share its state, and
 * the cache test asks for enough sizes of its own to push out what was there.
 */
#include "news/render/news_placeholder_image.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/byte_sink.h"
#include "news/render/news_template.h"

namespace {

const char kPrefix[] = "data:image/png;base64,";

std::string URLOf(unsigned width, unsigned height) {
  NewsTemplateValue value;
  NewsPlaceholderImage_dataURL(&value, width, height);
  EXPECT_EQ(value.type, NewsTemplateValue_string);
  EXPECT_FALSE(value.stringOwned);
  // Returned as a copy, because the cache owns the text and frees it when the size is evicted.
  return value.type == NewsTemplateValue_string ? value.string : "";
}

// The PNG file a URL carries.
std::string PNGOf(const std::string& url) {
  EXPECT_EQ(url.compare(0, strlen(kPrefix), kPrefix), 0) << url;
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* decoder = ByteSink_newBase64Decoder(buffer);
  ByteSink_write(decoder, url.data() + strlen(kPrefix), url.size() - strlen(kPrefix));
  ByteSink_free(decoder);
  size_t length = 0;
  char* data = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
  std::string png(data, length);
  // The bytes are released apart from the sink that collected them; by now png holds its own copy.
  free(data);
  ByteSink_free(buffer);
  return png;
}

// Big-endian, as PNG and Adler-32 store their numbers. Reading through uint8_t keeps bytes above
// 0x7F from being sign-extended. The caller makes sure that four bytes are there.
uint32_t U32At(const std::string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The data of the PNG's first IDAT chunk.
std::string IDATOf(const std::string& png) {
  // Starts after the 8-byte signature. Each step passes length, type and CRC, 4 bytes each, and
  // the data: an IHDR of 13 bytes at 8 leads to 33.
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t length = U32At(png, at);
    if (png.compare(at + 4, 4, "IDAT") == 0) return png.substr(at + 8, length);
    at += 12 + length;
  }
  ADD_FAILURE() << "no IDAT";
  return "";
}

// The symbols of one fixed-Huffman deflate block: a literal as its value, a copy as
// 1000 + length (distance checked to be 1), the end as -1.
std::vector<int> FixedBlockSymbols(const std::string& deflate) {
  // One bit position is shared by both readers. take puts the first bit lowest, for header fields
  // and extra bits; code puts it highest, for Huffman codes.
  size_t bit = 0;
  auto take = [&](int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) v |= uint32_t((uint8_t(deflate[bit / 8]) >> (bit % 8)) & 1) << i;
    return v;
  };
  auto code = [&](int count) {  // most significant bit first
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) v = v << 1 | ((uint8_t(deflate[bit / 8]) >> (bit % 8)) & 1);
    return v;
  };
  std::vector<int> symbols;
  EXPECT_EQ(take(1), 1u);  // final
  EXPECT_EQ(take(2), 1u);  // fixed codes
  static const int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  while (bit < deflate.size() * 8) {
    uint32_t c = code(7);
    int symbol;
    // The shortest codes have 7 bits and end at 0x17, which is symbol 279; a larger value needs an
    // eighth bit, and from 0xC8 a ninth. Literal 0 reads as 0x18, then as 0x30, and 0x30 - 0x30 is
    // 0.
    if (c <= 0x17) symbol = 256 + int(c);
    else {
      c = c << 1 | code(1);
      if (c >= 0x30 && c <= 0xBF) symbol = int(c) - 0x30;
      else if (c >= 0xC0 && c <= 0xC7) symbol = 280 + int(c) - 0xC0;
      else symbol = 144 + int((c << 1 | code(1)) - 0x190);
    }
    if (symbol == 256) {
      symbols.push_back(-1);
      break;
    }
    if (symbol < 256) {
      symbols.push_back(symbol);
      continue;
    }
    int i = symbol - 257;
    // For length 233 the symbol is 284, so i is 27 and the base 227; the 5 extra bits hold 6.
    int length = kBase[i] + int(take(kExtra[i]));
    EXPECT_EQ(code(5), 0u);  // distance code 0
    // Literals end at 255, so adding 1000 keeps copies apart from them.
    symbols.push_back(1000 + length);
  }
  return symbols;
}

// The defaults match no valid image, so a decode that stops early also fails the caller's checks.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  int colourType = -1;
  bool allTransparent = false;
};

Decoded DecodeWithLibpng(const std::string& png) {
  Decoded d;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << image.message;
    return d;
  }
  d.width = image.width;
  d.height = image.height;
  // Read before the next line, which overwrites the file's own format with the one wanted for the
  // pixels.
  d.colourType = image.format == PNG_FORMAT_GA ? 4 : -1;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
    return d;
  }
  d.allTransparent = true;
  // Alpha is the last of each four RGBA bytes.
  for (size_t i = 3; i < pixels.size(); i += 4) d.allTransparent &= pixels[i] == 0;
  return d;
}

TEST(NewsPlaceholderImageTest, TheDeflateBlockIsALiteralZeroAndCopiesOfIt) {
  struct Case {
    unsigned width, height;
    std::vector<int> symbols;
  };
  // 100 rows of 201 bytes make 20100. After the literal, 20099 are left: 77 copies of 258 cover
  // 19866, and one of 233 the rest.
  std::vector<int> hundred = {0};
  for (int i = 0; i < 77; ++i) hundred.push_back(1000 + 258);
  hundred.push_back(1000 + 233);
  hundred.push_back(-1);
  const Case cases[] = {
      {1, 1, {0, 0, 0, -1}},          // N = 3: three literals
      {1, 2, {0, 1005, -1}},          // N = 6: one short copy
      {100, 100, hundred},            // N = 20100
      {129, 1, {0, 1258, -1}},        // N = 259: exactly one long copy
      {130, 1, {0, 1258, 0, 0, -1}},  // N = 261: two literals left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::string idat = IDATOf(PNGOf(URLOf(c.width, c.height)));
    // Two bytes of zlib header and four of Adler-32 surround the block; with fewer, the
    // subtractions below would wrap round.
    ASSERT_GE(idat.size(), 6u);
    EXPECT_EQ(idat.substr(0, 2), "\x78\x9c");
    std::vector<int> symbols = FixedBlockSymbols(idat.substr(2, idat.size() - 6));
    EXPECT_EQ(symbols, c.symbols);
    uint64_t n = uint64_t(c.height) * (2 * c.width + 1);
    // For 1x1, n is 3 and the checksum 0x00030001.
    EXPECT_EQ(U32At(idat, idat.size() - 4), uint32_t(n % 65521) << 16 | 1);
  }
}

TEST(NewsPlaceholderImageTest, EveryImagePassesPngcheckAndDecodesFullyTransparent) {
  char pattern[] = "/tmp/news_placeholder_test.XXXXXX";
  std::string folder = mkdtemp(pattern);
  // The fixed seed gives the same 50 sizes on every run.
  std::mt19937 random(123);
  // Includes the thinnest shapes and 4096x4096, exactly the largest pixel count allowed.
  std::vector<std::pair<unsigned, unsigned>> sizes = {{1, 1}, {100, 100}, {1, 4000}, {4000, 1}, {4096, 4096}};
  for (int i = 0; i < 50; ++i) sizes.push_back({1 + random() % 700, 1 + random() % 700});
  std::string command = "pngcheck -q";
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto [width, height] = sizes[i];
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    std::string png = PNGOf(URLOf(width, height));
    Decoded d = DecodeWithLibpng(png);
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    EXPECT_EQ(d.colourType, 4);
    EXPECT_TRUE(d.allTransparent);
    std::string file = folder + "/" + std::to_string(i) + ".png";
    std::ofstream(file, std::ios::binary) << png;
    command += " '" + file + "'";
  }
  // pngcheck -q prints only the files with faults; it checks every CRC and the zlib
  // stream's Adler-32.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // Standard error is joined to the output, so a message from the shell, for instance that
  // pngcheck is not found, ends up in the report too.
  ASSERT_TRUE(pipe);
  std::string report;
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) report.append(block, n);
  EXPECT_EQ(pclose(pipe), 0) << report;
  EXPECT_EQ(report, "");
  std::filesystem::remove_all(folder);
}

TEST(NewsPlaceholderImageTest, TheCacheKeepsTheTenMostRecentSizes) {
  // Sizes no other test asks for, so that ten of them fill the whole cache. Eleven
  // different sizes: the first is evicted.
  for (unsigned i = 1; i <= 11; ++i) URLOf(902, i);
  // isCached only looks and does not move an entry to the front, so these checks leave the order
  // as it was.
  EXPECT_FALSE(NewsPlaceholderImage_isCached(902, 1));
  for (unsigned i = 2; i <= 11; ++i) EXPECT_TRUE(NewsPlaceholderImage_isCached(902, i));

  NewsTemplateValue first;
  NewsPlaceholderImage_dataURL(&first, 901, 1);
  NewsTemplateValue again;
  NewsPlaceholderImage_dataURL(&again, 901, 1);
  // Both are char pointers, so this compares addresses, not characters.
  EXPECT_EQ(again.string, first.string);  // the same text, not a new one
  // With size 1 these make ten, which fills the cache and leaves size 1 the oldest.
  for (unsigned i = 2; i <= 10; ++i) URLOf(901, i);
  EXPECT_TRUE(NewsPlaceholderImage_isCached(901, 1));
  // Asking for the first again made it the most recent: the eleventh size evicts the
  // second instead.
  URLOf(901, 1);
  URLOf(901, 11);
  EXPECT_TRUE(NewsPlaceholderImage_isCached(901, 1));
  EXPECT_FALSE(NewsPlaceholderImage_isCached(901, 2));
  // Ten newer sizes replace everything, including the entry that was refreshed above.
  for (unsigned i = 12; i <= 21; ++i) URLOf(901, i);
  EXPECT_FALSE(NewsPlaceholderImage_isCached(901, 1));
  for (unsigned i = 12; i <= 21; ++i) EXPECT_TRUE(NewsPlaceholderImage_isCached(901, i));
}

TEST(NewsPlaceholderImageTest, EmptyAndOversizedImagesAreNotMade) {
  // 4097x4096 is one row or column too many, and 4096 * 4096 + 1 a single pixel. The last pair
  // multiplied in 32 bits would wrap round to 1 and pass as a tiny image; the 64-bit product does
  // not.
  const std::pair<unsigned, unsigned> refused[] = {{0, 1}, {1, 0}, {0, 0}, {4097, 4096}, {4096 * 4096 + 1, 1},
                                                   {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (auto [width, height] : refused) {
    NewsTemplateValue value;
    // Set to another type first, so that the undefined type found below must come from the call.
    value.type = NewsTemplateValue_integer;
    NewsPlaceholderImage_dataURL(&value, width, height);
    EXPECT_EQ(value.type, NewsTemplateValue_undefined) << width << "x" << height;
    EXPECT_FALSE(NewsPlaceholderImage_isCached(width, height));
  }
}

}  // namespace
