// The 'R' encoder: files that the format's own check accepts, byte for byte; refused
// descriptions leave nothing pending.
#include "runtime/graphics/image/nvx_raw_image_encoder.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/image/nvx_image_format.h"
#include "runtime/graphics/image/nvx_image_info.h"

namespace {

class RawImageEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(NvxRawImageEncoder_create(&encoder_), NVX_OK); }
  // This also frees a result that a test left pending.
  void TearDown() override { encoder_->destroy(encoder_); }

  // Fields not passed stay zero. Width and height are cut to 16 bits and bits to 8, as the
  // description stores them.
  static NvxBitmapDescription Describe(uint8_t* pixels, int32_t type, int32_t alphaKind, int32_t bits, int32_t stride,
                                       int32_t width, int32_t height) {
    NvxBitmapDescription d = {};
    d.pixels = pixels;
    d.type = type;
    d.alphaKind = alphaKind;
    d.bitsPerPixel = uint8_t(bits);
    d.stride = stride;
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    return d;
  }

  std::vector<uint8_t> Take() {
    // The encoder sets length to 0 when nothing is pending, and the returned vector is then empty.
    // The bytes are copied first because the caller of takeResult has to free them.
    int32_t length = -1;
    uint8_t* bytes = encoder_->takeResult(encoder_, &length);
    std::vector<uint8_t> out;
    if (bytes) out.assign(bytes, bytes + length);
    NvxMemory_free(bytes);
    return out;
  }

  NvxImageEncoder* encoder_ = nullptr;
};

