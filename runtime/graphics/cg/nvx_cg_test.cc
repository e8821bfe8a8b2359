/*
 * Checks the Core Graphics side of the graphics library by drawing into small y-down view contexts
 * and reading single pixels back. The first group calls the conversion functions directly,
 * covering format mapping, image creation, wrapped images and the colour cache, and shares one
 * context that is never attached to a view. The fixture group attaches a fresh context to a view
 * and drives its slots for drawing, filling, tiling and preparing. Expected values come from one
 * asymmetric 4 x 3 pixel table, from the library's own blits, or from a second image built another
 * way. Reference counts are checked as well, to show which images hold the bitmap they were made
 * from.
 */
#include "runtime/graphics/cg/nvx_cg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/testing/pixels.h"

namespace {

using namespace sdk;

// Width and height differ, so code that swaps them shows up.
constexpr int32_t kWidth = 4, kHeight = 3;

// A Core Graphics context over the default platform table, kept for the whole run.
NvxGraphicsContext* Context() {
  // The table is static like the context, which is given a pointer to it and so needs it for as
  // long.
  static NvxPlatformOps ops = *NvxGraphicsPlatform_setDefaults(&ops);
  static NvxGraphicsContext* context = NvxCGContext_create(&ops);
  return context;
}

// Every pixel differs, so a flipped or shifted image cannot pass; alphas 0, partial and
// full.
const uint32_t kPixels[kWidth * kHeight] = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF,  //
    0xFF102030, 0x00000000, 0xFFC0C0C0, 0xC0406080,  //
    0xFFFFFF00, 0xFF00FFFF, 0xFF808080, 0xFF000000,  //
};

// The bitmap in the format, rows top-down or bottom-up.
NvxImage* MakeBitmap(int32_t format, bool bottomUp) {
  const int32_t rowBytes = kWidth * NvxPixelFormat_bytesPerPixel(format);
  // A negative stride asks for bottom-up rows. In both layouts b->pixels is the top row of the
  // picture and adding the stride moves one row down, so the same blit fills either.
  NvxImage* image = NvxImage_create(kWidth, kHeight, bottomUp ? -rowBytes : rowBytes, format);
  if (!image) return nullptr;
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  NvxBlit_copy(reinterpret_cast<const uint8_t*>(kPixels), kWidth * 4, NVX_PIXEL_BGRA, b->pixels, b->stride, format,
               kWidth, kHeight, 1, NVX_BLIT_NO_COLOUR);
  return image;
}

// What the library reads from a pixel of the bitmap, as straight 0xAARRGGBB.
uint32_t LibraryPixel(NvxImage* image, int32_t x, int32_t y) {
  // Reading back through the bitmap's format means the expected value already carries that
  // format's rounding, for instance in 4-bit components. The stride is signed, so this works for
  // both row orders.
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  uint32_t word = 0;
  NvxBlit_copy(b->pixels + int64_t(y) * b->stride + x * NvxPixelFormat_bytesPerPixel(b->format), b->stride, b->format,
               reinterpret_cast<uint8_t*>(&word), 4, NVX_PIXEL_BGRA, 1, 1, 1, NVX_BLIT_NO_COLOUR);
  return word;
}

// Draws the image as a view draws a CG-backed image: into (0, 0, w, h) of its y-down
// space, turning images that must be drawn flipped the other way up.
CGContextRef DrawInView(CGImageRef image, bool flipped, int32_t width, int32_t height) {
  // The caller owns the view that is returned and has to release it.
  CGContextRef view = sdk_test::createViewContext(width, height);
  if (flipped) {
    CGContextSaveGState(view);
    // In the turned space, image y 0 falls on the view's bottom edge and y equal to height on its
    // top edge.
    CGContextTranslateCTM(view, 0, height);
    CGContextScaleCTM(view, 1, -1);
  }
  CGContextDrawImage(view, CGRectMake(0, 0, width, height), image);
  if (flipped) CGContextRestoreGState(view);
  return view;
}

