/*
 * Checks how the atlas is decoded, cut into strips and reported through boot stages. Most of the
 * cutting is tested with generated PNGs whose colour encodes the row number, so a single pixel
 * tells which source row a strip starts or ends on. The bundled picture is then loaded from its
 * file and checked by shape, since its exact pixels are free to differ. The getters read the
 * global record, so that test places its atlas there and takes it out again before destroying it.
 */
#include "vesk/view/vark_element_atlas.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/imaging/nvx_drawing_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/platform/nvx_png_encoder.h"
#include "sdk/foundation/app_home.h"
#include "vesk/view/vark_element_atlas_format.h"

namespace {

// A drawing context over a bitmap context, as the drawing-context host makes one over
// the renderer's context.
class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_ = NvxBitmapContext_create(nullptr, NVX_PIXEL_BGRA);
    ASSERT_NE(graphics_, nullptr);
    ASSERT_EQ(NvxDrawingContext_createForGraphicsContext(&drawing_, graphics_), NVX_OK);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, since the drawing context was made over the graphics
    // context.
    NvxCanvas_release(drawing_);
    graphics_->release(graphics_);
  }

  NvxGraphicsContext* graphics_ = nullptr;
  NvxDrawingContext* drawing_ = nullptr;
};

// A PNG of the size whose row y is filled with the colour 0xFF000000 | y, so that each
// strip shows where it was cut from.
std::vector<uint8_t> RowNumberedPng(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) pixels[size_t(y) * width + x] = 0xFF000000u | uint32_t(y);
  NvxBitmapDescription bitmap{};
  bitmap.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  bitmap.type = NVX_PIXEL_TYPE_ARGB;
  bitmap.alphaKind = 2;
  bitmap.bitsPerPixel = 32;
  // Rows are packed without padding at four bytes a pixel, so a 12-pixel row takes 48 bytes.
  bitmap.stride = width * 4;
  bitmap.width = uint16_t(width);
  bitmap.height = uint16_t(height);
  NvxPngEncoder* encoder = nullptr;
  EXPECT_EQ(NvxPngEncoder_create(&encoder), NVX_OK);
  EXPECT_EQ(encoder->encode(encoder, &bitmap), NVX_OK);
  int32_t length = 0;
  // The buffer taken from the encoder belongs to the caller: it is copied into the vector and
  // freed with the runtime's allocator.
  uint8_t* data = encoder->take(encoder, &length);
  std::vector<uint8_t> bytes(data, data + length);
  NvxMemory_free(data);
  encoder->destroy(encoder);
  return bytes;
}

// The pixel as straight 0xAARRGGBB.
uint32_t PixelAt(NvxImage* image, int x, int y) {
  // Only an image of bitmap kind may be viewed as an NvxBitmap, which the cast below relies on.
  EXPECT_EQ(image->kind, NVX_IMAGE_BITMAP);
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  // Converting to BGRA first makes the result independent of the format the decoder chose. On a
  // little-endian machine the four bytes B, G, R, A then read as one 0xAARRGGBB word.
  NvxImage* copy = NvxImage_copyConverted(b->pixels, image->width, image->height, b->stride, b->format, NVX_PIXEL_BGRA);
  auto* c = reinterpret_cast<NvxBitmap*>(copy);
  // The stride counts bytes, so the row is found on the byte pointer before the cast to whole
  // pixels.
  uint32_t word = reinterpret_cast<const uint32_t*>(c->pixels + int64_t(y) * c->stride)[x];
  NvxImage_release(copy);
  return word;
}

TEST_F(AtlasTest, PicturesBelowThirtyRowsAreRefusedAndStripsAreCutByRows) {
  struct Case {
    int height;
    int status;
    // Zero stands both for a refused picture and for one that ends where the fourth strip would
    // begin.
    int lastStripRows;
  };
  // 35 rows: the fourth strip takes the five rows there are.
  const Case cases[] = {{29, NVX_FAILED, 0}, {30, NVX_OK, 0}, {35, NVX_OK, 5}, {40, NVX_OK, 10}, {64, NVX_OK, 10}};
  // The heights sit on either side of each limit: 29 is one row short, 30 leaves the fourth strip
  // min(30 - 30, 10) = 0 rows, 35 leaves it 5, 40 fills it, and at 64 the rows from 40 on belong
  // to no strip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    std::vector<uint8_t> png = RowNumberedPng(12, c.height);
    // Starts as a non-null value that is never dereferenced, so the refused case proves that the
    // function itself writes null.
    VarkElementAtlas* atlas = reinterpret_cast<VarkElementAtlas*>(1);
    EXPECT_EQ(VarkElementAtlas_createFromBytes(&atlas, drawing_, png.data(), int32_t(png.size())), c.status);
    if (c.status != NVX_OK) {
      EXPECT_EQ(atlas, nullptr);
      continue;
    }
    ASSERT_NE(atlas, nullptr);
    for (int i = 0; i < 3; i++) {
      NvxImage* strip = atlas->strips[i];
      ASSERT_NE(strip, nullptr);
      EXPECT_EQ(strip->width, 12);
      // The first and last rows are enough to fix both edges: strip 2 must show rows 20 and 29.
      EXPECT_EQ(strip->height, 10);
      // Row r of strip i is row 10 i + r of the picture.
      for (int r : {0, 9}) EXPECT_EQ(PixelAt(strip, 5, r), 0xFF000000u | uint32_t(10 * i + r)) << i << " " << r;
    }
    if (c.lastStripRows == 0) {
      // An empty cut may come back as null or as an image without rows; either is accepted as long
      // as the atlas as a whole succeeds.
      EXPECT_TRUE(atlas->strips[3] == nullptr || atlas->strips[3]->height == 0);
    } else {
      ASSERT_NE(atlas->strips[3], nullptr);
      EXPECT_EQ(atlas->strips[3]->height, c.lastStripRows);
      // The strip starts at row 30, so its last row is 30 + rows - 1. With 5 rows that is 34, the
      // bottom row of a 35-row picture.
      EXPECT_EQ(PixelAt(atlas->strips[3], 0, c.lastStripRows - 1), 0xFF000000u | uint32_t(29 + c.lastStripRows));
    }
    VarkElementAtlas_destroy(atlas);
  }
}