TEST_F(RawImageEncoderTest, WritesRowsWithoutTheirPadding) {
  // Two rows of three RGB pixels, each row padded to 12 bytes.
  uint8_t rgb[24];
  // Each byte holds its own index, so the expected file shows where it came from: 0 to 8 are row
  // 0, 9 to 11 its padding, 12 to 20 row 1. With the six header bytes that makes 24.
  for (int i = 0; i < 24; ++i) rgb[i] = uint8_t(i);
  NvxBitmapDescription d = Describe(rgb, NVX_PIXEL_TYPE_RGB, 0, 24, 12, 3, 2);
  ASSERT_EQ(encoder_->encode(encoder_, &d), NVX_OK);
  const std::vector<uint8_t> file = Take();
  const std::vector<uint8_t> expected = {'R', 0, 3, 0,  2,  0,  0,  1,  2,  3,  4,  5,
                                         6,   7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  EXPECT_EQ(file, expected);
  int32_t w = 0, h = 0;
  // Starts as 0xFF so that the 0 expected below proves the flags were written.
  uint8_t flags = 0xFF;
  EXPECT_TRUE(NvxRawImage_check(file.data(), int32_t(file.size()), &w, &h, &flags));
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(NvxImage_readHeaderSize(file.data(), int32_t(file.size()), &w, &h));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(encoder_->takeResult(encoder_, nullptr), nullptr) << "taken once";
}

TEST_F(RawImageEncoderTest, FlagsFollowAlphaAndDepth) {
  struct Case {
    int32_t type, alphaKind, bits;
    uint8_t flags = 0xFF;
  };
  // The four-byte flag follows the 32 bits and the alpha flag only alphaKind 2; an ARGB type
  // without alpha does not set it.
  const Case cases[] = {
      {NVX_PIXEL_TYPE_ARGB, 2, 32, NVX_RAW_FLAG_ALPHA | NVX_RAW_FLAG_FOUR_BYTES},
      {NVX_PIXEL_TYPE_ARGB, 0, 32, NVX_RAW_FLAG_FOUR_BYTES},
      {NVX_PIXEL_TYPE_RGB, 0, 32, NVX_RAW_FLAG_FOUR_BYTES},
  };
  // A 2 x 2 bitmap with stride -8: row 0 lies after row 1 in memory.
  uint8_t bgra[16];
  for (int i = 0; i < 16; ++i) bgra[i] = uint8_t(0xA0 + i);
  for (const Case& c : cases) {
    // The pixel pointer names row 0, in the upper half of the buffer; adding the stride of -8
    // leads to row 1 at its start.
    NvxBitmapDescription d = Describe(bgra + 8, c.type, c.alphaKind, c.bits, -8, 2, 2);
    ASSERT_EQ(encoder_->encode(encoder_, &d), NVX_OK);
    const std::vector<uint8_t> file = Take();
    // Six header bytes and two rows of 2 * 4 bytes. The format's check must accept exactly this
    // length and refuse 21.
    ASSERT_EQ(file.size(), 22u);
    EXPECT_EQ(file[5], c.flags);
    EXPECT_TRUE(NvxRawImage_check(file.data(), 22, nullptr, nullptr, nullptr));
    EXPECT_FALSE(NvxRawImage_check(file.data(), 21, nullptr, nullptr, nullptr));
    // Row 0 comes first in the file although it lies second in memory.
    EXPECT_EQ(0, std::memcmp(file.data() + 6, bgra + 8, 8));
    EXPECT_EQ(0, std::memcmp(file.data() + 14, bgra, 8));
  }
}

TEST_F(RawImageEncoderTest, RefusesWhatTheFormatCannotHold) {
  uint8_t pixels[64] = {};
  struct Case {
    int32_t type, alphaKind, bits;
    int status;
  };
  // Each row breaks one rule: a depth of 16, one-bit alpha, two types the format does not take,
  // and straight alpha with only 24 bits, where a pixel has no room for it.
  const Case cases[] = {
      {NVX_PIXEL_TYPE_RGB, 0, 16, NVX_FAILED},  {NVX_PIXEL_TYPE_ARGB, 1, 32, NVX_FAILED},
      {NVX_PIXEL_TYPE_XRGB, 0, 32, NVX_FAILED}, {NVX_PIXEL_TYPE_RGB565, 0, 24, NVX_FAILED},
      {NVX_PIXEL_TYPE_RGB, 2, 24, NVX_FAILED},
  };
  for (const Case& c : cases) {
    // A good file first, to see that a refused encode drops it.
    NvxBitmapDescription good = Describe(pixels, NVX_PIXEL_TYPE_RGB, 0, 24, 6, 2, 2);
    ASSERT_EQ(encoder_->encode(encoder_, &good), NVX_OK);
    NvxBitmapDescription d = Describe(pixels, c.type, c.alphaKind, c.bits, 8, 2, 2);
    EXPECT_EQ(encoder_->encode(encoder_, &d), c.status);
    // An empty vector means the good file is gone too, so a caller cannot take an old result for
    // the new bitmap.
    EXPECT_TRUE(Take().empty());
  }
  EXPECT_EQ(encoder_->encode(encoder_, nullptr), NVX_INVALID_ARGUMENT);
  // The size is 2 x 2, so pixels are needed; null is refused before any row is copied.
  NvxBitmapDescription noPixels = Describe(nullptr, NVX_PIXEL_TYPE_RGB, 0, 24, 6, 2, 2);
  EXPECT_EQ(encoder_->encode(encoder_, &noPixels), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxRawImageEncoder_create(nullptr), NVX_INVALID_ARGUMENT);
}

TEST_F(RawImageEncoderTest, DestroyFreesAPendingResult) {
  uint8_t pixels[12] = {};
  NvxBitmapDescription d = Describe(pixels, NVX_PIXEL_TYPE_RGB, 0, 24, 6, 2, 2);
  ASSERT_EQ(encoder_->encode(encoder_, &d), NVX_OK);
  // Nobody takes the first result, so the second encode is the one that has to free it.
  ASSERT_EQ(encoder_->encode(encoder_, &d), NVX_OK);  // the first result is freed
  // TearDown destroys the encoder with the second pending; the leak checker sees both.
}

}  // namespace