bool CloseTo(uint32_t actual, uint32_t expected) {
  int a = int(actual >> 24), e = int(expected >> 24);
  if (std::abs(a - e) > 1) return false;
  // A fully transparent pixel has no meaningful colour left, so its components are not compared.
  if (e == 0) return true;
  // Premultiplied storage loses colour precision at low alpha.
  int tolerance = 2 + 255 / e;
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST(NvxCGTest, FormatsReadAsCoreGraphicsLayouts) {
  struct Row {
    int32_t format, bitsPerComponent, bitsPerPixel;
    CGBitmapInfo info;
  } rows[] = {
      {0, 8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaFirst},
      {5, 8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipLast},
      {10, 8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst},
      {12, 8, 24, kCGBitmapByteOrder32Big | kCGImageAlphaNone},
      {16, 6, 24, kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipFirst},
      {22, 4, 16, kCGBitmapByteOrder16Little | kCGImageAlphaPremultipliedLast},
      {23, 2, 8, kCGBitmapByteOrderDefault | kCGImageAlphaFirst},
      {28, 5, 16, kCGBitmapByteOrder16Little | kCGImageAlphaLast},
      {31, 8, 8, kCGImageAlphaOnly},
  };
  for (const Row& row : rows) {
    int32_t bpc = 0, bpp = 0;
    CGBitmapInfo info = 0;
    ASSERT_TRUE(NvxPixelFormat_toCG(row.format, &bpc, &bpp, &info)) << row.format;
    EXPECT_EQ(bpc, row.bitsPerComponent) << row.format;
    EXPECT_EQ(bpp, row.bitsPerPixel) << row.format;
    EXPECT_EQ(info, row.info) << row.format;
  }
  // A refused format must leave the outputs as they were, which the marker -7 shows. Null is
  // passed for the outputs that are not wanted.
  for (int32_t refused : {13, 14, 25, 26, -1, 32}) {
    int32_t bpc = -7;
    EXPECT_FALSE(NvxPixelFormat_toCG(refused, &bpc, nullptr, nullptr)) << refused;
    EXPECT_EQ(bpc, -7);
  }
}

// The answer depends on both inputs: context format 2 is kept for alpha kind 0 but becomes 1 for
// kind 2. Format 31 gives 12 for kinds 0 and 1 alike, and format 40 or kind 9 still gets an
// answer.
TEST(NvxCGTest, PreferredFormats) {
  struct Row {
    int32_t contextFormat, alphaKind, expected;
  } rows[] = {
      {31, 0, 12}, {12, 0, 12}, {2, 0, 2}, {5, 0, 5},   {1, 0, 1}, {9, 0, 1}, {11, 0, 12}, {25, 0, 12},
      {12, 1, 1},  {40, 1, 1},  {9, 1, 1}, {31, 1, 12}, {4, 1, 4}, {2, 2, 1}, {12, 3, 1},  {12, 9, 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(NvxCGContext_preferredFormatFor(row.contextFormat, row.alphaKind), row.expected)
        << "context " << row.contextFormat << " alpha kind " << row.alphaKind;
}

TEST(NvxCGTest, EveryReadableLayoutRoundTripsUpright) {
  for (int32_t format = 0; format < NVX_PIXEL_FORMAT_COUNT; format++) {
    // Formats that Core Graphics cannot read are skipped here; conversion of one of them is
    // checked in RegionsAndConvertedFormats.
    if (!NvxPixelFormat_toCG(format, nullptr, nullptr, nullptr)) continue;
    struct Way {
      const char* name;
      bool bottomUp, share;
    } ways[] = {{"bottom-up", true, false}, {"top-down shared", false, true}, {"top-down copied", false, false}};
    for (const Way& way : ways) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", " << way.name);
      NvxImage* bitmap = MakeBitmap(format, way.bottomUp);
      ASSERT_NE(bitmap, nullptr);
      // It starts as true so that the cases expecting false prove the function writes it.
      bool flipped = true;
      CGImageRef image = NvxCG_createImage(Context(), bitmap, 0, 0, kWidth, kHeight, way.share, &flipped);
      ASSERT_NE(image, nullptr);
      // Only a top-down bitmap read in place comes out flipped. A copy can be given bottom-up
      // rows, and an A8 bitmap is expected unflipped even when sharing is allowed.
      EXPECT_EQ(flipped, !way.bottomUp && way.share && format != NVX_PIXEL_A8);
      CGContextRef view = DrawInView(image, flipped, kWidth, kHeight);
      for (int32_t y = 0; y < kHeight; y++) {
        for (int32_t x = 0; x < kWidth; x++) {
          uint32_t expected = LibraryPixel(bitmap, x, y);
          // An alpha-only image paints the fill colour (black) through its samples.
          if (format == NVX_PIXEL_A8) expected &= 0xFF000000;
          uint32_t actual = sdk_test::pixelAt(view, x, y);
          EXPECT_TRUE(CloseTo(actual, expected))
              << std::hex << "at " << x << "," << y << ": " << actual << " for " << expected;
        }
      }
      CGContextRelease(view);
      CGImageRelease(image);
      EXPECT_EQ(bitmap->refCount, 1);  // an image read in place keeps no hold on it
      // The bitmap goes last because a shared image reads its pixels in place without holding a
      // reference.
      NvxImage_release(bitmap);
    }
  }
}

TEST(NvxCGTest, RegionsAndConvertedFormats) {
  // A region of a bottom-up bitmap comes out with its own rows, upright.
  NvxImage* bitmap = MakeBitmap(NVX_PIXEL_BGRA, true);
  bool flipped = true;
  // The region starts at column 1, row 1, so view pixel (1, 0) is source pixel (2, 1) and view
  // pixel (0, 1) is source pixel (1, 2). A wrong row order or offset would bring in other values.
  CGImageRef part = NvxCG_createImage(Context(), bitmap, 1, 1, 2, 2, false, &flipped);
  ASSERT_NE(part, nullptr);
  EXPECT_FALSE(flipped);
  CGContextRef view = DrawInView(part, false, 2, 2);
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view, 1, 0), kPixels[1 * kWidth + 2]));
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view, 0, 1), kPixels[2 * kWidth + 1]));
  CGContextRelease(view);
  CGImageRelease(part);
  EXPECT_EQ(NvxCG_createImage(Context(), bitmap, 3, 0, 2, 1, false, nullptr), nullptr);  // past the right edge
  // An empty region gives no image.
  EXPECT_EQ(NvxCG_createImage(Context(), bitmap, 0, 0, 0, 1, false, nullptr), nullptr);
  NvxImage_release(bitmap);

  // Formats Core Graphics cannot read are converted to what the context prefers.
  NvxImage* rgb565 = MakeBitmap(NVX_PIXEL_RGB565, true);
  CGImageRef converted = NvxCG_createImage(Context(), rgb565, 0, 0, kWidth, kHeight, false, &flipped);
  ASSERT_NE(converted, nullptr);
  // Three bytes a pixel without row padding make 12 bytes a row, which tells the converted layout
  // from the 2-byte source.
  EXPECT_EQ(CGImageGetBytesPerRow(converted), size_t(kWidth * 3));  // format 12
  view = DrawInView(converted, flipped, kWidth, kHeight);
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view, 2, 2), LibraryPixel(rgb565, 2, 2)));
  CGContextRelease(view);
  CGImageRelease(converted);
  NvxImage_release(rgb565);

  // An indexed bitmap is expanded through its palette.
  NvxImage* indexed = NvxImage_createIndexed(kWidth, kHeight, 1, NVX_PIXEL_BGRA, 1, 2);
  auto* ib = reinterpret_cast<NvxIndexedBitmap*>(indexed);
  const uint32_t palette[2] = {0xFF0000FF, 0xFFFFFF00};
  std::memcpy(ib->palette, palette, sizeof(palette));
  const uint8_t rows[kHeight] = {0x50, 0xA0, 0x00};  // 0101, 1010, 0000
  std::memcpy(ib->pixels, rows, sizeof(rows));
  CGImageRef expanded = NvxCG_createImage(Context(), indexed, 0, 0, kWidth, kHeight, false, &flipped);
  ASSERT_NE(expanded, nullptr);
  view = DrawInView(expanded, flipped, kWidth, kHeight);
  // Opaque palette colours with components of 0 or 255 lose nothing on the way, so these
  // comparisons are exact.
  EXPECT_EQ(sdk_test::pixelAt(view, 0, 0), palette[0]);
  EXPECT_EQ(sdk_test::pixelAt(view, 1, 0), palette[1]);
  EXPECT_EQ(sdk_test::pixelAt(view, 0, 1), palette[1]);
  EXPECT_EQ(sdk_test::pixelAt(view, 3, 2), palette[0]);
  CGContextRelease(view);
  CGImageRelease(expanded);
  NvxImage_release(indexed);
}