TEST_F(AtlasTest, BytesThatAreNoPictureGiveTheDecodersStatus) {
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  VarkElementAtlas* atlas = nullptr;
  // Only failure is required here, because the exact status is the decoder's own.
  EXPECT_NE(VarkElementAtlas_createFromBytes(&atlas, drawing_, junk, sizeof(junk)), NVX_OK);
  EXPECT_EQ(atlas, nullptr);
  // The arguments are checked before any decoding, so the junk bytes play no part in these two
  // results.
  EXPECT_EQ(VarkElementAtlas_createFromBytes(nullptr, drawing_, junk, sizeof(junk)), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VarkElementAtlas_create(&atlas, nullptr), NVX_INVALID_ARGUMENT);
}

// The bundled picture: each control where the format puts it. A check box fills its
// corners, a radio button leaves them clear; the checked states carry a mark in the
// middle, the unchecked ones are white there.
TEST_F(AtlasTest, TheBundledPictureHoldsEachControlInItsStrip) {
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  NvxBootStage_reset();
  VarkElementAtlas* atlas = nullptr;
  ASSERT_EQ(VarkElementAtlas_create(&atlas, drawing_), NVX_OK);
  int last = 0, failed = 0, status = 0;
  NvxBootStage_get(&last, &failed, &status);
  // Stage 9 belongs to the drawing-context host, which is not involved here, so the atlas's own 13
  // stays the last one.
  EXPECT_EQ(last, 13);
  EXPECT_EQ(failed, 0);
  ASSERT_EQ(atlas->image->height, VARK_ATLAS_HEIGHT);
  ASSERT_EQ(atlas->image->width, VARK_ATLAS_WIDTH);

  // The getters take no atlas argument and look only in this slot, so it must be filled before
  // they are called.
  NvxGlobals_get()->elementAtlas = atlas;
  const int mid = VARK_ATLAS_WIDTH / 2;
  for (int kind = 0; kind < 2; kind++) {
    for (int checked = 0; checked < 2; checked++) {
      SCOPED_TRACE(kind * 2 + checked);
      NvxImage* strip = kind == 0 ? VarkElementAtlas_getFirstKind(checked) : VarkElementAtlas_getSecondKind(checked);
      ASSERT_EQ(strip, atlas->strips[VarkAtlas_strip(kind, checked)]);
      ASSERT_EQ(strip->height, VARK_ATLAS_STRIP_HEIGHT);
      // The shift leaves the alpha byte. Pixel (1, 1) lies inside a square's corner but outside a
      // circle's, and the wide gap between the two limits allows for soft edges.
      uint32_t corner = PixelAt(strip, 1, 1) >> 24;
      uint32_t centre = PixelAt(strip, mid, mid);
      if (kind == 0) {
        EXPECT_GT(corner, 0x80u);
      } else {
        EXPECT_LT(corner, 0x40u);
      }
      // The centre must be opaque in all four strips, so that the white test below compares a real
      // colour.
      EXPECT_EQ(centre >> 24, 0xFFu);
      bool white = (centre & 0xFFFFFF) == 0xFFFFFF;
      EXPECT_EQ(white, checked == 0) << std::hex << centre;
    }
  }
  // The slot does not own the atlas, so it is cleared before the destroy below; otherwise the
  // getters would reach freed memory.
  NvxGlobals_get()->elementAtlas = nullptr;
  EXPECT_EQ(VarkElementAtlas_getFirstKind(1), nullptr);
  VarkElementAtlas_destroy(atlas);
}

TEST_F(AtlasTest, AMissingFileIsReportedAndLeavesNoAtlas) {
  sdk::AppHome::setupTemporary(::testing::TempDir());
  NvxBootStage_reset();
  VarkElementAtlas* atlas = nullptr;
  // The temporary home has no bundle, so reading the file fails before anything is decoded, and
  // that status is both returned and recorded as stage 13.
  EXPECT_EQ(VarkElementAtlas_create(&atlas, drawing_), NVX_NOT_FOUND);
  EXPECT_EQ(atlas, nullptr);
  int failed = 0, status = 0;
  NvxBootStage_get(nullptr, &failed, &status);
  EXPECT_EQ(failed, 13);
  EXPECT_EQ(status, NVX_NOT_FOUND);
}

}  // namespace