TEST(NvxCGTest, ImagesBackedByCoreGraphics) {
  struct Row {
    int32_t format;
    int32_t alphaKind;
  } rows[] = {{NVX_PIXEL_ARGB_PRE, 3}, {NVX_PIXEL_ARGB, 2}, {NVX_PIXEL_XRGB, 0}, {NVX_PIXEL_A8, 2}};
  for (const Row& row : rows) {
    NvxImage* bitmap = MakeBitmap(row.format, true);
    // The wrapper takes over the reference to the CGImage, so the test does not release it. The
    // image is unshared, which is why the bitmap can go before the wrapper is examined.
    NvxImage* image =
        NvxImage_createFromCGImage(NvxCG_createImage(Context(), bitmap, 0, 0, kWidth, kHeight, false, nullptr));
    NvxImage_release(bitmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, NVX_IMAGE_CG);
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    EXPECT_EQ(image->alphaKind(image), row.alphaKind) << row.format;
    // The size is that of the rows without padding: 4 x 4 x 3 = 48 bytes for a 4-byte format and
    // 12 for A8.
    EXPECT_EQ(image->usedBytes(image), kWidth * NvxPixelFormat_bytesPerPixel(row.format) * kHeight);
    EXPECT_TRUE(image->isUsable(image));
    NvxImage_release(image);
  }

  NvxImage* bitmap = MakeBitmap(NVX_PIXEL_BGRA, true);
  NvxImage* image =
      NvxImage_createFromCGImage(NvxCG_createImage(Context(), bitmap, 0, 0, kWidth, kHeight, false, nullptr));
  // A plain crop is cut by Core Graphics; anything else is a sub-image over it.
  NvxImage* crop = image->subImage(image, 1, 0, 2, 2, 2, 2, 0, 0, 0, 0, 1, true);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->kind, NVX_IMAGE_CG);
  EXPECT_EQ(crop->width, 2);
  CGContextRef view = DrawInView(NvxImage_getCGImage(crop), false, 2, 2);
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view, 1, 0), kPixels[0 * kWidth + 2]));
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view, 1, 1), kPixels[1 * kWidth + 2]));
  CGContextRelease(view);
  // Asking for 4 x 4 from a 2 x 2 source means scaling, which a Core Graphics crop cannot express.
  NvxImage* stretched = image->subImage(image, 1, 0, 2, 2, 4, 4, 0, 0, 0, 0, 1, true);
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(stretched->kind, NVX_IMAGE_SUB);
  // The crop is alive at this point too, so a count of 2 also shows that it takes no reference to
  // the image.
  EXPECT_EQ(image->refCount, 2);  // held by the sub-image

  EXPECT_TRUE(NvxImage_isCGBacked(image));
  EXPECT_TRUE(NvxImage_isCGBacked(stretched));
  EXPECT_FALSE(NvxImage_isCGBacked(bitmap));
  // One cell backed by Core Graphics is enough for the grid to count as backed. It sits in the
  // second place, so looking at the first cell alone would fail. Two plain bitmaps, or no children
  // at all, give false.
  NvxImage* cells[2] = {bitmap, crop};
  NvxGridImage grid{};
  grid.head.kind = NVX_IMAGE_GRID;
  grid.head.width = 4;
  grid.head.height = 2;
  grid.columns = 2;
  grid.cellWidth = 2;
  grid.cellHeight = 2;
  grid.children = cells;
  EXPECT_TRUE(NvxImage_isCGBacked(&grid.head));
  cells[1] = bitmap;
  EXPECT_FALSE(NvxImage_isCGBacked(&grid.head));
  grid.children = nullptr;
  EXPECT_FALSE(NvxImage_isCGBacked(&grid.head));
  EXPECT_EQ(NvxCG_createImage(Context(), image, 0, 0, 1, 1, false, nullptr), nullptr);  // already CG-backed

  NvxImage_release(stretched);
  EXPECT_EQ(image->refCount, 1);
  NvxImage_release(crop);
  NvxImage_release(image);
  NvxImage_release(bitmap);
  // A null CGImage passes through as null, so the result of a failed creation can be handed
  // straight to the wrapper.
  EXPECT_EQ(NvxImage_createFromCGImage(nullptr), nullptr);
}

TEST(NvxCGTest, ColourCacheKeepsRecentColours) {
  // Fill the emptied cache with 53 colours; all of them hit; a 54th puts one of them out.
  // The test holds its own references, so that a colour made anew cannot reuse an old
  // one's address.
  NvxCGColor_resetCache();
  std::vector<CGColorRef> refs;
  // The cache keeps its own reference to what it returns, so the test retains the colours it wants
  // to outlive their place in the cache.
  for (uint32_t i = 0; i < 53; i++) refs.push_back(CGColorRetain(NvxCGColor_get(0x10000000u + i)));
  for (uint32_t i = 0; i < 53; i++) ASSERT_EQ(NvxCGColor_get(0x10000000u + i), refs[i]) << i;
  // This is the 54th colour, one more than the cache was just shown to hold.
  ASSERT_NE(NvxCGColor_get(0x20000000u), nullptr);
  int missed = 0;
  // The search stops at the first miss: asking for a missing colour makes it anew, which can push
  // out another and add misses that the 54th colour did not cause.
  for (uint32_t i = 0; i < 53 && missed == 0; i++) missed += NvxCGColor_get(0x10000000u + i) != refs[i];
  EXPECT_EQ(missed, 1);
  for (CGColorRef ref : refs) CGColorRelease(ref);
}

}  // namespace

namespace {

// A Core Graphics context attached to a view context of the given size.
class NvxCGContextTest : public testing::Test {
 protected:
  void SetUp() override {
    // The table is a member of the fixture, so it outlives the context that points to it.
    NvxGraphicsPlatform_setDefaults(&ops_);
    context_ = NvxCGContext_create(&ops_);
    ASSERT_NE(context_, nullptr);
    Attach(kWidth, kHeight);
  }
  void TearDown() override {
    // Detaching drops the context's reference to the view, and the fixture's own reference goes
    // last.
    NvxCGContext_detach(context_);
    context_->release(context_);
    CGContextRelease(view_);
  }
  void Attach(int32_t width, int32_t height) {
    // The old view stays alive through the context's reference until the attach below replaces it.
    // A new view starts empty and resets the clip, so nothing drawn earlier can satisfy a later
    // check.
    if (view_) CGContextRelease(view_);
    view_ = sdk_test::createViewContext(width, height);
    context_->width = width;
    context_->height = height;
    NvxCGContext_attach(context_, view_);
  }
  // A bottom-up bitmap made by the context, holding the test pixels.
  NvxImage* ContextBitmap() {
    NvxImage* image = context_->createImage(context_, kWidth, kHeight, NVX_PIXEL_BGRA);
    auto* b = reinterpret_cast<NvxBitmap*>(image);
    // A negative stride confirms that the context makes bottom-up bitmaps; the copy below starts
    // at the picture's top row as usual.
    EXPECT_LT(b->stride, 0);
    NvxBlit_copy(reinterpret_cast<const uint8_t*>(kPixels), kWidth * 4, NVX_PIXEL_BGRA, b->pixels, b->stride,
                 NVX_PIXEL_BGRA, kWidth, kHeight, 1, NVX_BLIT_NO_COLOUR);
    return image;
  }
  void ExpectTestPixels(const char* what) {
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++)
        EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view_, x, y), kPixels[y * kWidth + x]))
            << what << " at " << x << "," << y << ": " << std::hex << sdk_test::pixelAt(view_, x, y);
  }

  NvxPlatformOps ops_;
  NvxGraphicsContext* context_ = nullptr;
  CGContextRef view_ = nullptr;
};

TEST_F(NvxCGContextTest, AsymmetricImagesAreDrawnUpright) {
  NvxImage* bottomUp = ContextBitmap();
  // The last argument asks for replacing, so pixels with partial or zero alpha must arrive
  // unchanged by what was in the view.
  context_->drawImage(context_, bottomUp, 0, 0, 1);
  ExpectTestPixels("bottom-up bitmap");
  EXPECT_EQ(sdk_test::writePNG(view_, testing::TempDir() + "/nvx_cg_upright.png"), "");

  // Shared top-down rows take the flipped drawing path, while the bitmap before it was drawn
  // without turning.
  NvxImage* topDown = MakeBitmap(NVX_PIXEL_BGRA, false);
  Attach(kWidth, kHeight);
  context_->drawImage(context_, topDown, 0, 0, 1);
  ExpectTestPixels("top-down bitmap");

  NvxImage* prepared = context_->prepareImage(context_, topDown, 0);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->kind, NVX_IMAGE_CG);
  Attach(kWidth, kHeight);
  context_->drawImage(context_, prepared, 0, 0, 1);
  ExpectTestPixels("image backed by Core Graphics");

  // A part of it lands where it is drawn, with its own rows.
  Attach(kWidth, kHeight);
  // Source pixel (2, 1) has to land on (1, 0) and source pixel (1, 2) on (0, 1).
  context_->drawImagePart(context_, prepared, 1, 1, 2, 2, 0, 0, 1);
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view_, 1, 0), kPixels[1 * kWidth + 2]));
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view_, 0, 1), kPixels[2 * kWidth + 1]));
  EXPECT_EQ(sdk_test::pixelAt(view_, 2, 0), 0u);  // nothing beyond the part

  NvxImage_release(prepared);
  NvxImage_release(topDown);
  NvxImage_release(bottomUp);
}

TEST_F(NvxCGContextTest, FillsReplaceWhenOpaqueBlendOtherwiseAndKeepToTheClip) {
  context_->fillRect(context_, 0, 0, kWidth, kHeight, 0xFF0000FF);
  // Alpha 0x80 gives red 128 of 255 and leaves blue 127 of 255, which makes the 0xFF80007F
  // expected below.
  context_->fillRect(context_, 0, 0, 1, 1, 0x80FF0000);  // over blue
  // The clip is the single pixel (2, 0). The green fill covers the whole view, so its neighbours
  // at (1, 0), (3, 0) and (2, 1) show whether it leaked.
  context_->setClip(context_, 2, 0, 1, 1);
  context_->fillRect(context_, 0, 0, kWidth, kHeight, 0xFF00FF00);
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view_, 0, 0), 0xFF80007F));
  EXPECT_EQ(sdk_test::pixelAt(view_, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(sdk_test::pixelAt(view_, 2, 0), 0xFF00FF00u);
  EXPECT_EQ(sdk_test::pixelAt(view_, 3, 0), 0xFF0000FFu);
  EXPECT_EQ(sdk_test::pixelAt(view_, 2, 1), 0xFF0000FFu);
}

TEST_F(NvxCGContextTest, ModeZeroTilesTheSourceAcrossTheDestination) {
  Attach(10, 10);
  NvxImage* image = ContextBitmap();
  // Five is not a multiple of two, so the last row and column come from a cut tile: view x 5 shows
  // source column (5 - 1) % 2 = 0. The 10 x 10 view leaves room to see that nothing is painted
  // past the destination.
  context_->drawImageScaled(context_, image, 0, 0, 2, 2, 1, 1, 5, 5, 1, NVX_SCALE_REPEAT);
  for (int32_t y = 1; y < 6; y++)
    for (int32_t x = 1; x < 6; x++)
      EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view_, x, y), kPixels[((y - 1) % 2) * kWidth + (x - 1) % 2]))
          << x << "," << y;
  EXPECT_EQ(sdk_test::pixelAt(view_, 6, 1), 0u);
  EXPECT_EQ(sdk_test::pixelAt(view_, 1, 6), 0u);
  EXPECT_EQ(context_->clipWidth, 10);  // the clip comes back
  NvxImage_release(image);
}

TEST_F(NvxCGContextTest, PreparingKeepsImagesBackedByCoreGraphicsAndConvertsTheRest) {
  EXPECT_EQ(context_->preferredFormat(context_, 0), NVX_PIXEL_RGB);
  // Images without alpha take the context's own format, while alpha kind 3 takes a premultiplied
  // one.
  EXPECT_EQ(context_->preferredFormat(context_, 3), NVX_PIXEL_ARGB_PRE);
  NvxImage* bitmap = ContextBitmap();
  NvxImage* cg = context_->prepareImage(context_, bitmap, 1);
  NvxImage* cells[2] = {bitmap, bitmap};
  NvxGridImage grid{};
  grid.head.kind = NVX_IMAGE_GRID;
  grid.head.width = 2 * kWidth;
  grid.head.height = kHeight;
  // The grid is zero-initialised and so has no alphaKind function until the test supplies one.
  grid.head.alphaKind = [](NvxImage*) { return int32_t(NVX_ALPHA_STRAIGHT); };
  grid.columns = 2;
  grid.cellWidth = kWidth;
  grid.cellHeight = kHeight;
  grid.children = cells;
  // Neither cell is backed by Core Graphics here, so the grid is flattened into one CG image of 8
  // x 3.
  NvxImage* converted = context_->prepareImage(context_, &grid.head, 0);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->kind, NVX_IMAGE_CG);
  EXPECT_EQ(converted->width, 2 * kWidth);
  Attach(2 * kWidth, kHeight);
  context_->drawImage(context_, converted, 0, 0, 1);
  // View pixel (6, 1) is pixel (2, 1) of the second cell, which shows that both cells were drawn
  // side by side.
  EXPECT_TRUE(CloseTo(sdk_test::pixelAt(view_, kWidth + 2, 1), kPixels[1 * kWidth + 2]));
  // With one backed cell the same grid comes back unchanged. It is a local object, so the
  // reference in kept is not released.
  cells[1] = cg;
  NvxImage* kept = context_->prepareImage(context_, &grid.head, 0);
  EXPECT_EQ(kept, &grid.head);
  NvxImage_release(converted);
  NvxImage_release(cg);
  NvxImage_release(bitmap);
}

// A bitmap handed over is drawn from its own pixels, exactly as a copy of it would be.
TEST_F(NvxCGContextTest, HandedOverBitmapsKeepTheirPixelsAndDrawAsCopies) {
  struct Case {
    const char* name;
    int32_t width, height, padding;  // padding: bytes past each row
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 0}, {"odd width", 5, 3, 0}, {"padded rows", 3, 4, 8}, {"wide and short", 17, 2, 4}};
  // The fixed seed gives the same pixels in each run.
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows are bottom-up, one of the conditions for handing over. Three pixels with 8 bytes of
    // padding make a stride of -20.
    const int32_t stride = c.width * 4 + c.padding;
    NvxImage* bitmap = NvxImage_create(c.width, c.height, -stride, NVX_PIXEL_BGRA_PRE);
    ASSERT_NE(bitmap, nullptr);
    auto* b = reinterpret_cast<NvxBitmap*>(bitmap);
    for (int32_t y = 0; y < c.height; y++) {
      for (int32_t x = 0; x < c.width; x++) {
        const uint32_t alphas[] = {0, 255, 255, 128, 3};
        uint32_t a = alphas[random() % 5], word = a << 24;
        // Premultiplied components may not exceed the alpha, so each is drawn from 0 to a: an
        // alpha of 3 gives 0 to 3, and an alpha of 0 gives a zero word.
        for (int shift = 0; shift < 24; shift += 8) word |= uint32_t(random() % (a + 1)) << shift;
        std::memcpy(b->pixels + int64_t(y) * b->stride + 4 * x, &word, 4);
      }
    }
    NvxImage* copy = context_->prepareImage(context_, bitmap, 1);
    NvxImage* handed = context_->prepareImage(context_, bitmap, NVX_CG_PREPARE_HAND_OVER);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->kind, NVX_IMAGE_CG);
    // The image made over the pixels holds the bitmap; the copy does not.
    EXPECT_EQ(bitmap->refCount, 2);
    Attach(c.width, c.height);
    context_->drawImage(context_, copy, 0, 0, 1);
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < c.height; y++)
      for (int32_t x = 0; x < c.width; x++) expected.push_back(sdk_test::pixelAt(view_, x, y));
    Attach(c.width, c.height);
    context_->drawImage(context_, handed, 0, 0, 1);
    // No tolerance is allowed, since both images start from the same bytes and differ only in who
    // holds them.
    for (int32_t y = 0; y < c.height; y++)
      for (int32_t x = 0; x < c.width; x++)
        EXPECT_EQ(sdk_test::pixelAt(view_, x, y), expected[size_t(y * c.width + x)]) << x << "," << y;
    NvxImage_release(handed);
    // Releasing the wrapper must also release its hold on the bitmap, or the pixels would leak.
    EXPECT_EQ(bitmap->refCount, 1);
    NvxImage_release(copy);
    NvxImage_release(bitmap);
  }
  // Bitmaps of other formats or with top-down rows are copied.
  NvxImage* straight = ContextBitmap();
  NvxImage* topDown = MakeBitmap(NVX_PIXEL_BGRA_PRE, false);
  for (NvxImage* other : {straight, topDown}) {
    NvxImage* prepared = context_->prepareImage(context_, other, NVX_CG_PREPARE_HAND_OVER);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(other->refCount, 1);
    NvxImage_release(prepared);
    NvxImage_release(other);
  }
}

// What a view shows of the image drawn over its whole size, row by row.
std::vector<uint32_t> Shown(CGImageRef image) {
  const int32_t width = int32_t(CGImageGetWidth(image)), height = int32_t(CGImageGetHeight(image));
  // The image is drawn without turning, so it looks upright only if its rows are stored bottom
  // first. The comparison below needs just that both images are treated alike.
  CGContextRef view = DrawInView(image, false, width, height);
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) pixels.push_back(sdk_test::pixelAt(view, x, y));
  CGContextRelease(view);
  return pixels;
}

// Top-down bitmaps are read from their last row up instead of through a bottom-up copy:
// the image must be the one the copy made, for every layout, region and row padding.
TEST(NvxCGTest, TopDownRowsReadLastFirstMakeTheImageABottomUpCopyMade) {
  struct Case {
    int32_t format, width, height, padding;  // padding: bytes past each row
    int32_t x, y, regionWidth, regionHeight;
  };
  const Case cases[] = {
      {NVX_PIXEL_BGRA, 5, 3, 0, 0, 0, 5, 3},        {NVX_PIXEL_BGRA_PRE, 7, 4, 4, 1, 1, 5, 2},
      {NVX_PIXEL_BGRX, 3, 5, 8, 0, 2, 3, 3},        {NVX_PIXEL_ARGB, 1, 1, 0, 0, 0, 1, 1},
      {NVX_PIXEL_RGB, 5, 3, 1, 2, 0, 3, 3},         {NVX_PIXEL_ARGB4444, 9, 2, 2, 0, 0, 9, 2},
      {NVX_PIXEL_RGBX5551_LE, 3, 3, 0, 1, 1, 2, 2}, {NVX_PIXEL_ARGB2222, 6, 3, 3, 0, 1, 5, 2},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.width << " x " << c.height);
    const int32_t bytesPerPixel = NvxPixelFormat_bytesPerPixel(c.format);
    NvxImage* bitmap = NvxImage_create(c.width, c.height, c.width * bytesPerPixel + c.padding, c.format);
    ASSERT_NE(bitmap, nullptr);
    auto* b = reinterpret_cast<NvxBitmap*>(bitmap);
    // The padding is filled with random bytes as well, so reading past the end of a row would
    // change the result.
    for (int32_t i = 0; i < b->byteSize; i++) b->pixels[i] = uint8_t(random());
    // The bottom-up copy, made as the library copies a region between bitmaps.
    const int32_t rowBytes = c.regionWidth * bytesPerPixel;
    std::vector<uint8_t> copy(size_t(rowBytes * c.regionHeight));
    // The destination starts at its last row and steps backwards. For the 5 x 2 region in a 4-byte
    // format, rowBytes is 20, so the region's first row goes to offset 20 and its second to offset
    // 0.
    NvxBlit_copy(b->pixels + c.y * b->stride + c.x * bytesPerPixel, b->stride, c.format,
                 copy.data() + (c.regionHeight - 1) * rowBytes, -rowBytes, c.format, c.regionWidth, c.regionHeight, 1,
                 NVX_BLIT_NO_COLOUR);
    int32_t bitsPerComponent = 0, bitsPerPixel = 0;
    CGBitmapInfo info = 0;
    ASSERT_TRUE(NvxPixelFormat_toCG(c.format, &bitsPerComponent, &bitsPerPixel, &info));
    // The provider reads the vector's memory without copying and has no release callback, so copy
    // must outlive the expected image.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, copy.data(), copy.size(), nullptr);
    CGImageRef expected =
        CGImageCreate(size_t(c.regionWidth), size_t(c.regionHeight), size_t(bitsPerComponent), size_t(bitsPerPixel),
                      size_t(rowBytes), NvxCG_colorSpace(), info, provider, nullptr, false, kCGRenderingIntentDefault);
    // The image holds its own reference to the provider.
    CGDataProviderRelease(provider);
    bool flipped = true;
    // Sharing is not allowed here, so the image must come back with its rows already in bottom-up
    // order and flipped set to false.
    CGImageRef read = NvxCG_createImage(Context(), bitmap, c.x, c.y, c.regionWidth, c.regionHeight, false, &flipped);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(flipped);
    EXPECT_EQ(Shown(read), Shown(expected));
    // The bitmap is not held once the image is made.
    EXPECT_EQ(bitmap->refCount, 1);
    CGImageRelease(read);
    CGImageRelease(expected);
    NvxImage_release(bitmap);
  }
}

}  // namespace
